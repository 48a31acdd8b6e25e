/*
 * Serves the daemon thread's device list. addDeviceList writes the list that VHGlobalUsbEntryList
 * builds into a message as a JSON array, and keeps its text in lastDeviceListText so that the
 * debug line appears only when the list changes. The other three functions test, look up or unlink
 * entries of vhDeviceList by address.
 */
#include "app/daemon/DaemonDevices.h"

#include "app/daemon/DaemonState.h"
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/ZonMessage.h"

#include <Poco/JSON/Array.h>

#include <sstream>

namespace zon {

void addDeviceList(ZonMessage& message) {
    Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
    VHGlobalUsbEntryList::toJsonArray(*list, false);
    std::ostringstream text;
    list->stringify(text);
    // An unchanged list that is asked for again and again adds no log lines.
    if (text.str() != lastDeviceListText) {
        lastDeviceListText = text.str();
        topicDebug(topic::VH, "Sending new device list: " + lastDeviceListText);
    }
    message.setArray(msgkey::kVHDevList, list);
}

bool hasDevice(const std::string& address) {
    return vhDeviceList.findByAddress(address) != nullptr;
}

VHUsbEntry* findDevice(const std::string& address) {
    return vhDeviceList.findByAddress(address);
}

std::unique_ptr<VHUsbEntry> removeDevice(const std::string& address) {
    return vhDeviceList.removeByAddress(address);
}

} // namespace zon
