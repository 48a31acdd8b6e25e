#include "runtime/ConsoleCopyChannel.h"

#include "platform/Signals.h"
#include "platform/StandardOutput.h"

#include <Poco/Message.h>

#include <chrono>
#include <system_error>

namespace zon {

void ConsoleCopyChannel::writeToStandardOutput(const std::string& line) {
    platform::writeStandardOutputLine(line);
}

void ConsoleCopyChannel::writeToStandardError(const std::string& line) {
    platform::writeStandardErrorLine(line);
}

ConsoleCopyChannel::ConsoleCopyChannel(std::size_t capacity, Writer writer, DroppedText droppedText)
    : queue_(std::make_shared<Queue>()) {
    queue_->capacity = capacity < 2 ? 2 : capacity;
    queue_->writer = std::move(writer);
    queue_->droppedText = droppedText;
    try {
        thread_ = std::thread(&ConsoleCopyChannel::writeLines, queue_);
    } catch (const std::system_error&) {
        // Without a writer the lines only fill the queue and are dropped: the console stays
        // silent, the log file has every line.
    }
}

ConsoleCopyChannel::~ConsoleCopyChannel() {
    finish(0);
}

std::string ConsoleCopyChannel::droppedLinesText(unsigned long count) {
    return "WW: Console not read, " + std::to_string(count) + (count == 1 ? " line" : " lines") +
           " dropped (the log file has every line)";
}

void ConsoleCopyChannel::reportDropped(Queue& queue) {
    if (queue.dropped == 0 || queue.lines.size() + 2 > queue.capacity)
        return;
    queue.lines.push_back(queue.droppedText(queue.dropped));
    queue.dropped = 0;
}

void ConsoleCopyChannel::log(const Poco::Message& msg) {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->stopping)
        return;
    reportDropped(*queue_);
    if (queue_->dropped > 0 || queue_->lines.size() >= queue_->capacity) {
        ++queue_->dropped;
        return;
    }
    queue_->lines.push_back(msg.getText());
    queue_->wake.notify_one();
}

bool ConsoleCopyChannel::flush(int timeoutMs) {
    std::unique_lock<std::mutex> lock(queue_->mutex);
    reportDropped(*queue_);
    queue_->wake.notify_one();
    return queue_->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                 [this] { return queue_->lines.empty() && !queue_->writing; });
}

bool ConsoleCopyChannel::finish(int timeoutMs) {
    if (!thread_.joinable())
        return false;
    const bool written = flush(timeoutMs);
    bool blocked = false;
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        queue_->stopping = true;
        queue_->lines.clear();
        blocked = queue_->writing;
        queue_->wake.notify_one();
    }
    // An idle writer ends at once; one blocked in the console's write is left to it, with the
    // queue that it shares.
    if (blocked)
        thread_.detach();
    else
        thread_.join();
    return written;
}

void ConsoleCopyChannel::writeLines(const std::shared_ptr<Queue>& queue) {
    // Only the daemon's termination wait takes the termination signals.
    platform::blockTerminationSignals();
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        queue->wake.wait(lock, [&] { return queue->stopping || !queue->lines.empty(); });
        if (queue->lines.empty())
            return;
        std::string line = std::move(queue->lines.front());
        queue->lines.pop_front();
        queue->writing = true;
        lock.unlock();
        try {
            queue->writer(line);
        } catch (...) {
            // A console that cannot be written loses the line; the log file has it.
        }
        lock.lock();
        queue->writing = false;
        if (queue->lines.empty())
            queue->idle.notify_all();
    }
}

} // namespace zon
