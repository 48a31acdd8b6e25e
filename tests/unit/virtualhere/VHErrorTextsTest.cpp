/*
 * Checks each named VHErrorCode against a fixed number and against the text that vhErrorTexts
 * holds at that index.
 */
#include "common/virtualhere/VHErrorTexts.h"

#include <gtest/gtest.h>

#include <string>

using namespace zon;

namespace {

// Each named code keeps the number that the link carries as VHErrCode, and indexes the row of
// the text it is named after.
struct NamedCode {
    VHErrorCode code;
    int number;
    const char* text;
};

const NamedCode namedCodes[] = {
    {VHErrorNotEnabled, 1, "USB Integration is not enabled"},
    {VHErrorCantExecute, 4, "Can't execute file"},
    {VHErrorDeviceNotFound, 5, "Device not found"},
    {VHErrorDeviceNotReady, 6, "Device not ready"},
    {VHErrorNotElevated, 8, "Service process is not elevated"},
    {VHErrorCantCreateConfig, 9, "Can't create configuration file"},
    {VHErrorCantGetServerHostName, 10, "Can't get server host name"},
    {VHErrorCantCreateServerConfig, 13, "Can't create server configuration file"},
    {VHErrorCantStopServer, 15, "Can't stop USB integration server service"},
    {VHErrorCantStartServer, 16, "Can't start USB integration server service"},
    {VHErrorDeviceListFull, 18, "Device list full"},
    {VHErrorParameterMissing, 21, "Parameter missing"},
    {VHErrorUnspecified, 23, "Error (unspecified)"},
    {VHErrorUnsupported, 24, ""},
};

TEST(VHErrorTexts, EachNamedCodeKeepsItsNumberAndIndexesItsText) {
    for (const NamedCode& c : namedCodes) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(static_cast<int>(c.code), c.number);
        // Asserting the bound stops this case before vhErrorTexts is indexed past vhErrorTextCount
        // rows, so a renumbered code fails here rather than reading outside the table.
        ASSERT_LT(c.number, vhErrorTextCount);
        // The enumerator itself is the index, so this also checks that the name and its row agree.
        EXPECT_EQ(std::string(vhErrorTexts[c.code]), c.text);
    }
}

} // namespace
