// The WQL queries that the host's PnP entity service answers:
//   SELECT <properties> FROM Win32_PnPEntity WHERE DeviceID LIKE '<pattern>'
//       [AND NOT Service = '<service>']
// Keywords, names and comparisons ignore case; in a LIKE pattern "%" stands for any run of
// characters and "_" for one character. A backslash in a quoted text takes the next character
// as it is.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct WqlQuery {
    std::vector<std::string> properties; // as written; "*" selects all
    std::string deviceIdPattern;
    std::optional<std::string> excludedService;

    // True when the query returns `property` (keys are always returned).
    bool selects(const std::string& property) const;
};

// Parses a query of the form above; false for any other text.
bool parseWqlQuery(const std::string& text, WqlQuery& query);

// WQL LIKE: `text` against `pattern`, ignoring ASCII case.
bool wqlLike(const std::string& text, const std::string& pattern);

// Equality of two texts, ignoring ASCII case.
bool wqlEquals(const std::string& a, const std::string& b);

} // namespace platform
