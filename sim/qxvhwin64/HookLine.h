// A hook line read as the server runs it on Windows: the command interpreter is handed the text
// after the equals sign, drops its outer double quotes (the first one and the last one) and
// runs `start "" /b <program> <arguments>`, which starts the program with its command line
// split by the Windows rules. Here the same text gives the program and its arguments, which are
// then run directly, without any shell.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qxvh {

struct HookCommand {
    std::string program;
    std::vector<std::string> arguments;
};

// Reads `text` (the part of the hook line after its equals sign). The prefix `start "" /b`
// (start and /b in any case, the title empty) is required and dropped; the program must
// follow. False with the reason otherwise.
bool parseHookLine(const std::string& text, HookCommand& command, std::string& reason);

// Each argument with every placeholder of `values` (such as "$ADDRESS$") replaced by its value,
// one argument at a time, so that a value with blanks or quotes stays one argument. An inserted
// value is not searched again; placeholders without a value stay as they are.
std::vector<std::string>
fillPlaceholders(const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& values);

} // namespace qxvh
