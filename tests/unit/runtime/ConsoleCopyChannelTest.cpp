#include "runtime/ConsoleCopyChannel.h"

#include <gtest/gtest.h>

#include <Poco/AutoPtr.h>
#include <Poco/Message.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using zon::ConsoleCopyChannel;

namespace {

// A console for the channel's writer: it records the lines, and while it is held it blocks
// in the write of the next line, as a console that nobody reads does. Shared with the writer
// thread, which may outlive the test's channel.
struct FakeConsole {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool held = false;
    bool blocked = false;
    bool writerGone = false;

    void write(const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex);
        blocked = held;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        blocked = false;
        if (line == "throws")
            throw std::runtime_error("the console is gone");
        lines.push_back(line);
        changed.notify_all();
    }
    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        changed.notify_all();
    }
    // Waits (bounded) until the writer is blocked in a write.
    bool waitBlocked() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return blocked; });
    }
    // Waits (bounded) until `count` lines are written.
    bool waitLines(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return lines.size() >= count; });
    }
    // Waits (bounded) until the channel has let its writer go: no line can come after that.
    bool waitWriterGone() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return writerGone; });
    }
    void letWriterGo() {
        std::lock_guard<std::mutex> lock(mutex);
        writerGone = true;
        changed.notify_all();
    }
    std::vector<std::string> written() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

// The channel's writer: it tells the console when the channel, or the writer thread that
// outlived it, lets it go.
struct ConsoleWriter {
    explicit ConsoleWriter(std::shared_ptr<FakeConsole> console) : console(std::move(console)) {}
    ~ConsoleWriter() { console->letWriterGo(); }
    std::shared_ptr<FakeConsole> console;
};

Poco::AutoPtr<ConsoleCopyChannel> channelOn(const std::shared_ptr<FakeConsole>& console,
                                            std::size_t capacity) {
    auto writer = std::make_shared<ConsoleWriter>(console);
    return new ConsoleCopyChannel(
        capacity, [writer](const std::string& line) { writer->console->write(line); });
}

void logLine(ConsoleCopyChannel& channel, const std::string& text) {
    channel.log(Poco::Message("Zon", text, Poco::Message::PRIO_INFORMATION));
}

} // namespace

TEST(ConsoleCopyConcurrent, WritesEveryLineInOrderAndAFailedWriteLosesOnlyItsLine) {
    auto console = std::make_shared<FakeConsole>();
    auto channel = channelOn(console, 16);
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        const std::string line = i == 7 ? "throws" : "II: line " + std::to_string(i);
        logLine(*channel, line);
        // The queue holds 16: the caller here waits for room only to see every line written.
        ASSERT_TRUE(channel->flush(10000));
        if (i != 7)
            expected.push_back(line);
    }
    EXPECT_EQ(console->written(), expected);
    EXPECT_TRUE(channel->finish(1000));
}

TEST(ConsoleCopyConcurrent, AConsoleNotReadHoldsUpNoLineAndTheDroppedLinesAreCounted) {
    auto console = std::make_shared<FakeConsole>();
    auto channel = channelOn(console, 4);
    console->hold();
    logLine(*channel, "II: first");
    ASSERT_TRUE(console->waitBlocked());
    // The writer is stuck in the console's write: four lines wait, six find no room.
    for (int i = 1; i <= 10; ++i)
        logLine(*channel, "II: line " + std::to_string(i));
    EXPECT_FALSE(channel->flush(0));
    EXPECT_EQ(console->written(), std::vector<std::string>{});

    console->release();
    ASSERT_TRUE(channel->flush(10000));
    logLine(*channel, "II: later");
    ASSERT_TRUE(channel->flush(10000));
    EXPECT_EQ(console->written(),
              (std::vector<std::string>{"II: first", "II: line 1", "II: line 2", "II: line 3",
                                        "II: line 4",
                                        "WW: Console not read, 6 lines dropped (the log file "
                                        "has every line)",
                                        "II: later"}));
    EXPECT_EQ(ConsoleCopyChannel::droppedLinesText(1),
              "WW: Console not read, 1 line dropped (the log file has every line)");
}

TEST(ConsoleCopyConcurrent, TheDroppedLinesAreReportedOnlyOnceTheConsoleTakesLinesAgain) {
    auto console = std::make_shared<FakeConsole>();
    auto channel = channelOn(console, 2);
    console->hold();
    logLine(*channel, "II: first");
    ASSERT_TRUE(console->waitBlocked());
    logLine(*channel, "II: queued");
    logLine(*channel, "II: queued too");
    // Full: while the console takes nothing, neither a line nor the report finds room.
    for (int i = 0; i < 3; ++i)
        logLine(*channel, "II: dropped");
    EXPECT_FALSE(channel->flush(0));
    console->release();
    ASSERT_TRUE(console->waitLines(3));
    logLine(*channel, "II: again");
    ASSERT_TRUE(channel->flush(10000));
    EXPECT_EQ(console->written(),
              (std::vector<std::string>{"II: first", "II: queued", "II: queued too",
                                        ConsoleCopyChannel::droppedLinesText(3), "II: again"}));
}

TEST(ConsoleCopyConcurrent, FinishLeavesAWriterThatIsBlockedWithinItsBound) {
    auto console = std::make_shared<FakeConsole>();
    auto channel = channelOn(console, 8);
    console->hold();
    logLine(*channel, "II: stuck");
    ASSERT_TRUE(console->waitBlocked());
    logLine(*channel, "II: never written");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel->finish(100));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Finished: the channel takes no more lines, and its destruction does not wait either.
    logLine(*channel, "II: after the finish");
    channel = nullptr;

    // The writer that was left finishes its line once the console is read, and nothing more:
    // everything it writes is written before it lets the console go.
    console->release();
    ASSERT_TRUE(console->waitWriterGone());
    EXPECT_EQ(console->written(), std::vector<std::string>{"II: stuck"});
}
