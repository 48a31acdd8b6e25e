/*
 * Checks that splitCommandLine turns one parameter string into words by fixed quote and backslash
 * rules, and that quoteCommandLineArgument gives text that splits back into the same list. The
 * second test joins quoted arguments with single spaces and splits the line again, so each
 * function is checked against the other.
 */
#include "platform/process/CommandLine.h"

#include <gtest/gtest.h>

using platform::splitCommandLine;

TEST(CommandLine, SplitsAsTheProgramsRuntimeDoes) {
    struct Case {
        std::string parameters;
        std::vector<std::string> arguments;
    };
    // Backslashes are literal unless a quote follows them. 2n backslashes give n, and the quote
    // opens or closes a group. 2n+1 give n and a literal quote, so `\\\"x` yields `\"x`. A doubled
    // quote inside quotes is one quote, and an unclosed quote runs to the end.
    const std::vector<Case> cases = {
        {"", {}},
        {"  \t ", {}},
        {"start morvik", {"start", "morvik"}},
        {"a\t\tb  ", {"a", "b"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("")", {""}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"(\"x)", {"\"x"}},
        {R"(\\"x y")", {"\\x y"}},
        {R"(\\\"x)", {"\\\"x"}},
        {R"(a\b c\\)", {"a\\b", "c\\\\"}},
        {R"("a b\\")", {"a b\\"}},
        {R"("say ""hi""")", {"say \"hi\""}},
        {R"("open end)", {"open end"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCommandLine(c.parameters), c.arguments) << c.parameters;
}

TEST(CommandLine, QuotedArgumentsSplitBackAsThemselves) {
    const std::vector<std::string> arguments = {"plain",
                                                "",
                                                "a b",
                                                "\"",
                                                "say \"hi\"",
                                                "tab\there",
                                                "trail\\",
                                                "a b\\\\",
                                                "\\\"x",
                                                "\"a b\"",
                                                "C:\\Program Files\\x\\",
                                                "line\nfeed"};
    std::string line;
    for (const auto& argument : arguments)
        line += (line.empty() ? "" : " ") + platform::quoteCommandLineArgument(argument);
    EXPECT_EQ(splitCommandLine(line), arguments) << line;
    // Plain text comes back as it is, and the empty argument becomes two quotes, which the table
    // above splits into one empty word.
    EXPECT_EQ(platform::quoteCommandLineArgument("plain"), "plain");
    EXPECT_EQ(platform::quoteCommandLineArgument(""), "\"\"");
}
