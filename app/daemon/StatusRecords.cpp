/*
 * Keeps the daemon's status queue. Each record takes its table text when given none, is logged by
 * its type and is appended. Readers peek at the head or take it, but a fatal head is never
 * removed. The text bound scans only the records that can still go out.
 */
#include "app/daemon/StatusRecords.h"

#include "runtime/JsonTextSize.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"

#include <algorithm>

namespace zon {

std::list<StatusRecord> statusQueue;

void addStatusRecord(std::int32_t type, std::int32_t code, std::string text) {
    // A code outside the table has no text to offer.
    if (text.empty() && code >= 0 && code < vhErrorTextCount)
        text = vhErrorTexts[code];

    switch (type) {
    case StatusInformation:
        topicDebug(topic::VH, "   " + text);
        break;
    case StatusError:
        topicError(topic::VH, "Error: " + text);
        break;
    case StatusFatal:
        logFatal("Fatal: " + text);
        break;
    // A silent record, or a record of any other type, is queued without a log line.
    default:
        break;
    }
    statusQueue.push_back(StatusRecord{code, type, std::move(text)});
}

void addParameterMissingRecord(const std::string& subject) {
    addStatusRecord(StatusError, VHErrorParameterMissing, subject + " parameter missing");
}

std::optional<StatusRecord> popStatusRecord(bool remove) {
    if (statusQueue.empty())
        return std::nullopt;
    // A fatal head is handed back as a copy and stays queued, so every later reply repeats it.
    if (!remove || statusQueue.front().type == StatusFatal)
        return statusQueue.front();
    StatusRecord record = std::move(statusQueue.front());
    statusQueue.pop_front();
    return record;
}

std::size_t queuedRecordTextBound() {
    std::size_t bound = 0;
    for (const StatusRecord& record : statusQueue) {
        bound = std::max(bound, jsonTextSizeBound(record.text));
        if (record.type == StatusFatal)
            break;
    }
    return bound;
}

} // namespace zon
