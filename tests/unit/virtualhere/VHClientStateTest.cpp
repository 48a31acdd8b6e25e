// Reading the VirtualHere client's answer to "GET CLIENT STATE".
#include "common/virtualhere/VHClientMode.h"
#include "common/virtualhere/VHSupportState.h"

#include <gtest/gtest.h>

using namespace zon;

TEST(ClientState, ParseReplies) {
    struct Case {
        const char* reply;
        bool found;
        const char* server;
        int code; // the last error was 5 "earlier" before; its text stays
    };
    const Case cases[] = {
        {"<client><connection hostname=\"\"/><connection hostname=\"desk\"/></client>", true,
         "desk", 5},
        {"<c><connection/><connection port=\"1\"/><connection hostname=\"a\"/></c>", true, "a", 5},
        {"<connection hostname=\"outer\"><connection hostname=\"inner\"/></connection>", true,
         "outer", 5},
        // After a found name: each reading empties it first.
        {"state", false, "", 5},
        {"", false, "", 5},
        {" <c><connection hostname=\"a\"/></c>", false, "", 5},
        {"<connection hostname=\"a\"/>", true, "a", 5},
        {"<x state='1'/>", false, "", 10},
        {"<a", false, "", 10},
        {"<c><connection hostname=\"a\"></c>", false, "", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        VHSupport::setLastError(5, "earlier");
        EXPECT_EQ(VHSupport::parseVHClientState(c.reply), c.found);
        EXPECT_EQ(VHSupport::vhConnectedServerName(), c.server);
        EXPECT_EQ(VHSupport::vhLastErrorCode(), c.code);
        EXPECT_EQ(VHSupport::vhLastErrorText(), "earlier");
    }
}
