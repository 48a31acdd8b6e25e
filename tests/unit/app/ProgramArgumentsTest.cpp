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
    Poco::Util::OptionSet options;
    zon::defineProgramOptions(options);
    for (const auto& c : cases)
        EXPECT_EQ(protectEventArguments(c.given, options), c.expected)
            << ::testing::PrintToString(c.given);
}
