#include "app/daemon/DaemonReplies.h"

#include "app/daemon/DaemonDevices.h"
#include "app/daemon/DaemonState.h"
#include "app/daemon/StatusRecords.h"
#include "app/link/LinkFrame.h"
#include "common/virtualhere/VHSupportState.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/ZonMessage.h"

namespace zon {

namespace {

Poco::Int64 flag(bool value) {
    return value ? 1 : 0;
}

} // namespace

std::string buildReply() {
    ZonMessage reply(static_cast<int>(ZonMessageType::VH_DEVICE_LIST));
    addDeviceList(reply);
    const std::optional<StatusRecord> record = popStatusRecord(true);
    reply.setInt64(msgkey::kVHErrCode, record ? record->code : 0);
    reply.setInt64(msgkey::kVHErrType, record ? record->type : StatusSilent);
    reply.setString(msgkey::kVHErrMsg, record ? record->text : std::string());
    return reply.toString();
}

std::string statusReply(const DaemonEnvironment& environment) {
    ZonMessage reply(static_cast<int>(ZonMessageType::VH_DEVICE_LIST));
    addDeviceList(reply);
    reply.setInt64(msgkey::kVHErrCode, 0);
    reply.setString(msgkey::kVHErrMsg, std::string());
    reply.setString(msgkey::kVHSvrName, environment.vhServerName());
    reply.setInt64(msgkey::kVHSvrRunning, flag(environment.isVHServerRunning()));
    reply.setInt64(msgkey::kVHClntConnected, flag(vhClntConnected));
    reply.setString(msgkey::kMorvikVersion, requiredMorvikVersion());
    const int state = environment.vhState();
    reply.setInt64(msgkey::kVHSvrService, flag(state == VHSupport::VHStateServiceStopped ||
                                               state == VHSupport::VHStateServiceRunning));
    const std::string text = reply.toString();
    topicDebug(topic::VH, "    reply: " + text);
    return text;
}

} // namespace zon
