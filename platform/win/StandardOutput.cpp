#include "platform/StandardOutput.h"

#include <windows.h>

#include <cstdio>
#include <io.h>

namespace platform {

namespace {

bool writeLine(std::FILE* stream, const std::string& text) {
    // The handle behind the C library's descriptor, which follows its redirections; the line
    // ends as the library's text mode would end it.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(_fileno(stream)));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return false;
    const std::string line = text + "\r\n";
    const char* data = line.data();
    DWORD left = static_cast<DWORD>(line.size());
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(handle, data, left, &written, nullptr) || written == 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

bool writeStandardOutputLine(const std::string& text) {
    return writeLine(stdout, text);
}

bool writeStandardErrorLine(const std::string& text) {
    return writeLine(stderr, text);
}

} // namespace platform
