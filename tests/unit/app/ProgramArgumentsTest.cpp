#include "app/MorvikApp.h"

#include <Poco/Util/OptionSet.h>
#include <gtest/gtest.h>

using zon::protectEventArguments;
using Args = std::vector<std::string>;

TEST(ProgramArguments, OptionsEndAtAnEventNameGivenAsTheCommand) {
    const struct {
        Args given;
        Args expected;
    } cases[] = {
        {{"m"}, {"m"}},
        {{"m", "onBind", "-1", "2"}, {"m", "--", "onBind", "-1", "2"}},
        {{"m", "-l", "debug", "onClientConnect", "ip", "-7"},
         {"m", "-l", "debug", "--", "onClientConnect", "ip", "-7"}},
        {{"m", "--logLevel=debug", "-x", "onUnbind", "-r"},
         {"m", "--logLevel=debug", "-x", "--", "onUnbind", "-r"}},
        // An option's own argument is no command, even when it reads like an event name.
        {{"m", "-f", "onBind", "status", "-x"}, {"m", "-f", "onBind", "status", "-x"}},
        // Only the command counts: options after another command stay options.
        {{"m", "status", "onBind", "-x"}, {"m", "status", "onBind", "-x"}},
        {{"m", "-", "onBind", "-x"}, {"m", "-", "onBind", "-x"}},
        // A "--" of the caller is kept with everything after it.
        {{"m", "--", "onBind", "1-2", "1", "2", "p"}, {"m", "--", "onBind", "1-2", "1", "2", "p"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protectEventArguments(c.given, zon::defineProgramOptions), c.expected)
            << ::testing::PrintToString(c.given);
}

// Every form in which the option processor takes an option: the words before the event name are
// read as it reads them, so the event's arguments stay arguments.
TEST(ProgramArguments, EveryOptionFormThatTheProcessorTakesEndsBeforeTheEvent) {
    const Args taken[] = {
        {"--logF", "x.log"},
        {"--logL", "debug"},
        {"--LOGFILE", "x.log"},
        {"--logfile=x.log"},
        {"--logF=x.log"},
        {"--logFile:x.log"},
        {"-fx.log"},
        {"-f", "x.log"},
        {"-ldebug", "-h"},
        {"--stopS", "--he"},
        {"--run", "--startS"},
        // An option's argument in the next word is taken whatever it reads like.
        {"--logF", "-h"},
        {"-f", "--"},
        {"--logL", "onBind"},
    };
    for (const auto& options : taken) {
        Args given{"m"};
        given.insert(given.end(), options.begin(), options.end());
        Args expected = given;
        for (const char* word : {"onBind", "1", "2", "3", "-h"})
            given.push_back(word);
        for (const char* word : {"--", "onBind", "1", "2", "3", "-h"})
            expected.push_back(word);
        EXPECT_EQ(protectEventArguments(given, zon::defineProgramOptions), expected)
            << ::testing::PrintToString(given);
    }
}

TEST(ProgramArguments, AServerEventsCommandLineDeclaresNoOption) {
    int declarations = 0;
    const zon::OptionDeclaration counted = [&](Poco::Util::OptionSet& options) {
        ++declarations;
        zon::defineProgramOptions(options);
    };
    EXPECT_EQ(protectEventArguments({"m", "onBind", "-1", "2"}, counted),
              (Args{"m", "--", "onBind", "-1", "2"}));
    EXPECT_EQ(declarations, 0);
    // Declared once, however many options precede the command.
    EXPECT_EQ(protectEventArguments({"m", "-l", "debug", "-x", "onUnbind", "-r"}, counted),
              (Args{"m", "-l", "debug", "-x", "--", "onUnbind", "-r"}));
    EXPECT_EQ(declarations, 1);
}
