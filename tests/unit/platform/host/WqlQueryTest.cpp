/*
 * Tests the small WQL subset that is answered here: wqlLike matching, and parseWqlQuery. The
 * parser accepts only a select from Win32_PnPEntity filtered by a DeviceID LIKE pattern, with an
 * optional AND NOT Service = exclusion.
 */
#include "platform/host/usb/WqlQuery.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(WqlQuery, LikeMatchesWildcardsIgnoringCase) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // % matches any run of characters, even an empty one, and _ matches exactly one character. The
    // whole text must match, and letters compare without case. In the first pattern _ matches the
    // underscore and % the 0 of 046D. "a%c" matches itself because % can match a literal %.
    const Case cases[] = {
        {"USB\\VID_046D&PID_0010\\5&1", "USB%VID_%46D%PID_%10%", true},
        {"USB\\VID_046D&PID_C510\\5&1", "USB%VID_%46D%PID_%10%", true},
        {"usb\\vid_046d&pid_0010\\x", "USB%VID_%46D%PID_%10%", true},
        {"USB\\VID_046D&PID_0011\\5&1", "USB%VID_%46D%PID_%10%", false},
        {"HID\\VID_046D&PID_0010", "USB%VID_%46D%PID_%10%", false},
        {"USB\\VID_046D", "USB%VID_%46D%PID_%10%", false},
        {"abc", "a_c", true},
        {"ac", "a_c", false},
        {"abbc", "a_c", false},
        {"abc", "%", true},
        {"", "%", true},
        {"", "_", false},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"a%c", "a%c", true},
        {"aXbXc", "a%b%c", true},
        {"aXbX", "a%b%c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wqlLike(c.text, c.pattern), c.match) << c.text << " LIKE " << c.pattern;
}

TEST(WqlQuery, ParsesTheNamingQueries) {
    WqlQuery query;
    ASSERT_TRUE(parseWqlQuery("SELECT Name, Service FROM Win32_PnPEntity WHERE DeviceID LIKE "
                              "'USB%VID_%46D%PID_%10%' AND NOT Service = 'usbccgp'",
                              query));
    EXPECT_EQ(query.deviceIdPattern, "USB%VID_%46D%PID_%10%");
    EXPECT_EQ(query.excludedService, std::optional<std::string>("usbccgp"));
    // Selected property names compare without case.
    EXPECT_TRUE(query.selects("name"));
    EXPECT_TRUE(query.selects("DeviceID")); // the key, always returned
    EXPECT_FALSE(query.selects("Caption"));

    ASSERT_TRUE(
        parseWqlQuery("select * from win32_pnpentity where deviceid like 'USB\\\\%'", query));
    // The query's escaped backslash becomes a single backslash in the stored pattern.
    EXPECT_EQ(query.deviceIdPattern, "USB\\%");
    EXPECT_FALSE(query.excludedService);
    EXPECT_TRUE(query.selects("Service"));

    // Rejected in turn: another class, a filter on another property, an unsupported column, an
    // unclosed quote, an AND that is not AND NOT Service, and any OR.
    for (const char* text : {
             "SELECT Name FROM Win32_USBHub WHERE DeviceID LIKE 'USB%'",
             "SELECT Name FROM Win32_PnPEntity WHERE Name LIKE 'USB%'",
             "SELECT Caption FROM Win32_PnPEntity WHERE DeviceID LIKE 'USB%'",
             "SELECT Name FROM Win32_PnPEntity WHERE DeviceID LIKE 'USB%",
             "SELECT Name FROM Win32_PnPEntity WHERE DeviceID LIKE 'USB%' AND Service = 'x'",
             "SELECT Name FROM Win32_PnPEntity WHERE DeviceID LIKE 'USB%' OR 1",
         })
        EXPECT_FALSE(parseWqlQuery(text, query)) << text;
}
