/*
 * Checks VHSupport::validateInput and VHSupport::argumentKindName against fixed tables. Each
 * validation case feeds a text and a kind, cast from a plain int so values outside the named kinds
 * can be tried. It expects either a pass with no log line or a refusal with exactly one captured
 * line built from a shared prefix, and it confirms the text is unchanged after the call. A
 * separate test runs the empty text through every kind from 0 to 11, and the name table maps each
 * kind, including 11 and -1, to its printed name.
 */
#include "common/virtualhere/VHArgumentValidation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zon;

namespace {

struct Case {
    std::string text;
    // Cast to VHArgumentKind at the call, so -3 and 11 reach the function and are reported as
    // unspecified.
    int kind;
    std::string line; // empty: the text passes without a line
};

// Every refusal line starts with this error-level prefix, and the case appends the reason, e.g.
// reject plus "length 3073, argument: dev-path".
const std::string reject = "EE: Rejecting potentially corrupted input, ";

} // namespace

TEST(ValidateInput, RefusesWithExactlyOneLineAndPassesSilently) {
    // Limits traced by pairs: a dev-path passes at 3072 bytes and fails at 3073, and a command
    // passes at 32 letters and fails the command check at 33. At 4000 letters a command is refused
    // with the length message instead. Positions count from zero, so in "onBind1" the digit is at
    // 6, and for the two-byte sequence after "on" the first byte, at 2, is blamed. Dev-addresses
    // refuse tab, newline, bytes from 0x80 up and an embedded NUL, while spaces and tildes pass.
    const std::vector<Case> cases = {
        {std::string(3072, 'p'), 5, ""},
        {std::string(3073, 'p'), 5, reject + "length 3073, argument: dev-path"},
        {"onBind", 1, ""},
        {"onBind1", 1, reject + "command at postion 6 not an alphabetic letter."},
        {"on-Bind", 1, reject + "command at postion 2 not an alphabetic letter."},
        {"on\xc3\xa9", 1, reject + "command at postion 2 not an alphabetic letter."},
        {std::string(32, 'a'), 1, ""},
        {std::string(33, 'a'), 1, reject + "command length suspicious: 33 bytes."},
        {std::string(4000, 'a'), 1, reject + "length 4000, argument: command"},
        {"1-2\t3", 2, reject + "invalid character at postion 3, argument: dev-address"},
        {"1-2\n", 2, reject + "invalid character at postion 3, argument: dev-address"},
        {"1-\x80", 2, reject + "invalid character at postion 2, argument: dev-address"},
        {"\xff", 2, reject + "invalid character at postion 0, argument: dev-address"},
        {std::string("a\0b", 3), 2,
         reject + "invalid character at postion 1, argument: dev-address"},
        {" ~ 1-2 ~ ", 2, ""},
        {"why\n", 9, reject + "invalid character at postion 3, argument: disconnect-reason"},
        {"\x7f", 0, reject + "invalid character at postion 0, argument: unspecified"},
        {"\x1f", 11, reject + "invalid character at postion 0, argument: unspecified"},
        {std::string(3073, 'a'), -3, reject + "length 3073, argument: unspecified"},
    };
    for (const auto& c : cases) {
        // Labels each failure with the expected line, or with at most the first 40 bytes of a
        // passing text, so the 3072-byte case stays readable.
        SCOPED_TRACE(c.line.empty() ? "passes: " + c.text.substr(0, 40) : c.line);
        // A fresh capture per case keeps lines from earlier cases out of the comparison.
        testsupport::LogCapture capture;
        const std::string copy = c.text;
        EXPECT_EQ(VHSupport::validateInput(copy, static_cast<VHArgumentKind>(c.kind)),
                  c.line.empty());
        EXPECT_EQ(copy, c.text);
        if (c.line.empty())
            EXPECT_TRUE(capture.lines().empty());
        else
            EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
    }
}

// Empty text passes for kinds 0 through 11 and logs nothing, so no check refuses a zero length.
TEST(ValidateInput, EmptyTextPassesForEveryKind) {
    testsupport::LogCapture capture;
    for (int kind = 0; kind <= 11; ++kind)
        EXPECT_TRUE(VHSupport::validateInput("", static_cast<VHArgumentKind>(kind))) << kind;
    EXPECT_TRUE(capture.lines().empty());
}

TEST(ArgumentKindName, NamesEveryKind) {
    // Kinds 0, 11 and -1 all print as unspecified, and only 1 to 10 have their own names.
    const std::vector<std::pair<int, std::string>> names = {
        {0, "unspecified"},  {1, "command"},           {2, "dev-address"},     {3, "product-id"},
        {4, "vendor-id"},    {5, "dev-path"},          {6, "usb-pretty-name"}, {7, "conn-id"},
        {8, "client-ip"},    {9, "disconnect-reason"}, {10, "server-name"},    {11, "unspecified"},
        {-1, "unspecified"},
    };
    for (const auto& [kind, name] : names)
        EXPECT_EQ(VHSupport::argumentKindName(static_cast<VHArgumentKind>(kind)), name) << kind;
}
