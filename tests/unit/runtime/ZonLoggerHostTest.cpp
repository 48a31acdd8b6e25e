// The logger against the Linux host's own descriptors and limits: a console pipe that nobody
// reads, and a file system that takes no more bytes.
#include "runtime/ConsoleCopyChannel.h"
#include "runtime/LogArchivePurge.h"
#include "runtime/ZonLogger.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <Poco/DirectoryIterator.h>
#include <Poco/File.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace zon;

namespace {

// While it lives, standard output is the write end of a pipe that the test reads when it wants.
class StdoutPipe {
public:
    StdoutPipe() {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe");
        readEnd_ = fds[0];
        ::fcntl(readEnd_, F_SETFL, O_NONBLOCK);
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[1]);
    }
    ~StdoutPipe() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(readEnd_);
    }
    // Reads what the pipe holds now.
    std::string readAvailable() {
        std::string text;
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(readEnd_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    int readEnd_ = -1;
    int saved_ = -1;
};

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

TEST(ZonLoggerConcurrent, AConsoleThatIsNotReadHoldsUpNoLine) {
    testsupport::TempDir dir;
    ZonLogger logger(&Poco::Logger::get("UnreadConsole"));
    // Far more than the pipe holds, so its writer blocks while nobody reads.
    constexpr int lineCount = 3000;
    const std::string padding(100, '.');
    bool loggedInTime = false;
    std::string text;
    {
        StdoutPipe console;
        logger.openConsole();
        logger.openFile(dir.path() + "u.log", "16384", "4", "%t");
        logger.setLevel("information");
        std::atomic<bool> logged{false};
        std::thread caller([&] {
            for (int i = 0; i < lineCount; ++i)
                logger.information(std::to_string(i) + padding);
            logged = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!logged && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loggedInTime = logged;

        // Read the console again (which frees a caller that blocked in it), then one more line.
        const auto readUntil = [&](const std::function<bool()>& done) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done() && std::chrono::steady_clock::now() < until)
                text += console.readAvailable();
            text += console.readAvailable();
        };
        readUntil([&] { return logged && logger.flushConsole(1); });
        caller.join();
        logger.information("read again");
        readUntil([&] { return logger.flushConsole(1); });
        logger.pocoLogger().setChannel(nullptr);
    }
    EXPECT_TRUE(loggedInTime) << "the caller blocked in the console's write";
    EXPECT_EQ(testsupport::linesOf(testsupport::readFile(dir.path() + "u.log")).size(),
              static_cast<std::size_t>(lineCount + 1));
    // The console: the lines in order, each gap (once the console takes lines again) told by one
    // line with the number dropped, then the later line. Where the gaps fall depends on when the
    // console's writer ran.
    const auto lines = testsupport::linesOf(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "II: read again");
    // The number of the caller's line `line`, or lineCount for any other line.
    const auto numberOf = [&](const std::string& line) {
        const std::string head = "II: ";
        if (line.rfind(head, 0) != 0 || line.size() <= head.size() + padding.size() ||
            line.compare(line.size() - padding.size(), padding.size(), padding) != 0)
            return static_cast<std::size_t>(lineCount);
        const std::string digits =
            line.substr(head.size(), line.size() - head.size() - padding.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            return static_cast<std::size_t>(lineCount);
        return static_cast<std::size_t>(std::stoul(digits));
    };
    std::size_t next = 0;
    std::size_t gaps = 0;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
        if (numberOf(lines[k]) == next) {
            ++next;
            continue;
        }
        const std::size_t resume = numberOf(lines[k + 1]);
        ASSERT_GT(resume, next) << "line " << k << ": " << lines[k];
        ASSERT_EQ(lines[k], ConsoleCopyChannel::droppedLinesText(resume - next)) << "line " << k;
        next = resume;
        ++gaps;
    }
    EXPECT_EQ(next, static_cast<std::size_t>(lineCount));
    EXPECT_GE(gaps, 1u) << "no line was dropped";
}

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
