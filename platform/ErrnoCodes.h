// The Windows codes of the C library's error numbers, shared by the Linux host's layer and the
// Windows one (whose C library has the same names).
#pragma once

#include <cstdint>

namespace platform {

// The Windows code with the same meaning as the C library's error number `err`;
// ERROR_INVALID_FUNCTION_CODE for a number without one.
std::uint32_t winErrorFromCrtErrno(int err);

} // namespace platform
