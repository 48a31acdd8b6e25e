/*
 * Splits a Windows-style parameter text into arguments and quotes one argument so that the split
 * gives it back. splitCommandLine walks the text once with one index: it skips a run of
 * separators, then gathers one argument while tracking whether it is inside double quotes,
 * counting each run of backslashes before deciding what it means. quoteCommandLineArgument goes
 * the other way: it wraps the argument in double quotes and doubles backslashes only where they
 * precede a double quote or the closing quote.
 */
#include "platform/process/CommandLine.h"

namespace platform {

namespace {
bool isSeparator(char c) {
    return c == ' ' || c == '\t';
}
} // namespace

std::vector<std::string> splitCommandLine(const std::string& parameters) {
    std::vector<std::string> arguments;
    const std::size_t size = parameters.size();
    std::size_t i = 0;
    for (;;) {
        // Leading and trailing separators are skipped here, so trailing blanks never add an empty
        // argument.
        while (i < size && isSeparator(parameters[i]))
            ++i;
        if (i >= size)
            break;
        std::string argument;
        bool quoted = false;
        while (i < size && (quoted || !isSeparator(parameters[i]))) {
            std::size_t backslashes = 0;
            while (i < size && parameters[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < size && parameters[i] == '"') {
                // Example: three backslashes and a quote give 3/2 = 1 backslash, and because 3 is
                // odd the quote is kept literally.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                    ++i;
                } else if (quoted && i + 1 < size && parameters[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            argument.append(backslashes, '\\');
            // The check covers a run of backslashes that ends the text or stands before a
            // separator.
            if (i < size && (quoted || !isSeparator(parameters[i])))
                argument += parameters[i++];
        }
        // Pushed even when empty, so "" gives one empty argument.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string quoteCommandLineArgument(const std::string& argument) {
    // An empty argument must be quoted, or the split would drop it.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            quoted.append(backslashes * 2, '\\');
            quoted += '"';
            return quoted;
        }
        if (argument[i] == '"')
            quoted.append(backslashes * 2 + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        quoted += argument[i];
    }
}

} // namespace platform
