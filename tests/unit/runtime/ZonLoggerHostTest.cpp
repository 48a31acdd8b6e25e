// The logger against the Linux host's own descriptors and limits: a console pipe that nobody
// reads, and a file system that takes no more bytes.
#include "runtime/ConsoleCopyChannel.h"
#include "runtime/LogArchivePurge.h"
#include "runtime/ZonLogger.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <Poco/Channel.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Message.h>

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

// While it lives, the descriptor `fd` (standard output or error) is the write end of a pipe that
// the test reads when it wants.
class StreamPipe {
public:
    explicit StreamPipe(int fd) : fd_(fd) {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe");
        readEnd_ = fds[0];
        ::fcntl(readEnd_, F_SETFL, O_NONBLOCK);
        std::fflush(nullptr);
        saved_ = ::dup(fd_);
        ::dup2(fds[1], fd_);
        ::close(fds[1]);
    }
    ~StreamPipe() {
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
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
    int fd_;
    int readEnd_ = -1;
    int saved_ = -1;
};

// While it lives, no file of the process can grow past `limitBytes` (by default: at all), as on
// a full disk; a write that crosses the limit is cut short there. Standard error goes to the null
// device meanwhile (the logger reports each failed line there).
class FullDisk {
public:
    explicit FullDisk(rlim_t limitBytes = 0) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        std::fflush(stderr);
        savedStderr_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
        rlimit limit = saved_;
        limit.rlim_cur = limitBytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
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

// A stream of the logger's (the console copy on standard output, the failure reports on standard
// error) that nobody reads while a caller logs far more lines than its pipe holds, then is read
// again, and one line more is logged.
struct UnreadStream {
    int fd;
    // What the stream's line puts before the logged text.
    std::string head;
    ConsoleCopyChannel::DroppedText droppedText;
};

struct UnreadStreamRun {
    bool loggedInTime = false;
    std::string text;
};

constexpr int unreadLineCount = 3000;
const std::string unreadPadding(100, '.');

UnreadStreamRun logPastAnUnreadStream(ZonLogger& logger, StreamPipe& stream) {
    UnreadStreamRun run;
    std::atomic<bool> logged{false};
    std::thread caller([&] {
        for (int i = 0; i < unreadLineCount; ++i)
            logger.information(std::to_string(i) + unreadPadding);
        logged = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!logged && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run.loggedInTime = logged;

    // Read the stream again (which frees a caller that blocked in it), then one more line.
    const auto readUntil = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until)
            run.text += stream.readAvailable();
        run.text += stream.readAvailable();
    };
    readUntil([&] { return logged && logger.flushConsole(1); });
    caller.join();
    logger.information("read again");
    readUntil([&] { return logger.flushConsole(1); });
    return run;
}

// The stream's lines: the caller's lines in order, each gap (once the stream takes lines again)
// told by one line with the number dropped, then the later line. Where the gaps fall depends on
// when the stream's writer ran.
void expectEveryGapCounted(const UnreadStream& stream, const std::string& text) {
    const auto lines = testsupport::linesOf(text);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), stream.head + "read again");
    // The number of the caller's line `line`, or unreadLineCount for any other line.
    const std::string& head = stream.head;
    const auto numberOf = [&](const std::string& line) {
        if (line.rfind(head, 0) != 0 || line.size() <= head.size() + unreadPadding.size() ||
            line.compare(line.size() - unreadPadding.size(), unreadPadding.size(), unreadPadding) !=
                0)
            return static_cast<std::size_t>(unreadLineCount);
        const std::string digits =
            line.substr(head.size(), line.size() - head.size() - unreadPadding.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            return static_cast<std::size_t>(unreadLineCount);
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
        ASSERT_EQ(lines[k], stream.droppedText(resume - next)) << "line " << k;
        next = resume;
        ++gaps;
    }
    EXPECT_EQ(next, static_cast<std::size_t>(unreadLineCount));
    EXPECT_GE(gaps, 1u) << "no line was dropped";
}

// A channel whose every write fails, its failure naming the line.
class FailingChannel : public Poco::Channel {
public:
    void log(const Poco::Message& msg) override { throw Poco::WriteFileException(msg.getText()); }
};

} // namespace

