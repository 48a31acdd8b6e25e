/*
 * Holds the topic table and the two enable masks and turns topic lines into level calls. An
 * enabled topic prefixes the line with its names. It also raises a debug line, or a trace line
 * enabled in the trace mask, to information.
 */
#include "runtime/LogTopics.h"

#include "runtime/Log.h"

namespace zon {

const LogTopic logTopicTable[18] = {
    {topic::BROKER, "BROKER"},
    {topic::COPY, "COPY"},
    {topic::PASTE, "PASTE"},
    {topic::VH, "VH"},
    {topic::LOSSLESS, "LOSSLESS"},
    {topic::QOS, "QOS"},
    {topic::DECODER, "DECODER"},
    {topic::KISOK, "KISOK"},
    {topic::AUTH, "AUTH"},
    {topic::CONF, "CONF"},
    {topic::KB, "KB"},
    {topic::SMGNT, "SMGNT"},
    {topic::SSL, "SSL"},
    {topic::NET, "NET"},
    {topic::OTHER, "OTHER"},
    {topic::QTGUI, "QTGUI"},
    {topic::JS, "JS"},
    {0, ""},
};

TopicMask traceTopicMask = 0;
TopicMask debugTopicMask = 0;

std::string logTopicNames(TopicMask mask, bool useTraceMask) {
    // With the debug mask set to AUTH, a line of COPY|AUTH is named "AUTH"; with both masks zero
    // the result is empty.
    const TopicMask selected = mask & (useTraceMask ? traceTopicMask : debugTopicMask);
    std::string result;
    for (const LogTopic* row = logTopicTable; row->mask != 0; ++row) {
        if ((row->mask & selected) == 0)
            continue;
        if (!result.empty())
            result += ",";
        result += row->name;
    }
    return result;
}

namespace {

bool promoted(TopicMask mask) {
    return ((traceTopicMask | debugTopicMask) & mask) != 0;
}

std::string prefixed(TopicMask mask, const std::string& text) {
    // The trace mask names the topics when it holds one of the line's topics, else the debug mask
    // does.
    return logTopicNames(mask, (traceTopicMask & mask) != 0) + ":" + text;
}

void fixedLevel(void (*write)(std::string), TopicMask mask, const std::string& text) {
    write(promoted(mask) ? prefixed(mask, text) : text);
}

} // namespace

void topicDebug(TopicMask mask, const std::string& text) {
    // A promoted line is written at information even without a logger, so it then reaches the
    // console.
    if (promoted(mask))
        logInfo(prefixed(mask, text));
    else if (isDebugEnabled(getLogger()))
        logDebug(text);
}

void topicTrace(TopicMask mask, const std::string& text) {
    // A topic enabled only in the debug mask is not promoted here.
    if ((traceTopicMask & mask) != 0)
        logInfo(logTopicNames(mask, true) + ":" + text);
    else if (isTraceEnabled(getLogger()))
        logTrace(text);
}

void topicWarning(TopicMask mask, const std::string& text) {
    fixedLevel(&logWarning, mask, text);
}
void topicError(TopicMask mask, const std::string& text) {
    fixedLevel(&logError, mask, text);
}
void topicCritical(TopicMask mask, const std::string& text) {
    fixedLevel(&logCritical, mask, text);
}

} // namespace zon
