// Keys of older versions of the product, each read in place of its current key when only the
// old one is configured.
#pragma once

#include <string>
#include <vector>

namespace zon {

struct DeprecatedProperty {
    std::string newKey;
    std::string oldKey;
    std::string warningText;
    std::string warnFlag; // the warning is written only when this is "true"
};

// The rows in look-up order.
const std::vector<DeprecatedProperty>& deprecatedPropertyTable();

// The first old key of `key` that the configuration holds (found set, warning written when
// `warn`), else `key` itself with found false.
std::string resolveDeprecatedKey(const std::string& key, bool& found, bool warn);

} // namespace zon
