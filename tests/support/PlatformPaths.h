// Paths as the platform that runs the tests writes them, so that one test holds for Linux and
// for Windows: the tests write folders with "/", and point POCO's home folder where they want it.
#pragma once

#include <Poco/Environment.h>
#include <Poco/Path.h>

#include <algorithm>
#include <string>

namespace testsupport {

// `path`, written with "/", with the platform's separator ("\" on Windows).
inline std::string nativeForm(std::string path) {
    std::replace(path.begin(), path.end(), '/', Poco::Path::separator());
    return path;
}

// Makes `folder` POCO's home folder (Path::home): HOME on Linux, USERPROFILE on Windows.
inline void setHomeFolder(const std::string& folder) {
#if defined(_WIN32)
    Poco::Environment::set("USERPROFILE", folder);
#else
    Poco::Environment::set("HOME", folder);
#endif
}

// Makes `folder` the system's temporary folder (Path::temp) for this process: TMPDIR on Linux,
// TMP on Windows.
inline void setTempFolder(const std::string& folder) {
#if defined(_WIN32)
    Poco::Environment::set("TMP", folder);
#else
    Poco::Environment::set("TMPDIR", folder);
#endif
}

} // namespace testsupport