TEST(ZonLoggerConcurrent, AConsoleThatIsNotReadHoldsUpNoLine) {
    const UnreadStream console{STDOUT_FILENO, "II: ", &ConsoleCopyChannel::droppedLinesText};
    testsupport::TempDir dir;
    ZonLogger logger(&Poco::Logger::get("UnreadConsole"));
    UnreadStreamRun run;
    {
        StreamPipe pipe(console.fd);
        logger.openConsole();
        logger.openFile(dir.path() + "u.log", "16384", "4", "%t");
        logger.setLevel("information");
        run = logPastAnUnreadStream(logger, pipe);
        logger.pocoLogger().setChannel(nullptr);
    }
    EXPECT_TRUE(run.loggedInTime) << "the caller blocked in the console's write";
    EXPECT_EQ(testsupport::linesOf(testsupport::readFile(dir.path() + "u.log")).size(),
              static_cast<std::size_t>(unreadLineCount + 1));
    expectEveryGapCounted(console, run.text);
}

TEST(ZonLoggerConcurrent, AStandardErrorThatIsNotReadHoldsUpNoLineThatFailed) {
    // Each report is the failure's display text.
    const UnreadStream errors{STDERR_FILENO, std::string(Poco::WriteFileException().name()) + ": ",
                              &ZonLogger::droppedReportsText};
    ZonLogger logger(&Poco::Logger::get("UnreadStandardError"));
    UnreadStreamRun run;
    {
        StreamPipe pipe(errors.fd);
        logger.pocoLogger().setChannel(new FailingChannel);
        logger.setLevel("information");
        run = logPastAnUnreadStream(logger, pipe);
        logger.pocoLogger().setChannel(nullptr);
    }
    EXPECT_TRUE(run.loggedInTime) << "the caller blocked in the report of a failed line";
    EXPECT_EQ(logger.failedWrites(), static_cast<unsigned long>(unreadLineCount + 1));
    expectEveryGapCounted(errors, run.text);
    EXPECT_EQ(ZonLogger::droppedReportsText(1),
              "Standard error not read, 1 failure report dropped");
}

namespace {

// A logger at information level that writes the bare texts to the file `name` in a folder of its
// own, rotating at `rotationKilobytes`.
struct FileLogger {
    FileLogger(const std::string& name, const std::string& rotationKilobytes)
        : path(dir.path() + name), logger(&Poco::Logger::get(name)) {
        logger.openFile(path, rotationKilobytes, "4", "%t");
        logger.setLevel("information");
    }
    ~FileLogger() { logger.pocoLogger().setChannel(nullptr); }

    testsupport::TempDir dir;
    std::string path;
    ZonLogger logger;
};

} // namespace

TEST(ZonLoggerFile, AFullDiskCostsOnlyTheLinesThatCouldNotBeWritten) {
    FileLogger file("full.log", "4");
    const testsupport::TempDir& dir = file.dir;
    const std::string& path = file.path;
    ZonLogger& logger = file.logger;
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
        EXPECT_TRUE(logger.flushConsole(20000));
    }
    EXPECT_EQ(archivesOf(dir.path(), "full.log"), archives);
    logger.information("room again");
    const auto lines = testsupport::linesOf(testsupport::readFile(path));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "the last line before the disk is full");
    EXPECT_EQ(lines.back(), "room again");
}

TEST(ZonLoggerFile, ALineCutShortLeavesNoFragmentBeforeTheNextLine) {
    FileLogger file("short.log", "16384");
    ZonLogger& logger = file.logger;
    logger.information("the line before");
    {
        // The disk takes ten bytes more: the next line is written in part, then fails.
        FullDisk full(Poco::File(file.path).getSize() + 10);
        logger.information("a line of which the disk takes only the start");
        EXPECT_EQ(logger.failedWrites(), 1u);
        EXPECT_TRUE(logger.flushConsole(20000));
    }
    logger.information("the line after");
    EXPECT_EQ(testsupport::readFile(file.path), "the line before\nthe line after\n");
}
