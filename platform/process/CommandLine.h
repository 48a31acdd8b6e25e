// The Windows command line as a started program reads it: the parameter text that a shell
// launch passes is split into the program's arguments by the rules of the C runtime, and one
// argument is written so that the split gives it back.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Blanks and tabs separate arguments outside double quotes; a double quote opens or closes a
// quoted part and is dropped; inside a quoted part two double quotes give one; 2n backslashes
// before a double quote give n backslashes, 2n+1 give n backslashes and a literal double quote;
// other backslashes stay as they are. "" stands for an empty argument.
std::vector<std::string> splitCommandLine(const std::string& parameters);

// `argument` as splitCommandLine reads it back: unchanged when it is not empty and holds none of
// blank, tab, line feed, vertical tab and double quote; else in double quotes, with each double
// quote escaped and the backslashes before it and before the closing double quote doubled.
std::string quoteCommandLineArgument(const std::string& argument);

} // namespace platform
