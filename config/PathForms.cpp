/*
 * Converts path texts between the forms the configuration uses: POCO's native form, a form with a
 * trailing separator, and a run path rewritten relative to the current folder or its parent. Every
 * prefix test goes through startsWithFolder, so a folder matches only as whole path components.
 */
#include "config/PathForms.h"

#include "runtime/Log.h"

#include <Poco/Exception.h>
#include <Poco/Path.h>

namespace zon {

namespace {

constexpr std::string::size_type maxCurrentFolderLength = 8192;

bool startsWithFolder(const std::string& path, const std::string& folder) {
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    // Example: folder "/a/b" matches "/a/b" and "/a/b/x" but not "/a/bc", because path[4] is 'c'.
    // The folder must not be empty, since back() is read; both callers check this first.
    return folder.back() == Poco::Path::separator() || path.size() == folder.size() ||
           path[folder.size()] == Poco::Path::separator();
}

} // namespace

std::string nativePath(const std::string& text) {
    try {
        // A text POCO cannot parse is returned unchanged.
        return Poco::Path(text).toString();
    } catch (const Poco::Exception&) {
        return text;
    }
}

std::string withTrailingSeparator(std::string path) {
    if (path.empty() || path.back() != Poco::Path::separator())
        path += Poco::Path::separator();
    return path;
}

std::string relativeRunPath(const std::string& path) {
    const char separator = Poco::Path::separator();
    std::string current = Poco::Path::current();
    if (current.empty())
        return path;
    if (startsWithFolder(path, current))
        return std::string(".") + separator + path.substr(current.size());
    if (current.size() > maxCurrentFolderLength) {
        logCritical("ZonBaseRunConfig value too large: " + path);
        current.resize(maxCurrentFolderLength);
    }
    // The parent: cut at the last separator before the final character, not counting one at
    // the very start (a root has no parent form).
    std::string parent;
    if (current.size() >= 3) {
        // The search starts before the final character, so a trailing separator is skipped.
        // Example: current "/home/u/" gives cut 5 and parent "/home", so the path "/home/v/x"
        // becomes "../v/x". For "/a/" the cut is 0, and for "/" the size is under 3, so neither
        // gets a parent.
        const auto cut = current.find_last_of(separator, current.size() - 2);
        if (cut != std::string::npos && cut >= 1)
            parent = current.substr(0, cut);
    }
    if (!parent.empty() && startsWithFolder(path, parent))
        return ".." + path.substr(parent.size());
    return path;
}

} // namespace zon
