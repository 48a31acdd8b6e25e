/*
 * Checks and opens files through the platform layer and supplies small text helpers.
 * checkFileAttributes stats a path and maps each errno to a result bit, logging the unusual ones.
 * openFileSafely opens a descriptor and checks the type of the open descriptor. openStream wraps
 * that descriptor in a C stream and closes it on each failure after the open. The remaining
 * functions are conversions and thin platform calls.
 */
#include "runtime/FileUtils.h"

#include "runtime/Log.h"
#include "runtime/Version.h"

#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <Poco/UnicodeConverter.h>

#include <cerrno>

namespace zon {

namespace {

struct ModeForm {
    const char* text;
    const char* binaryText;
    platform::OpenAccess access;
};

// Maps an OpenMode to its two stream mode texts and its platform access; an unknown mode gives
// null. The special write form uses WriteOnly access where the other uses WriteTruncate.
const ModeForm* modeForm(int mode, bool special) {
    static const ModeForm read{"r", "rb", platform::OpenAccess::Read};
    static const ModeForm write{"w", "wb", platform::OpenAccess::WriteTruncate};
    static const ModeForm writeSpecial{"w", "wb", platform::OpenAccess::WriteOnly};
    static const ModeForm append{"a", "ab", platform::OpenAccess::Append};
    switch (mode) {
    case OpenRead:
        return &read;
    case OpenWrite:
        return special ? &writeSpecial : &write;
    case OpenAppend:
        return &append;
    default:
        return nullptr;
    }
}

} // namespace

int checkFileAttributes(std::string path, int kind) {
    // An empty path is answered before any stat call, as a path error rather than a missing file.
    if (path.empty()) {
        logError("Empty file path in checkFileAttributes");
        return FilePathError;
    }
    platform::FileStatus status;
    int err = platform::statPath(path, status);
    switch (err) {
    case 0:
        break;
    case ENOENT:
        return FileMissing;
    // Memory, fault, overflow, access, component and length errors all answer FileMissing after a
    // log line; only EINVAL and unexpected codes answer FilePathError.
    case ENOMEM:
    case EFAULT:
    case EOVERFLOW:
        logError("Internal error in checkFileAttributes, '" + path + "' " +
                 systemErrorText(platform::lastWinError()));
        return FileMissing;
    case EACCES:
        logError("Access denied in checkFileAttributes, '" + path + "'");
        return FileMissing;
    case ENOTDIR:
        logError("Invalid argument in checkFileAttributes, '" + path + "'");
        return FileMissing;
    case EINVAL:
        logError("Error in checkFileAttributes, '" + path + "'");
        return FilePathError;
    case ENAMETOOLONG:
    case ELOOP:
        logError("Path name too long in checkFileAttributes, '" + path + "'");
        return FileMissing;
    default:
        logCritical("Unexpected error in checkFileAttributes, '" + path + "'");
        return FilePathError;
    }

    // FileExists passes for any existing path and FileIsFolder only for a directory; every other
    // kind first requires a regular file.
    if (kind == FileExists)
        return FileCheckPassed;
    if (kind == FileIsFolder)
        return status.directory ? FileCheckPassed : FileNotFolder;
    if (!status.regular)
        return FileNotRegular;
    switch (kind) {
    case FileNotEmpty:
        return status.size == 0 ? FileEmpty : FileCheckPassed;
    case FileExecutable:
        return status.ownerExecute ? FileCheckPassed : FileNotExecutable;
    case FileReadable:
    case FileReadableToo:
        return status.ownerRead ? FileCheckPassed : FileNotReadable;
    case FileWritable:
    case FileWritableToo:
        return status.ownerWrite ? FileCheckPassed : FileNotWritable;
    // FileIsRegular and any unknown kind pass once the path is a regular file.
    default:
        return FileCheckPassed;
    }
}

int openFileSafely(std::string path, int mode, std::string& modeText, bool binary, bool special) {
    const ModeForm* form = modeForm(mode, special);
    // An unknown mode leaves modeText as the caller passed it and opens for reading; openStream
    // passes an empty text and so refuses that descriptor.
    if (form != nullptr)
        modeText = binary ? form->binaryText : form->text;
    const platform::OpenAccess access = form ? form->access : platform::OpenAccess::Read;

    int err = 0;
    int fd = platform::openDescriptor(path, access, false, err);
    if (fd < 0) {
        // ELOOP is taken as a link in the last component and is logged even for special paths;
        // other failures of special paths are not logged.
        if (err == ELOOP)
            logCritical("Found unexpected symlink at '" + path + "', refusing to open file");
        else if (!special)
            logError("Can't open file '" + path + "', " +
                     systemErrorText(platform::lastWinError()));
        return -1;
    }
    platform::FileStatus status;
    // The type is checked on the open descriptor rather than on the path, so it is the type of the
    // file actually opened.
    if (platform::statDescriptor(fd, status) != 0) {
        logCritical("Can't retrieve stat information for '" + path + "', refusing to open file");
        platform::closeDescriptor(fd);
        return -1;
    }
    // Special paths skip every type check and get their descriptor back as it is.
    if (special)
        return fd;
    if (status.charDevice) {
        logCritical("File to open '" + path + "' points to character device, refusing to open");
        platform::closeDescriptor(fd);
        return -1;
    }
    if (status.directory) {
        logCritical("File to open '" + path + "' points to directory, can't open");
        platform::closeDescriptor(fd);
        return -1;
    }
    if (!status.regular) {
        // A FIFO, socket or block device would block or misbehave as a file.
        logCritical("File to open '" + path + "' is not a regular file, refusing to open");
        platform::closeDescriptor(fd);
        return -1;
    }
    return fd;
}

std::FILE* openStream(std::string path, int mode, bool binary) {
    std::string modeText;
    int fd = openFileSafely(path, mode, modeText, binary, false);
    if (fd < 0)
        return nullptr;
    if (modeText.empty()) {
        logCritical("Undefined open mode, refusing to open fd, " +
                    systemErrorText(platform::lastWinError()));
        platform::closeDescriptor(fd);
        return nullptr;
    }
    std::FILE* stream = platform::streamFromDescriptor(fd, modeText.c_str());
    // The descriptor is closed here only when no stream was made from it.
    if (stream == nullptr) {
        logError("Can't reopen file '" + path + "', mode '" + modeText + "', " +
                 systemErrorText(platform::lastWinError()));
        platform::closeDescriptor(fd);
        return nullptr;
    }
    return stream;
}

std::string systemErrorText(std::uint32_t code) {
    std::string text;
    if (!platform::winErrorMessage(code, text))
        return std::to_string(code);
    // Only the first CRLF is removed: for code 5 with the text X followed by CRLF, the answer is
    // 5, "X".
    auto lineEnd = text.find("\r\n");
    if (lineEnd != std::string::npos)
        text.erase(lineEnd, 2);
    return std::to_string(code) + ", \"" + text + "\"";
}

std::uint64_t tickMilliseconds() {
    return platform::tickCount64();
}

std::string versionString() {
    return morvikVersion;
}

std::string getVersion() {
    return morvikVersion;
}

std::string boolToString(bool value) {
    return value ? "true" : "false";
}

std::string toHexString(std::uint32_t value) {
    static const char digits[] = "0123456789abcdef";
    char buffer[11];
    char* end = buffer + sizeof buffer;
    char* p = end;
    // The do-while writes at least one digit, so 0 gives "0x0"; digits fill from the end, so 0x1F
    // gives "0x1f". At most eight digits fit in the eleven bytes.
    do {
        *--p = digits[value & 0xf];
        value >>= 4;
    } while (value != 0);
    return "0x" + std::string(p, end);
}

std::string replaceAll(std::string text, const std::string& search,
                       const std::string& replacement) {
    if (search.empty())
        return text;
    std::string::size_type at = 0;
    while ((at = text.find(search, at)) != std::string::npos) {
        text.replace(at, search.size(), replacement);
        // Stepping past the inserted text ends the loop even when the replacement contains the
        // search text: in "aa", replacing "a" with "aa" gives "aaaa".
        at += replacement.size();
    }
    return text;
}

std::string toUtf8(const std::u16string& text) {
    std::string result;
    // An empty text is not converted and gives an empty result.
    if (!text.empty())
        Poco::UnicodeConverter::convert(reinterpret_cast<const Poco::UTF16Char*>(text.data()),
                                        text.size(), result);
    return result;
}

bool changeDirectory(std::string path) {
    return platform::setCurrentDirectory(path);
}

} // namespace zon
