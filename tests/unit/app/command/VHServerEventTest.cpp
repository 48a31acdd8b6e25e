/*
 * Checks three helpers of the VirtualHere server event command: reading a hexadecimal id, checking
 * an event's argument count and its log lines, and telling the ten event names apart from any
 * other text.
 */
#include "app/command/VHServerEvent.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zon;

TEST(VHServerEvent, IdsAreReadAsHexadecimalEachOnItsOwn) {
    // Reading skips leading blanks, allows an 0x prefix in either case and stops at the first
    // non-hex character: "12zz" reads 0x12 = 18, while "zz" and "" read 0.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"1A2B", 6699}, {"1a2b", 6699}, {"0x1a2b", 6699}, {"0X1A2B", 6699}, {"12zz", 18},
        {"zz", 0},      {"", 0},        {"abc", 2748},    {"0x3a", 58},     {"  ff", 255},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(readHexId(text), value) << text;
}

TEST(VHServerEvent, ArgumentCountLines) {
    testsupport::LogCapture capture;
    // The count includes the event name, so onBind plus four arguments is the needed 5. The check
    // then returns false and logs nothing; a missing or surplus argument makes it return true.
    EXPECT_FALSE(checkEventArgCount({"onBind", "a", "b", "c", "d"}, 5));
    EXPECT_TRUE(capture.lines().empty());

    EXPECT_TRUE(checkEventArgCount({"onUnbind", "a", "b", "c"}, 5));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "CC: VHServer: Argument(s) missing, cmd 'onUnbind', need 5 parameters",
                  "CC: VHServer event: Called with: onUnbind a b c"}));
    capture.clear();
    EXPECT_TRUE(checkEventArgCount({"onClientConnect", "ip", "id", "extra"}, 3));
    EXPECT_EQ(
        capture.lines(),
        (std::vector<std::string>{
            "CC: VHServer event: Too many arguments, cmd 'onClientConnect', need 3 parameters",
            "CC: VHServer event: Called with: onClientConnect ip id extra"}));
}

TEST(VHServerEvent, TheTenEventNames) {
    for (const char* name :
         {"onBind", "onEnumeration", "onDeviceUnplug", "onReset", "onPassToKernel", "onClearHalt",
          "onResetEp", "onUnbind", "onClientConnect", "onClientDisconnect"})
        EXPECT_TRUE(isVHServerEvent(name)) << name;
    for (const char* name : {"onbind", "status", "", "onBind "})
        EXPECT_FALSE(isVHServerEvent(name)) << name;
}
