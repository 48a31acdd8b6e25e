#include "support/TestSupport.h"

#include "runtime/Log.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace testsupport {

namespace {

std::mutex captureMutex;
std::vector<std::string> captured;

void observe(const char* tag, const std::string& text) {
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.push_back(std::string(tag) + ": " + text);
}

} // namespace

LogCapture::LogCapture() {
    clear();
    zon::setLogObserver(&observe);
}

LogCapture::~LogCapture() {
    zon::setLogObserver(nullptr);
}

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

TempDir::TempDir() {
    Poco::File dir(Poco::TemporaryFile::tempName());
    dir.createDirectories();
    path_ = Poco::Path(dir.path()).makeDirectory().toString();
}

TempDir::~TempDir() {
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
    }
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    Poco::Path full(path_ + name);
    Poco::File(full.parent()).createDirectories();
    std::ofstream out(full.toString(), std::ios::binary);
    out << content;
    return full.toString();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string stageDir() {
    return MORVIK_STAGE_DIR;
}

std::string stagedProgram() {
    return stageDir() + "/morvik/morvik.exe";
}

} // namespace testsupport
