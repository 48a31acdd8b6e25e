// Log topics: 64-bit topic masks, their names, and the three forms of topic lines.
// Both enable masks stay zero in this program, so topic lines keep their own level, unprefixed.
#pragma once

#include <cstdint>
#include <string>

namespace zon {

using TopicMask = std::uint64_t;

namespace topic {
constexpr TopicMask BROKER = 0x1;
constexpr TopicMask COPY = 0x2;
constexpr TopicMask PASTE = 0x4;
constexpr TopicMask VH = 0x8;
constexpr TopicMask LOSSLESS = 0x10;
constexpr TopicMask QOS = 0x20;
constexpr TopicMask DECODER = 0x40;
constexpr TopicMask KISOK = 0x80;
constexpr TopicMask AUTH = 0x100000000ULL;
constexpr TopicMask CONF = 0x200000000ULL;
constexpr TopicMask KB = 0x400000000ULL;
constexpr TopicMask SMGNT = 0x1000000000ULL;
constexpr TopicMask SSL = 0x2000000000ULL;
constexpr TopicMask NET = 0x800000000ULL;
constexpr TopicMask OTHER = 0x20000000000ULL;
constexpr TopicMask QTGUI = 0x40000000000ULL;
constexpr TopicMask JS = 0x80000000000ULL;
} // namespace topic

struct LogTopic {
    TopicMask mask;
    const char* name;
};

// The 17 topics in their storage order, then an end row {0, ""}.
extern const LogTopic logTopicTable[18];

// Enable masks; zero for the whole run.
extern TopicMask traceTopicMask;
extern TopicMask debugTopicMask;

// Names of the topics in `mask` and in the chosen enable mask, joined by "," in table order.
std::string logTopicNames(TopicMask mask, bool useTraceMask);

// Debug-style line: promoted to information with its topic names when enabled, else a debug line
// written only through a logger at debug level or finer.
void topicDebug(TopicMask mask, const std::string& text);
// Trace-style line: promoted when a trace topic is enabled, else a trace line through a logger
// at trace level.
void topicTrace(TopicMask mask, const std::string& text);
// Fixed-level lines: always written at their own level, prefixed when enabled.
void topicWarning(TopicMask mask, const std::string& text);
void topicError(TopicMask mask, const std::string& text);
void topicCritical(TopicMask mask, const std::string& text);

} // namespace zon
