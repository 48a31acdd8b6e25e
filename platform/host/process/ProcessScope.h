// The Linux host's process scope (platform/process/ProcessTable.h) in the form in which scopes are
// compared: a value that is the absolute path of an existing file or folder stands for that file,
// so that every spelling of one folder ("<stage>/morvik/..", "<stage>/", a link to it) is one
// scope; any other value is compared as it is written.
#pragma once

#include <string>

namespace platform {

// `value` in the compared form: the canonical path of an absolute path that exists, else `value`.
std::string comparedProcessScope(const std::string& value);

// This process's scope in the compared form; empty when no scope is set.
std::string currentProcessScope();

} // namespace platform
