/*
 * Expands ${NAME} references in configuration text. expandVariables repeats expandFirst, which
 * replaces the leftmost reference using getEnvironmentVariable; that function looks in the process
 * environment and then under "system.env." in the application configuration. Expansion stops at
 * the first name without a value, when no '{' remains, or after maxExpansionPasses passes.
 */
#include "config/EnvironmentReferences.h"

#include "config/ZonBaseConfig.h"
#include "runtime/LogTopics.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Util/AbstractConfiguration.h>

namespace zon {

namespace {

void notFound(const std::string& name, bool asTrace) {
    const std::string line = "Environment variable '" + name + "' not found";
    if (asTrace)
        topicTrace(topic::CONF, line);
    else
        topicDebug(topic::CONF, line);
}

// One pass: expands the first reference. Answers false when the text stays as it is.
bool expandFirst(std::string& text) {
    // Only the first '{' and first '}' are looked at. A '{' at position 0, an empty name "${}", or
    // a '}' before the '{' leaves the text unchanged. For "${A}/x", open is 1, close is 3 and name
    // is "A".
    const auto open = text.find('{');
    const auto close = text.find('}');
    if (open == std::string::npos || open == 0 || close == std::string::npos || close <= open + 1)
        return false;
    const std::string name = text.substr(open + 1, close - open - 1);
    std::string replacement;
    if (getEnvironmentVariable(name, replacement)) {
        // An empty HOME or HOMEPATH stops expansion rather than producing a path rooted at the
        // separator.
        if ((name == "HOME" || name == "HOMEPATH") && replacement.empty())
            return false;
    } else if (name == "HOME" && !Poco::Path::home().empty()) {
        // An unset HOME falls back to Poco::Path::home() when that is not empty.
        replacement = Poco::Path::home();
    } else {
        topicTrace(topic::CONF, "Variable " + name + " not found in environment");
        return false;
    }
    // The character in front of the brace ("$") belongs to the reference.
    text.replace(open - 1, close - open + 2, replacement);
    return true;
}

} // namespace

bool getEnvironmentVariable(const std::string& name, std::string& value) {
    if (Poco::Environment::has(name)) {
        value = Poco::Environment::get(name);
        return true;
    }
    // A missing HOME is logged at trace level and any other name at debug level.
    const bool isHome = name == "HOME";
    notFound(name, isHome);
    if (appConfiguration() == nullptr)
        return false;
    try {
        // getString without a default throws for an absent key; the catch turns that into false.
        value = appConfiguration()->getString("system.env." + name);
        return true;
    } catch (const Poco::Exception&) {
        notFound(name, true);
        return false;
    }
}

std::string expandVariables(const std::string& text) {
    std::string result = text;
    for (int pass = 0;; ++pass) {
        std::string next = result;
        if (!expandFirst(next))
            return result;
        // The limit is checked before applying a pass, so at most maxExpansionPasses replacements
        // are made. For example, if A's value is "${A}", the expansion never settles, and after
        // those passes the current text is returned with a warning.
        if (pass == maxExpansionPasses) {
            topicWarning(topic::CONF, "Variable references in '" + text +
                                          "' still unresolved after " +
                                          std::to_string(maxExpansionPasses) + " passes, using '" +
                                          result + "'");
            return result;
        }
        result = std::move(next);
        // Text without a '{' can hold no further reference, so it is final.
        if (result.find('{') == std::string::npos)
            return result;
    }
}

} // namespace zon
