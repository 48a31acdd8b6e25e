/*
 * Implements the shared test helpers. LogCapture objects all use one mutex-guarded list of log
 * lines, filled by an observer that the constructor installs and the destructor removes. LoggerAt
 * installs a process logger at a chosen level whose output goes to a null channel, so that lines
 * written only through a logger still reach the observer. TempDir creates a unique folder and
 * removes it recursively. Free functions read files, split text and tab-separated journal lines,
 * poll a condition, and build paths into the staged build tree.
 */
#include "support/TestSupport.h"

#include "runtime/Log.h"
#include "runtime/ZonLogger.h"

#include "platform/process/ProcessTable.h"

#include <Poco/AutoPtr.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>
#include <Poco/NullChannel.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// One list is shared by every LogCapture, and the mutex guards it, because the observer runs on
// whichever thread logs.
std::mutex captureMutex;
std::vector<std::string> captured;

// A tag "DD" with text "x" is stored as "DD: x", which is the form that the tests compare against.
void observe(const char* tag, const std::string& text) {
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.push_back(std::string(tag) + ": " + text);
}

} // namespace

// Clearing before installing the observer drops lines left over from an earlier capture, since the
// list is shared.
LogCapture::LogCapture() {
    clear();
    zon::setLogObserver(&observe);
}

// Removing the observer stops recording; the list is emptied only by clear() or the next
// constructor.
LogCapture::~LogCapture() {
    zon::setLogObserver(nullptr);
}

// Returns a copy taken under the lock, so callers can search it while other threads keep logging.
std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(captureMutex);
    return captured;
}

bool LogCapture::has(const std::string& line) const {
    for (const auto& l : lines())
        if (l == line)
            return true;
    return false;
}

bool LogCapture::contains(const std::string& part) const {
    for (const auto& l : lines())
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.clear();
}

// Poco::Logger::get returns the same named logger each time, so successive LoggerAt objects
// reconfigure one logger.
struct LoggerAt::Impl {
    zon::ZonLogger logger{&Poco::Logger::get("TestLogger")};
};

LoggerAt::LoggerAt(const std::string& level) : impl_(new Impl) {
    impl_->logger.pocoLogger().setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::NullChannel));
    impl_->logger.setLevel(level);
    zon::setProcessLogger(&impl_->logger);
}

// The process logger is unset before the Impl is deleted, so no log call can reach the freed
// logger.
LoggerAt::~LoggerAt() {
    zon::setProcessLogger(nullptr);
    delete impl_;
}

TempDir::TempDir() {
    Poco::File dir(Poco::TemporaryFile::tempName());
    dir.createDirectories();
    // makeDirectory gives the path a trailing separator, so write() and callers can append names
    // by plain concatenation.
    path_ = Poco::Path(dir.path()).makeDirectory().toString();
}

TempDir::~TempDir() {
    // Removal errors are swallowed so that the destructor never throws.
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
    }
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    // A name such as "a/b.txt" makes the parent folder path_ + "a/" first.
    Poco::Path full(path_ + name);
    Poco::File(full.parent()).createDirectories();
    std::ofstream out(full.toString(), std::ios::binary);
    out << content;
    return full.toString();
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (Poco::DirectoryIterator it(folder), end; it != end; ++it)
        names.insert(it.name());
    return names;
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool hasLine(const std::string& out, const std::string& line) {
    // The leading "\n" lets the first line match. The required trailing "\n" means a last line
    // without a line feed never matches: for "a\nb", the line "b" is not found.
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string stageDir() {
    return MORVIK_STAGE_DIR;
}

std::string stagedProgram() {
    return stageDir() + "/morvik/morvik.exe";
}

std::string stagedLibrary() {
    return stageDir() + "/bin/libVirtualHereServer.dll";
}

std::string stagedServer() {
    return stageDir() + "/morvik/qxvhwin64.exe";
}

std::string stagedClient() {
    return stageDir() + "/morvik/vhui64.exe";
}

// For "vhcExec", this gives MORVIK_SIM_VARIANT_DIR + "/libVirtualHereServer-without-vhcExec.dll".
std::string libraryVariant(const std::string& operation) {
    return std::string(MORVIK_SIM_VARIANT_DIR) + "/libVirtualHereServer-without-" + operation +
           ".dll";
}

void copyFile(const std::string& from, const std::string& to) {
    Poco::File(from).copyTo(to);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The condition is checked once more after the deadline, so a timeout of 0 still checks once.
    return condition();
}

std::vector<std::vector<std::string>> readJournal(const std::string& path) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (;;) {
            const auto tab = line.find('\t', at);
            // With npos as the length, substr takes the rest of the line. "a\tb" gives "a","b",
            // "a\t" gives "a","", and an empty line gives one empty field.
            fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        lines.push_back(fields);
    }
    return lines;
}

} // namespace testsupport
