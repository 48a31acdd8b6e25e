/*
 * Turns the text of a hook line into a program and arguments that can be run without a shell.
 * withoutOuterQuotes strips the quotes the command interpreter would drop, splitCommandLine splits
 * the rest, and parseHookLine checks and drops the start "" /b prefix. fillPlaceholders then puts
 * the event's values into each argument separately.
 */
#include "HookLine.h"

#include "platform/process/CommandLine.h"

#include <strings.h>

namespace qxvh {

namespace {

// The command interpreter's rule for a command text that begins with a double quote: that one
// and the last double quote go, any text after the last one stays.
std::string withoutOuterQuotes(const std::string& text) {
    if (text.empty() || text.front() != '"')
        return text;
    // For example, "a b" c gives a b c, and "a with no closing quote gives a.
    std::string inner = text.substr(1);
    const auto last = inner.rfind('"');
    if (last != std::string::npos)
        inner.erase(last, 1);
    return inner;
}

bool sameWord(const std::string& word, const char* expected) {
    return ::strcasecmp(word.c_str(), expected) == 0;
}

} // namespace

bool parseHookLine(const std::string& text, HookCommand& command, std::string& reason) {
    std::vector<std::string> words = platform::splitCommandLine(withoutOuterQuotes(text));
    // words[1] must come out empty, as the empty title "" does.
    if (words.size() < 3 || !sameWord(words[0], "start") || !words[1].empty() ||
        !sameWord(words[2], "/b")) {
        reason = "does not begin with start \"\" /b";
        return false;
    }
    if (words.size() < 4 || words[3].empty()) {
        reason = "names no program after start \"\" /b";
        return false;
    }
    command.program = words[3];
    // command is written only on success; its arguments are the words after the program.
    command.arguments.assign(words.begin() + 4, words.end());
    return true;
}

std::vector<std::string>
fillPlaceholders(const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> filled;
    for (const std::string& argument : arguments) {
        std::string result;
        std::size_t i = 0;
        while (i < argument.size()) {
            bool replaced = false;
            for (const auto& [placeholder, value] : values) {
                // At each position the values are tried in their given order, so the first
                // placeholder that matches there wins. Inserted text is never rescanned, because i
                // moves only through the argument.
                if (argument.compare(i, placeholder.size(), placeholder) == 0) {
                    result += value;
                    i += placeholder.size();
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                result += argument[i++];
        }
        filled.push_back(std::move(result));
    }
    return filled;
}

} // namespace qxvh
