// What the process tests share: the helper program beside the test program, a temporary folder,
// and waiting for what a started program writes.
#pragma once

#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace processtest {

inline std::string ownFolder() {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// The helper program (tests/windows/ProcessHelper.cpp).
inline std::string helperPath() {
    return ownFolder() + "processhelper.exe";
}

// A fresh folder below the temporary folder, removed with what it holds.
class TempFolder {
public:
    TempFolder() {
        char base[MAX_PATH];
        ::GetTempPathA(MAX_PATH, base);
        path_ = std::string(base) + "morvik-process-" + std::to_string(::GetCurrentProcessId()) +
                "-" + std::to_string(counter()++) + "\\";
        ::CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempFolder() {
        WIN32_FIND_DATAA found;
        const HANDLE walk = ::FindFirstFileA((path_ + "*").c_str(), &found);
        if (walk != INVALID_HANDLE_VALUE) {
            do
                ::DeleteFileA((path_ + found.cFileName).c_str());
            while (::FindNextFileA(walk, &found));
            ::FindClose(walk);
        }
        ::RemoveDirectoryA(path_.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    std::string path_;
};

inline bool fileExists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Waits up to 10 seconds for `path` to exist; its content, or "" when it did not come.
inline std::string awaitFile(const std::string& path) {
    for (int i = 0; i < 1000 && !fileExists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return readFile(path);
}

// The helper's report: its arguments and the value of PROBE_VALUE last.
inline std::vector<std::string> reportedWords(const std::string& report) {
    std::vector<std::string> words;
    std::size_t at = 0;
    for (auto end = report.find('\0'); end != std::string::npos; end = report.find('\0', at)) {
        words.push_back(report.substr(at, end - at));
        at = end + 1;
    }
    words.push_back(report.substr(at));
    return words;
}

} // namespace processtest
