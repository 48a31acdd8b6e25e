// The host's file, clock and process calls behind the runtime's file utilities.
// Every failing call records its Windows code as the thread's last error (platform/WinError.h)
// and answers the C library's error number, whose names (ENOENT, ELOOP, ...) are standard.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

struct FileStatus {
    bool regular = false;
    bool directory = false;
    bool charDevice = false;
    std::uint64_t size = 0;
    bool ownerRead = false;
    bool ownerWrite = false;
    bool ownerExecute = false;
    // The file belongs to the process's effective user.
    bool ownedByCurrentUser = false;
};

enum class OpenAccess { Read, WriteTruncate, WriteOnly, Append };

// Status of a path, following links: 0, or the error number.
int statPath(const std::string& path, FileStatus& status);

// Status of an open descriptor: 0, or the error number.
int statDescriptor(int fd, FileStatus& status);

// Opens a file without following a link in its last component and without blocking on a FIFO
// or device; a created file gets read and write permission. With `exclusive` an existing path
// (a link included) is refused. Answers the descriptor, or -1 with `err` set.
int openDescriptor(const std::string& path, OpenAccess access, bool exclusive, int& err);

void closeDescriptor(int fd);

// Removes the file or link at `path` itself, never what a link points to. A folder is refused
// with EISDIR (on Windows a link to a folder counts as one). 0, or the error number (ENOENT
// when nothing is there).
int removeFileEntry(const std::string& path);

// A C stream over the descriptor; the stream owns it from then on. Null on failure.
std::FILE* streamFromDescriptor(int fd, const char* mode);

// Milliseconds since the system started (monotonic).
std::uint64_t tickCount64();

// Makes the path the current directory; false with the last error set on failure.
bool setCurrentDirectory(const std::string& path);

// Writes the current directory, NUL-terminated, into `buffer` of `size` bytes; false with the
// last error set when it cannot be read or does not fit.
bool currentDirectory(char* buffer, std::size_t size);

// The calling process's id.
std::uint32_t currentProcessId();

} // namespace platform
