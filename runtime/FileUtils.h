// File and text utilities shared by the whole program. Failures are answered by the result and a
// line through the level functions; nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zon {

// What checkFileAttributes checks on an existing path.
enum FileCheckKind : int {
    FileIsRegular = 0,
    FileNotEmpty = 1,
    FileExecutable = 2,
    FileIsFolder = 3,
    FileReadable = 4,
    FileWritable = 5,
    FileWritableToo = 6,
    FileReadableToo = 7,
    FileExists = 8,
};

// Result bits of checkFileAttributes; 0 when the check passed.
enum FileCheckResult : int {
    FileCheckPassed = 0,
    FileMissing = 1,
    FileNotRegular = 2,
    FileEmpty = 4,
    FileNotExecutable = 8,
    FileNotReadable = 16,
    FileNotWritable = 32,
    FileNotFolder = 128,
    FilePathError = 2048,
};

enum OpenMode : int { OpenRead = 0, OpenWrite = 1, OpenAppend = 2 };

int checkFileAttributes(std::string path, int kind);

// Opens a file but refuses a link in its last component, a device and a folder (a FIFO or other
// non-regular file too). Answers the descriptor or -1; `modeText` receives the stream mode.
int openFileSafely(std::string path, int mode, std::string& modeText, bool binary, bool special);

// A stream over openFileSafely, or null. The named-pipe form is not offered: nothing uses it.
std::FILE* openStream(std::string path, int mode, bool binary);

// Owns a stream from openStream and closes it.
struct StreamCloser {
    void operator()(std::FILE* stream) const {
        if (stream != nullptr)
            std::fclose(stream);
    }
};

// The code in decimal, ", " and the system's text in double quotes; the code alone when the
// system has no text for it.
std::string systemErrorText(std::uint32_t code);

std::uint64_t tickMilliseconds();

std::string versionString();
std::string getVersion();

std::string boolToString(bool value);
std::string toHexString(std::uint32_t value);

// Every occurrence of `search` replaced; the inserted text is not searched again. An empty search
// text leaves the text unchanged.
std::string replaceAll(std::string text, const std::string& search, const std::string& replacement);

// UTF-16 text (the Windows wide form) as UTF-8.
std::string toUtf8(const std::u16string& text);

bool changeDirectory(std::string path);

} // namespace zon
