// Status records: what the daemon has to tell the product's client. Every reply on the local link
// carries the oldest queued record; a fatal record stays at the head for good.
#pragma once

#include "common/virtualhere/VHErrorTexts.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>

namespace zon {

// Record types (3 is not used).
enum StatusRecordType : std::int32_t {
    StatusSilent = 0,
    StatusInformation = 1,
    StatusError = 2,
    StatusFatal = 4,
};

struct StatusRecord {
    std::int32_t code = 0; // index into vhErrorTexts; 0 for plain information
    std::int32_t type = StatusSilent;
    std::string text;
};

// The process-wide queue, oldest first. No lock: the main thread pushes only before the daemon
// thread starts, and from then on only the daemon thread pushes and takes.
extern std::list<StatusRecord> statusQueue;

// Logs the record by its type and appends it. An empty text takes the table's text for `code`
// (0 to 24).
void addStatusRecord(std::int32_t type, std::int32_t code, std::string text);

// The error record of a request that lacks a required value: "<subject> parameter missing",
// under the code of "Parameter missing".
void addParameterMissingRecord(const std::string& subject);

// The oldest record, or none when the queue is empty. With `remove` a record is taken out of the
// queue, except a fatal one, which stays queued; without it the record is only looked at.
std::optional<StatusRecord> popStatusRecord(bool remove);

// The most bytes that the text of a queued record that is still to go out takes in a reply
// (jsonTextSizeBound): the records up to the first fatal one, which stays at the head once it
// gets there, so that none behind it goes out; 0 for an empty queue.
std::size_t queuedRecordTextBound();

} // namespace zon
