/*
 * Builds the daemon thread's two reply texts and bounds their size. Both replies start as a
 * VH_DEVICE_LIST message that holds the current device list. buildReply then takes one status
 * record from the queue, and statusReply adds the server's name and state from the environment.
 * replyOverheadBound builds the same keys around an empty list to measure how many bytes each
 * reply adds beyond the list's own text.
 */
#include "app/daemon/DaemonReplies.h"

#include "app/daemon/DaemonDevices.h"
#include "app/daemon/DaemonState.h"
#include "app/daemon/StatusRecords.h"
#include "app/link/LinkFrame.h"
#include "common/virtualhere/VHSupportState.h"
#include "runtime/JsonTextSize.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/ZonMessage.h"

#include <Poco/JSON/Array.h>

#include <algorithm>
#include <limits>

namespace zon {

namespace {

Poco::Int64 flag(bool value) {
    return value ? 1 : 0;
}

void setRecord(ZonMessage& reply, Poco::Int64 code, Poco::Int64 type, std::string text) {
    reply.setInt64(msgkey::kVHErrCode, code);
    reply.setInt64(msgkey::kVHErrType, type);
    reply.setString(msgkey::kVHErrMsg, std::move(text));
}

// Writes the code 0 and an empty message in the record's keys beside the server fields. The
// service flag is 1 only for the service's stopped and running states.
void setStatus(ZonMessage& reply, std::string serverName, bool serverRunning, int vhState) {
    reply.setInt64(msgkey::kVHErrCode, 0);
    reply.setString(msgkey::kVHErrMsg, std::string());
    reply.setString(msgkey::kVHSvrName, std::move(serverName));
    reply.setInt64(msgkey::kVHSvrRunning, flag(serverRunning));
    reply.setInt64(msgkey::kVHClntConnected, flag(vhClntConnected));
    reply.setString(msgkey::kMorvikVersion, requiredMorvikVersion());
    reply.setInt64(msgkey::kVHSvrService, flag(vhState == VHSupport::VHStateServiceStopped ||
                                               vhState == VHSupport::VHStateServiceRunning));
}

// The text of a reply whose device list is empty.
std::size_t textSizeWithoutDevices(ZonMessage& reply) {
    // The empty array makes the measured text count the list as just the two characters "[]".
    reply.setArray(msgkey::kVHDevList, new Poco::JSON::Array);
    return reply.toString().size();
}

} // namespace

std::string buildReply() {
    ZonMessage reply(static_cast<int>(ZonMessageType::VH_DEVICE_LIST));
    addDeviceList(reply);
    // With true, a fatal record is reported but left queued, as the header says, so later replies
    // carry it again.
    std::optional<StatusRecord> record = popStatusRecord(true);
    if (record)
        setRecord(reply, record->code, record->type, std::move(record->text));
    else
        setRecord(reply, 0, StatusSilent, std::string());
    return reply.toString();
}

std::string statusReply(const DaemonEnvironment& environment) {
    ZonMessage reply(static_cast<int>(ZonMessageType::VH_DEVICE_LIST));
    addDeviceList(reply);
    std::string serverName = environment.vhServerName();
    const bool serverRunning = environment.isVHServerRunning();
    setStatus(reply, std::move(serverName), serverRunning, environment.vhState());
    const std::string text = reply.toString();
    topicDebug(topic::VH, "    reply: " + text);
    return text;
}

std::size_t replyOverheadBound(const DaemonEnvironment& environment, std::size_t recordTextBound) {
    // The records queued already go out first, with whatever list stands then.
    recordTextBound = std::max(recordTextBound, queuedRecordTextBound());

    // The most negative 32-bit value has the longest decimal text, 11 characters for -2147483648,
    // so no 32-bit code or type can write wider.
    constexpr Poco::Int64 widest = std::numeric_limits<std::int32_t>::min();
    ZonMessage ordinary(static_cast<int>(ZonMessageType::VH_DEVICE_LIST));
    setRecord(ordinary, widest, widest, std::string());
    const std::size_t emptyText = jsonTextSizeBound(std::string());
    // Swaps the empty message's share for the record bound, which includes the quotes. For
    // example, a 120-byte text, an empty message of 2 bytes and a bound of 40 give 158.
    const std::size_t ordinarySize = textSizeWithoutDevices(ordinary) - emptyText + recordTextBound;

    // The server's name as it is; the status reply's flags are one digit either way.
    ZonMessage status(static_cast<int>(ZonMessageType::VH_DEVICE_LIST));
    setStatus(status, environment.vhServerName(), true, VHSupport::VHStateServiceRunning);
    const std::size_t statusSize = textSizeWithoutDevices(status);

    // Both sizes count the "[]" of the empty list. Taking those two bytes off leaves only what the
    // reply adds around the list's own text, brackets included.
    const std::size_t emptyList = 2;
    return std::max(ordinarySize, statusSize) - emptyList;
}

} // namespace zon
