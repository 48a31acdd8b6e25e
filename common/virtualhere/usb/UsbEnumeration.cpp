/*
 * Walks the machine's USB tree depth first and caches what it finds. enumerateHostControllers asks
 * the host backend for controller interfaces by index, opens each one and passes it to
 * enumerateHostController. That function checks the controller's driver key, properties and
 * controller information, then passes the root hub name to EnumerateHub. EnumerateHub opens the
 * hub and reads its port count. EnumerateHubPorts then reads each port's connection data, recurses
 * into EnumerateHub for hubs and hands other connected devices to cacheLocalUsbDevice. All name
 * queries go through nameAnswer, which converts the UTF-16 answer or writes the debug line chosen
 * for the kind of failure.
 */
#include "common/virtualhere/usb/UsbEnumeration.h"

#include "common/virtualhere/usb/LocalUsbDevice.h"
#include "common/virtualhere/usb/UsbDescriptors.h"
#include "common/virtualhere/usb/UsbDeviceProperties.h"
#include "common/virtualhere/usb/UsbText.h"
#include "platform/usb/Wmi.h"
#include "runtime/Log.h"

#include <new>

namespace zon {

namespace {

using platform::ControllerMember;
using platform::UsbIo;

// Hub names are cut to this many characters before the device namespace prefix is put in front of
// them.
constexpr std::size_t maxHubNameLength = 256;

// Asks the current logger whether debug level is on; some failure paths test it before writing
// their line.
bool debugEnabled() {
    return isDebugEnabled(getLogger());
}

// The lines of a name query's failures, by how it failed; null: no line.
struct NameQueryLines {
    const char* failed;
    const char* lengthInvalid;
    const char* noMemory;
    // Only GetDriverKeyName's table fills this in, so the other name queries write no line of
    // their own for UsbIo::DataFailed.
    const char* dataFailed;
};

// The name that a query answered, converted; none (after the failure's line) when it failed.
std::optional<std::string> nameAnswer(UsbIo result, const platform::Utf16Bytes& name,
                                      const NameQueryLines& lines) {
    const char* line = nullptr;
    // A result outside the five listed values leaves line null, so it also answers none without
    // writing a line.
    switch (result) {
    case UsbIo::Ok:
        // name.size() is passed as the byte count of the UTF-16 answer; wideToMultiByte stops at
        // the first NUL inside it.
        return wideToMultiByte(name.data(), name.size());
    case UsbIo::Failed:
        line = lines.failed;
        break;
    case UsbIo::LengthInvalid:
        line = lines.lengthInvalid;
        break;
    case UsbIo::NoMemory:
        line = lines.noMemory;
        break;
    case UsbIo::DataFailed:
        line = lines.dataFailed;
        break;
    }
    if (line != nullptr)
        logDebug(line);
    return std::nullopt;
}

// The controller's driver key name, which enumerateHostController turns into device properties; on
// failure the kind's line is followed by a general one.
std::optional<std::string> getHCDDriverKeyName(platform::UsbHost& host,
                                               const platform::UsbHandle& controller) {
    platform::Utf16Bytes raw;
    const UsbIo result = host.hcdDriverKeyName(controller, raw);
    std::optional<std::string> name =
        nameAnswer(result, raw,
                   {"getHCDDriverKeyName (DeviceIoControl) failed",
                    "getHCDDriverKeyName (driverKeyName invalid), failed",
                    "getHCDDriverKeyName (GlobalAlloc) failed", nullptr});
    if (!name)
        logDebug("getHCDDriverKeyName failed");
    return name;
}

// Only success matters to the caller; the information read into info is discarded. NoMemory and
// the other failures get different first lines, then a common second line.
bool getHostControllerInfo(platform::UsbHost& host, const platform::UsbHandle& controller) {
    platform::HostControllerInfo info;
    const UsbIo result = host.hostControllerInfo(controller, info);
    if (result == UsbIo::Ok)
        return true;
    logDebug(result == UsbIo::NoMemory ? "GlobalAlloc failed"
                                       : "getHostControllerInfo (DeviceIoControl) failed");
    logDebug("getHostControllerInfo failed");
    return false;
}

// The root hub's name, which enumerateHostController hands to EnumerateHub; on failure the kind's
// line is followed by a general one.
std::optional<std::string> getRootHubName(platform::UsbHost& host,
                                          const platform::UsbHandle& controller) {
    platform::Utf16Bytes raw;
    const UsbIo result = host.rootHubName(controller, raw);
    std::optional<std::string> name = nameAnswer(result, raw,
                                                 {"getRootHubName (DeviceIoControl) failed",
                                                  "getRootHubName (DeviceIoControl) failed",
                                                  "getRootHubName (GlobalAlloc) failed", nullptr});
    if (!name)
        logDebug("getRootHubName failed");
    return name;
}

// The properties of the device on a port, found by its driver key name.
std::optional<DeviceProperties> GetDriverKeyName(platform::UsbHost& host,
                                                 const platform::UsbHandle& hub, int port) {
    platform::Utf16Bytes raw;
    const UsbIo result = host.connectionDriverKeyName(hub, port, raw);
    const std::optional<std::string> name = nameAnswer(
        result, raw,
        {"GetDriverKeyName (DeviceIoControl) failed",
         "GetDriverKeyName (DeviceIoControl) failed, result bytes invalid",
         "GetDriverKeyName (GlobalAlloc) failed", "GetDriverKeyName (DeviceIoControl) failed"});
    // With no name there are no properties, so EnumerateHubPorts caches no device for this port; a
    // hub on the port is still walked.
    if (!name)
        return std::nullopt;
    return driverNameToDeviceProperties(host, *name);
}

// The name of the hub attached to a port; a failure writes only the kind's line, and the caller
// then skips that hub.
std::optional<std::string> getExternalHubName(platform::UsbHost& host,
                                              const platform::UsbHandle& hub, int port) {
    platform::Utf16Bytes raw;
    const UsbIo result = host.connectionName(hub, port, raw);
    return nameAnswer(result, raw,
                      {"getExternalHubName (DeviceIoControl) failed",
                       "getExternalHubName (DeviceIoControl) failed, extHubName invalid",
                       "getExternalHubName (GlobalAlloc) failed", nullptr});
}

// Copies the fields shared with the legacy answer through the UsbPortConnection base, then derives
// speed from lowSpeed: true gives low speed and false gives full speed, so a legacy answer reports
// no other speed.
platform::UsbConnectionInfo fromLegacy(const platform::UsbConnectionInfoLegacy& legacy) {
    platform::UsbConnectionInfo info;
    static_cast<platform::UsbPortConnection&>(info) = legacy;
    info.speed = legacy.lowSpeed ? platform::UsbLowSpeed : platform::UsbFullSpeed;
    return info;
}

} // namespace

bool enumerateHostControllers() {
    const std::shared_ptr<platform::UsbHost> host = platform::usbHost();
    // Every device is named through the PnP records: one reading of them serves the walk.
    const platform::PnpRecordsSnapshot records;
    bool allWalked = true;
    // Indexes run from 0 until the backend reports no more items. Each SetupAPI failure also ends
    // the loop but returns allWalked unchanged, so the result covers only controllers already
    // opened.
    for (int index = 0;; ++index) {
        std::string interfacePath;
        switch (host->hostControllerInterface(index, interfacePath)) {
        case ControllerMember::Ok:
            break;
        case ControllerMember::NoMoreItems:
            return allWalked;
        case ControllerMember::InterfaceFailed:
            logDebug("SetupDiEnumDeviceInterfaces failed");
            return allWalked;
        case ControllerMember::NoMemory:
            logDebug("GlobalAlloc failed");
            return allWalked;
        case ControllerMember::DetailFailed:
            logDebug("SetupDiGetDeviceInterfaceDetail failed");
            return allWalked;
        }
        const std::unique_ptr<platform::UsbHandle> controller = host->openDevice(interfacePath);
        // A controller that cannot be opened is skipped without clearing allWalked.
        if (!controller)
            continue;
        // A controller that cannot be walked must not hide the devices of the others.
        if (!enumerateHostController(*host, *controller)) {
            if (debugEnabled())
                logDebug("enumerateHostController failed");
            allWalked = false;
        }
    }
}

bool enumerateHostController(platform::UsbHost& host, const platform::UsbHandle& controller) {
    const std::optional<std::string> driverKeyName = getHCDDriverKeyName(host, controller);
    if (!driverKeyName)
        return false;
    const std::optional<DeviceProperties> properties =
        driverNameToDeviceProperties(host, *driverKeyName);
    if (!properties) {
        logDebug("DevPropss invalid");
        return false;
    }
    // A controller whose properties lack a device description is refused before its hub is read.
    if (!properties->deviceDesc) {
        logDebug("DevPropss->DeviceDesc invalid");
        return false;
    }
    if (!getHostControllerInfo(host, controller))
        return false;
    const std::optional<std::string> rootHubName = getRootHubName(host, controller);
    if (!rootHubName)
        return false;
    // Failures inside the hub walk are only logged; the controller counts as walked once its root
    // hub name is known.
    EnumerateHub(host, *rootHubName);
    return true;
}

void EnumerateHub(platform::UsbHost& host, const std::string& hubName) {
    // A 300-character name keeps its first 256 characters; the prefix is added in front, so the
    // opened path can be longer than 256.
    const std::string deviceName =
        platform::deviceNamespacePrefix + hubName.substr(0, maxHubNameLength);
    const std::unique_ptr<platform::UsbHandle> hub = host.openDevice(deviceName);
    if (!hub) {
        logDebug("EnumerateHub (hHubDevice == INVALID_HANDLE_VALUE) failed");
        return;
    }
    int portCount = 0;
    // portCount is used only on Ok; every result other than Ok and NoMemory gets the
    // DeviceIoControl line.
    switch (host.hubPortCount(*hub, portCount)) {
    case UsbIo::Ok:
        EnumerateHubPorts(host, *hub, portCount);
        break;
    case UsbIo::NoMemory:
        logDebug("EnumerateHub (GlobalAlloc) failed");
        break;
    default:
        logDebug("EnumerateHub (DeviceIoControl) failed");
        break;
    }
}

void EnumerateHubPorts(platform::UsbHost& host, const platform::UsbHandle& hub, int portCount) {
    // Ports are numbered 1 to portCount inclusive; a count of 0 or less walks no port.
    for (int port = 1; port <= portCount; ++port) {
        platform::UsbConnectionInfo connection;
        // The extended query is tried first. NoMemory ends the walk of all remaining ports, while
        // any other failure falls back to the legacy query, whose own failure skips only this
        // port.
        UsbIo result = host.connectionInformationEx(hub, port, connection);
        if (result == UsbIo::NoMemory) {
            logDebug("EnumerateHubPorts (GlobalAlloc) failed");
            return;
        }
        if (result != UsbIo::Ok) {
            platform::UsbConnectionInfoLegacy legacy;
            result = host.connectionInformation(hub, port, legacy);
            if (result != UsbIo::Ok) {
                if (debugEnabled())
                    logDebug(result == UsbIo::NoMemory
                                 ? "EnumerateHubPorts (GlobalAlloc) failed"
                                 : "EnumerateHubPorts (DeviceIoControl) failed");
                continue;
            }
            connection = fromLegacy(legacy);
        }

        // The data of this port stays until a hub on it has been walked.
        std::optional<DeviceProperties> properties;
        // Properties are looked up for every status except NoDeviceConnected, but caching below
        // still requires DeviceConnected.
        if (connection.connectionStatus != platform::NoDeviceConnected)
            properties = GetDriverKeyName(host, hub, port);

        const bool connected = connection.connectionStatus == platform::DeviceConnected;
        const platform::UsbDeviceDescriptor& device = connection.descriptor;
        std::optional<DescriptorBytes> config;
        std::optional<StringDescriptorList> strings;
        // Only a connected device has its configuration descriptor at index 0 read.
        if (connected)
            config = GetConfigDescriptor(host, hub, port, 0);
        // Strings are read only with a configuration and either a non-zero manufacturer, product
        // or serial index or string references in the configuration. With all three indexes 0 and
        // no references, strings stays none.
        if (config && (device.manufacturerIndex != 0 || device.productIndex != 0 ||
                       device.serialNumberIndex != 0 || AreThereStringDescriptors(*config)))
            strings = GetAllStringDescriptors(host, hub, port, device, *config);

        // A hub is walked recursively under its own name and is never cached, so recursion depth
        // follows the chain of hubs.
        if (connection.deviceIsHub) {
            if (const std::optional<std::string> name = getExternalHubName(host, hub, port))
                EnumerateHub(host, *name);
        } else if (connected && properties) {
            // Only allocation failure is caught here; it abandons this hub's remaining ports, and
            // exceptions of other types pass to the caller.
            try {
                cacheLocalUsbDevice(connection, *properties, strings);
            } catch (const std::bad_alloc&) {
                if (debugEnabled())
                    logDebug("EnumerateHubPorts (GlobalAlloc) failed");
                return;
            }
        }
    }
}

} // namespace zon
