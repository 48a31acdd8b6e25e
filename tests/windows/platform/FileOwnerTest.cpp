#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// A file of this process's own below the system's temporary folder, removed at the end.
class OwnFile {
public:
    OwnFile() {
        char base[MAX_PATH];
        ::GetTempPathA(MAX_PATH, base);
        path_ = std::string(base) + "morvik-owner-" + std::to_string(::GetCurrentProcessId()) +
                "-" + std::to_string(::GetTickCount64());
    }
    ~OwnFile() { ::DeleteFileA(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

// The owner is read through every kind of descriptor, the append-only one among them, whose
// handle has no right to read the file's security.
TEST(WinFileOwner, EveryDescriptorOfAnOwnFileReportsItsOwner) {
    const struct {
        platform::OpenAccess access;
        const char* name;
    } cases[] = {{platform::OpenAccess::Append, "append"},
                 {platform::OpenAccess::WriteTruncate, "write and truncate"},
                 {platform::OpenAccess::WriteOnly, "write"},
                 {platform::OpenAccess::Read, "read"}};
    OwnFile file;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int err = -1;
        const int fd = platform::openDescriptor(file.path(), c.access, false, err);
        ASSERT_GE(fd, 0) << err;
        platform::FileStatus status;
        EXPECT_EQ(platform::statDescriptor(fd, status), 0);
        platform::closeDescriptor(fd);
        EXPECT_TRUE(status.regular);
        EXPECT_TRUE(status.ownerWrite);
        EXPECT_TRUE(status.ownedByCurrentUser);
    }
    platform::FileStatus byPath;
    ASSERT_EQ(platform::statPath(file.path(), byPath), 0);
    EXPECT_TRUE(byPath.ownedByCurrentUser);
}
