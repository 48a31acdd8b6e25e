// The daemon's console copy of its log lines, and the same for its reports of log lines that
// could not be written (on standard error). A console that is not read (output to a pipe that
// nobody reads, a terminal paused with Ctrl-S, a Windows console in which text is being selected)
// blocks every write to it; the log file has every line, so the copy must never hold up the
// caller. Lines go into a bounded queue that a writer thread of the channel's own writes out;
// a line that finds the queue full is dropped, and once the console takes lines again one line
// says how many were dropped.
#pragma once

#include <Poco/Channel.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zon {

class ConsoleCopyChannel : public Poco::Channel {
public:
    // Writes one line (without its line end) to the console; may block for as long as the
    // console does.
    using Writer = std::function<void(const std::string& line)>;
    // The text of the line that reports `count` dropped lines.
    using DroppedText = std::string (*)(unsigned long count);

    static constexpr std::size_t defaultCapacity = 1024;

    // Standard output and error, past their C streams (platform/StandardOutput.h).
    static void writeToStandardOutput(const std::string& line);
    static void writeToStandardError(const std::string& line);

    explicit ConsoleCopyChannel(std::size_t capacity = defaultCapacity,
                                Writer writer = &ConsoleCopyChannel::writeToStandardOutput,
                                DroppedText droppedText = &ConsoleCopyChannel::droppedLinesText);

    // Queues the message's text, or drops it when the queue is full. Never blocks on the console.
    void log(const Poco::Message& msg) override;

    // Waits up to `timeoutMs` until every queued line is written; true when they are.
    bool flush(int timeoutMs);

    // Ends the writer: gives it up to `timeoutMs` for the queued lines, then drops the rest. A
    // writer still blocked in a write is left to it (the process may end meanwhile); the channel
    // takes no lines from then on. Answers whether the queued lines were all written.
    bool finish(int timeoutMs);

    // The console copy's report of `count` dropped lines.
    static std::string droppedLinesText(unsigned long count);

protected:
    ~ConsoleCopyChannel() override;

private:
    // Shared with the writer thread, which may outlive the channel when it is left blocked.
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::string> lines;
        std::size_t capacity = 0;
        unsigned long dropped = 0;
        bool writing = false;
        bool stopping = false;
        Writer writer;
        DroppedText droppedText = nullptr;
    };

    static void writeLines(const std::shared_ptr<Queue>& queue);
    // Queues the dropped-lines report while there is room for it and one line more.
    static void reportDropped(Queue& queue);

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

} // namespace zon
