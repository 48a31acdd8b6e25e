// Path texts as the configuration stores and writes them.
#pragma once

#include <string>

namespace zon {

// The text as POCO's Path parses it, written back in the platform's form (a trailing
// separator kept for a folder text).
std::string nativePath(const std::string& text);

// The path with a leading current folder replaced by "." + separator, or a leading parent of
// the current folder by "..". Prefixes count only when they end at a separator.
std::string relativeRunPath(const std::string& path);

// The path with a separator at its end.
std::string withTrailingSeparator(std::string path);

} // namespace zon
