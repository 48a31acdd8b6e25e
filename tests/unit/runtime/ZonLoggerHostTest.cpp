// The logger against the Linux host's own limits: a file system that takes no more bytes.
#include "runtime/LogArchivePurge.h"
#include "runtime/ZonLogger.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace zon;

namespace {

// While it lives, no file of the process can grow, as on a full disk; standard error goes to
// the null device meanwhile (the logger reports each failed line there).
class FullDisk {
public:
    FullDisk() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        std::fflush(stderr);
        savedStderr_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
        rlimit none = saved_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::cerr.clear();
        ::dup2(savedStderr_, STDERR_FILENO);
        ::close(savedStderr_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
    int savedStderr_ = -1;
};

// The archives of the log `name` in `folder`, with their sizes.
std::map<std::string, Poco::File::FileSize> archivesOf(const std::string& folder,
                                                       const std::string& name) {
    std::map<std::string, Poco::File::FileSize> archives;
    for (Poco::DirectoryIterator it(folder), end; it != end; ++it) {
        if (LogArchivePurge::isArchiveName(name, it.name()))
            archives[it.name()] = it->getSize();
    }
    return archives;
}

} // namespace

TEST(ZonLoggerFile, AFullDiskCostsOnlyTheLinesThatCouldNotBeWritten) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "full.log";
    ZonLogger logger(&Poco::Logger::get("FullDisk"));
    logger.openFile(path, "4", "4", "%t");
    logger.setLevel("information");
    const std::string line(99, 'x');
    for (int i = 0; i < 1000 && archivesOf(dir.path(), "full.log").size() < 4; ++i)
        logger.information(line);
    logger.information("the last line before the disk is full");
    const auto archives = archivesOf(dir.path(), "full.log");
    ASSERT_EQ(archives.size(), 4u);
    for (const auto& [name, size] : archives)
        EXPECT_GE(size, 4096u) << name;
    {
        FullDisk full;
        for (int i = 0; i < 200; ++i)
            logger.information("lost " + std::to_string(i));
    }
    EXPECT_EQ(archivesOf(dir.path(), "full.log"), archives);
    logger.information("room again");
    const auto lines = testsupport::linesOf(testsupport::readFile(path));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "the last line before the disk is full");
    EXPECT_EQ(lines.back(), "room again");
    logger.pocoLogger().setChannel(nullptr);
}
