#include "runtime/LogFileChannel.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Message.h>
#include <Poco/NumberParser.h>

namespace zon {

LogFileChannel::LogFileChannel() = default;

LogFileChannel::~LogFileChannel() = default;

void LogFileChannel::openFile() {
    if (!file_)
        file_ = std::make_unique<Poco::LogFile>(path_);
}

void LogFileChannel::open() {
    std::lock_guard<std::mutex> lock(mutex_);
    openFile();
}

void LogFileChannel::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    file_.reset();
}

void LogFileChannel::rotate() {
    try {
        // The strategy closes the file, renames it and opens a new one at the path.
        file_.reset(archive_.archive(file_.release()));
        if (purge_)
            purge_->purge(path_);
    } catch (...) {
        file_ = std::make_unique<Poco::LogFile>(path_);
    }
}

void LogFileChannel::dropFailedLine(std::uint64_t size) {
    // The stream of a failed write stays failed and reports no size: the next line opens the
    // file afresh, so it is written once there is room again and the size is measured. Closing
    // the stream may still write what it held of the line, so the cut comes after it.
    file_.reset();
    Poco::File file(path_);
    bool longer = false;
    try {
        longer = file.getSize() > size;
        if (longer)
            file.setSize(size);
    } catch (...) {
        // A file that is gone or cannot be read holds no fragment of ours; one that cannot be
        // cut keeps it, to be ended before the next line.
        fragmentLeft_ = fragmentLeft_ || longer;
    }
}

void LogFileChannel::log(const Poco::Message& msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    openFile();
    std::uint64_t size = file_->size();
    if (rotation_ && !archiveText_.empty() && rotation_->mustRotate(size)) {
        rotate();
        size = file_->size();
    }
    try {
        if (fragmentLeft_) {
            file_->write("", true);
            fragmentLeft_ = false;
            size = file_->size();
        }
        file_->write(msg.getText(), true);
    } catch (...) {
        dropFailedLine(size);
        throw;
    }
}

void LogFileChannel::setProperty(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name == "path") {
        path_ = value;
    } else if (name == "rotation") {
        rotation_ = LogRotationRule::fromText(value);
        rotationText_ = value;
    } else if (name == "archive") {
        if (value != "timestamp")
            throw Poco::InvalidArgumentException("archive", value);
        archiveText_ = value;
    } else if (name == "purgeCount") {
        unsigned count = 0;
        if (!Poco::NumberParser::tryParseUnsigned(value, count) || count == 0)
            throw Poco::InvalidArgumentException("purgeCount", value);
        purge_.emplace(count);
        purgeCountText_ = value;
    } else {
        Poco::Channel::setProperty(name, value);
    }
}

std::string LogFileChannel::getProperty(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (name == "path")
        return path_;
    if (name == "rotation")
        return rotationText_;
    if (name == "archive")
        return archiveText_;
    if (name == "purgeCount")
        return purgeCountText_;
    return Poco::Channel::getProperty(name);
}

std::optional<LogRotationRule> LogFileChannel::rotationRule() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rotation_;
}

} // namespace zon
