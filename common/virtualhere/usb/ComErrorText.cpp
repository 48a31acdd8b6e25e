/*
 * Turns a COM or WMI result code into a readable text by a linear search of a fixed table; a code
 * missing from the table comes back as its hexadecimal text from toHexString.
 */
#include "common/virtualhere/usb/ComErrorText.h"

#include "runtime/FileUtils.h"

namespace zon {

namespace {

struct ErrorText {
    std::uint32_t result;
    const char* text;
};

// Each code appears once, so the first match is the only match; a new code needs only a new entry
// here.
constexpr ErrorText comErrorTexts[] = {
    {0x80004003, "NULL was passed incorrectly for a pointer value"},
    {0x80004005, "Undefined error"},
    {0x8000FFFF, "Unexpected condition"},
    {0x80010119, "CoInitializeSecurity has already been called"},
    {0x8001011A, "The asAuthSvc parameter was not NULL"},
    {0x80070005, "Access denied"},
    {0x8007000E, "Out of memory"},
    {0x80070057, "Invalid parameter value"},
};

} // namespace

// The first entry with an equal code wins; the scan costs at most one pass over the eight entries.
std::string comSecurityErrorText(std::uint32_t result) {
    for (const auto& entry : comErrorTexts)
        if (entry.result == result)
            return entry.text;
    return toHexString(result);
}

} // namespace zon
