/*
 * Checks escapeControlBytes, which rewrites a string in place so that each byte below 0x20, and
 * 0x7F, becomes a four-character \xHH with uppercase hex, while backslashes and every byte from
 * 0x80 up stay. It also checks that hasControlBytes answers true exactly when escaping would
 * change the text. A text with nothing to escape must keep its buffer.
 */
#include "runtime/LineEscape.h"

#include <gtest/gtest.h>

using namespace zon;

TEST(LineEscape, ControlBytesBecomeHexAndEverythingElseStays) {
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"", ""},
        {"plain text, 1-2.3", "plain text, 1-2.3"},
        // Backslashes are no escape character: paths and quoted texts stay as they are.
        {"C:\\temp\\new\\reports", "C:\\temp\\new\\reports"},
        {"already \\x0A quoted", "already \\x0A quoted"},
        {"a\nb", "a\\x0Ab"},
        {"a\r\nb", "a\\x0D\\x0Ab"},
        {"\tlead and trail\n", "\\x09lead and trail\\x0A"},
        {"esc\x1b[31mred", "esc\\x1B[31mred"},
        {"del\x7f", "del\\x7F"},
        {"bell\a back\b", "bell\\x07 back\\x08"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1f\x20", "\\x1F "},
        // UTF-8 and the other bytes from 0x80 up are text.
        {"Ger\xc3\xa4t \x80\xff", "Ger\xc3\xa4t \x80\xff"},
        {"C:\\new\nx", "C:\\new\\x0Ax"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        escapeControlBytes(text);
        EXPECT_EQ(text, c.written) << c.written;
        // hasControlBytes on the original must agree with whether escaping changed it. For
        // example, "a\r\nb" grows from 4 to 12 bytes, so the answer must be true.
        EXPECT_EQ(hasControlBytes(c.text), text != c.text) << c.written;
        // The escaped form carries no control byte of its own, since each \xHH is made of
        // printable characters.
        EXPECT_FALSE(hasControlBytes(text)) << c.written;
    }
}

TEST(LineEscape, TextWithoutControlBytesKeepsItsBuffer) {
    std::string text(1000, 'a');
    const char* before = text.data();
    escapeControlBytes(text);
    // An unchanged data pointer shows that the 1000-byte buffer was scanned and left alone rather
    // than rebuilt.
    EXPECT_EQ(text.data(), before);
    EXPECT_EQ(text, std::string(1000, 'a'));
}
