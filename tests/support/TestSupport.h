// Shared helpers of the test programs: log capture, temporary folders, the staged installation.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Records every line written through the level functions while it lives, as "WW: text".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when some line equals `line` exactly.
    bool has(const std::string& line) const;
    // True when some line contains `part`.
    bool contains(const std::string& part) const;
    void clear();
};

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, ending in the separator.
    const std::string& path() const { return path_; }
    // Writes a file below the folder (relative name) and answers its full path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);

// The staged installation of the build (program folder ".../stage/morvik/").
std::string stageDir();
std::string stagedProgram();

} // namespace testsupport
