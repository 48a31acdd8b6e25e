// Helpers of the configuration tests: XML wrapping.
#pragma once

#include <string>

namespace configtest {

// "<config>" + body + "</config>".
inline std::string xml(const std::string& body) {
    return "<config>" + body + "</config>";
}

} // namespace configtest
