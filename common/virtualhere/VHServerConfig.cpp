#include "common/virtualhere/VHServerConfig.h"

#include "common/virtualhere/VHArgumentValidation.h"
#include "common/virtualhere/VHErrorTexts.h"
#include "common/virtualhere/VHServerEvents.h"
#include "common/virtualhere/VHServerPaths.h"
#include "common/virtualhere/VHSupportState.h"
#include "config/SystemEntries.h"
#include "platform/FileSystem.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/Version.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/UUIDGenerator.h>

#include <cerrno>
#include <memory>

namespace zon::VHSupport {

namespace {

// A double quote, start, a blank, two double quotes, a blank, /b, a blank, a double quote: the
// server runs the hook through the command interpreter, whose start runs the program detached.
constexpr char hookCommandStart[] = "\"start \"\" /b \"";
static_assert(sizeof hookCommandStart - 1 == 14);

std::string programFileName() {
    return std::string(morvikProgramName) + ".exe";
}

// A double quote would end the quoted path early, a percent sign starts a variable of the
// command interpreter, and a line end would start a line of its own.
bool fitsHookLine(const std::string& path) {
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '%' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

std::string fileText(const std::string& name, int port, const std::string& program) {
    std::string text = "ServerName=" + name + "\n" + "TCPPort=" + std::to_string(port) + "\n" +
                       "MinimizeOnStart=1\n" + "UseAVAHI=0\n" + "\n";
    const std::string command = hookCommandStart + program + "\"";
    for (const VHEventEntry& event : vhServerEvents()) {
        if (!event.hooked)
            continue;
        text += std::string(event.name) + "=" + command + " " + event.name;
        for (const VHEventArgument& argument : vhEventShape(event.group).arguments)
            text += std::string(" \"") + argument.placeholder + "\"";
        text += "\"\n";
    }
    return text;
}

// Writes the whole text to a new file at `path`; false when the open, the write or the close
// failed. A file that was opened is removed again on failure.
bool writeNewFile(const std::string& path, const std::string& text) {
    std::FILE* stream = openStream(path, OpenWrite, true);
    if (stream == nullptr)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    written = std::fflush(stream) == 0 && written;
    written = std::fclose(stream) == 0 && written;
    if (!written) {
        try {
            Poco::File(path).remove();
        } catch (const Poco::Exception&) {
        }
    }
    return written;
}

std::string randomHexDigits() {
    return Poco::UUIDGenerator::defaultGenerator().createRandom().toString().substr(0, 8);
}

// The temporary file to write beside `path`: "<path>.tmp", with a leftover of an earlier write
// removed first (a link as the link itself, never what it points to). Where a folder, or an
// entry that cannot be removed, holds that name, a fresh name beside it: "<path>.<8 hex
// digits>.tmp". The stream never follows a link, so no write reaches a link's target.
std::string temporaryPath(const std::string& path) {
    const std::string usual = path + ".tmp";
    const int err = platform::removeFileEntry(usual);
    if (err == 0 || err == ENOENT)
        return usual;
    return path + "." + randomHexDigits() + ".tmp";
}

bool replaceFile(const std::string& from, const std::string& to) {
    try {
        Poco::File(from).renameTo(to);
        return true;
    } catch (const Poco::Exception&) {
        try {
            Poco::File(from).remove();
        } catch (const Poco::Exception&) {
        }
        return false;
    }
}

bool refuseToWrite(const std::string& path) {
    setLastError(VHErrorCantCreateServerConfig, "Can't write VirtualHere server config to " + path);
    supportError(vhLastErrorText());
    return false;
}

// One line without its line feed; false at the end of the file.
bool readLine(std::FILE* stream, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(stream)) != EOF) {
        if (c == '\n')
            return true;
        line += static_cast<char>(c);
    }
    return !line.empty();
}

bool isGraphic(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x21 && byte <= 0x7E;
}

// The value of a "ServerName" line: after the key and the byte that follows it, without blanks
// or unprintable bytes at its end and blanks at its start.
std::string serverNameValue(const std::string& line) {
    constexpr std::size_t keyAndSeparator = 11;
    if (line.size() <= keyAndSeparator)
        return "";
    std::string value = line.substr(keyAndSeparator);
    while (!value.empty() && !isGraphic(value.back()))
        value.pop_back();
    const std::size_t start = value.find_first_not_of(' ');
    return start == std::string::npos ? "" : value.substr(start);
}

} // namespace

bool createVHServerConfig() {
    clearLastError();
    const std::string program = Poco::Path(programFileName()).makeAbsolute().toString();
    if (checkFileAttributes(program, FileIsRegular) != FileCheckPassed)
        logWarning(vhMessagePrefix() + ": Can't find " + programFileName() + " at " + program);
    const std::string path = vhServerConfigPath();
    if (!fitsHookLine(program)) {
        supportError("Program path '" + program +
                     "' holds a double quote, a percent sign or a control character");
        return refuseToWrite(path);
    }

    std::string name = vhServerNameEntry.getValue();
    if (!name.empty() && !validateInput(name, VHArgumentKind::ServerName)) {
        supportError("Client.VirtualHere.ServerName refused, using the previous or a new name");
        name.clear();
    }
    if (name.empty() && checkFileAttributes(path, FileIsRegular) == FileCheckPassed &&
        resolveVHServerName(path))
        name = vhServerNameEntry.getValue();
    const bool newName = name.empty();
    if (newName)
        name = defaultVHServerName();

    const std::string temporary = temporaryPath(path);
    if (!writeNewFile(temporary, fileText(name, vhServerPortEntry.getValue(), program)) ||
        !replaceFile(temporary, path))
        return refuseToWrite(path);
    if (newName)
        vhServerNameEntry.setFromString(name);
    topicDebug(topic::VH, vhMessagePrefix() + ": Created VirtualHere server config file: " + path);
    return true;
}

std::string getVHServerName() {
    if (vhServerNameEntry.getValue().empty())
        vhServerNameEntry.setFromString(defaultVHServerName());
    return vhServerNameEntry.getValue();
}

std::string defaultVHServerName() {
    return "Win-" + randomHexDigits();
}

bool resolveVHServerName(const std::string& path) {
    std::unique_ptr<std::FILE, StreamCloser> stream(openStream(path, OpenRead, true));
    if (!stream) {
        setLastError(VHErrorCantCreateServerConfig,
                     "Can't open existing VirtualHere server config at '" + path + "'");
        supportError(vhLastErrorText());
        return false;
    }
    std::string line;
    std::string value;
    while (readLine(stream.get(), line)) {
        if (line.compare(0, 10, "ServerName") == 0) {
            value = serverNameValue(line);
            break;
        }
    }
    stream.reset();
    if (!value.empty() && validateInput(value, VHArgumentKind::ServerName)) {
        vhServerNameEntry.setFromString(value);
        supportDebug("Using previously defined VH server name '" + value + "'");
        return true;
    }
    const std::string name = defaultVHServerName();
    vhServerNameEntry.setFromString(name);
    supportDebug("Created new VH server name '" + name + "'");
    return true;
}

} // namespace zon::VHSupport
