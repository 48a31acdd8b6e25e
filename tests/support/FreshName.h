// A name that no other test run uses: for names that processes share (named holds).
#pragma once

#include <chrono>
#include <string>

namespace testsupport {

inline std::string freshName(const std::string& what) {
    return what + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace testsupport
