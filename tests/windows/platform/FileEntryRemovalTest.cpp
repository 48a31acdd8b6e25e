/*
 * Checks that platform::removeFileEntry deletes a file, answering errno-style 0 and then ENOENT
 * once it is gone, and that it refuses a folder with EISDIR, keeping the Windows code 5 (access
 * denied) in lastWinError and leaving the folder in place.
 */
#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <string>

namespace {

// A fresh folder below the system's temporary folder, removed with its files at the end.
class TempFolder {
public:
    TempFolder() {
        char base[MAX_PATH];
        ::GetTempPathA(MAX_PATH, base);
        // The process id and tick count give the folder a name of its own; the destructor removes
        // only the entries named "file" and "folder", so a test must leave nothing else there.
        path_ = std::string(base) + "morvik-entry-" + std::to_string(::GetCurrentProcessId()) +
                "-" + std::to_string(::GetTickCount64()) + "\\";
        ::CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempFolder() {
        ::DeleteFileA((path_ + "file").c_str());
        ::RemoveDirectoryA((path_ + "folder").c_str());
        ::RemoveDirectoryA(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool exists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

TEST(WinFileEntryRemoval, RemovesAFileAndRefusesAFolder) {
    TempFolder dir;
    const std::string file = dir.path() + "file";
    HANDLE handle = ::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ::CloseHandle(handle);
    EXPECT_EQ(platform::removeFileEntry(file), 0);
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(platform::removeFileEntry(file), ENOENT);

    const std::string folder = dir.path() + "folder";
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_EQ(platform::removeFileEntry(folder), EISDIR);
    EXPECT_EQ(platform::lastWinError(), 5u);
    EXPECT_TRUE(exists(folder));
}
