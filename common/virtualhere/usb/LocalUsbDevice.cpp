/*
 * Builds the localUsbCache entry for a device found by the local enumeration. The manufacturer and
 * product texts come from the string descriptors in the device's first language, and the WMI name
 * is always asked for as well. When both texts exist they name the device; otherwise the WMI name
 * (or its fallback text) does. The details are traced when tracing is on, and the entry with its
 * class and subclass goes to localUsbCache.add.
 */
#include "common/virtualhere/usb/LocalUsbDevice.h"

#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "common/virtualhere/usb/DeviceNaming.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"

#include <memory>

namespace zon {

namespace {

// A string descriptor of the device's first language, when the list holds it with some text.
std::optional<std::string> deviceText(const std::optional<StringDescriptorList>& strings,
                                      int index) {
    // Index 0 means the device names no string; without a list there is no language to read in.
    if (!strings || strings->empty() || index == 0)
        return std::nullopt;
    // The list's first node is the language list, as GetAllStringDescriptors builds it.
    const std::vector<int> languages = languageIds(strings->front());
    if (languages.empty())
        return std::nullopt;
    const std::optional<std::string> text =
        stringDescriptorText(*strings, index, languages.front());
    // An empty text counts as absent, so an empty manufacturer never yields a name with a leading
    // blank.
    if (!text || text->empty())
        return std::nullopt;
    return *text;
}

} // namespace

void cacheLocalUsbDevice(const platform::UsbConnectionInfo& connection,
                         const DeviceProperties& properties,
                         const std::optional<StringDescriptorList>& strings) {
    const platform::UsbDeviceDescriptor& device = connection.descriptor;
    const bool trace = isTraceEnabled(getLogger());
    // Found by their indexes, so a serial number never takes the place of either.
    const std::optional<std::string> manufacturer = deviceText(strings, device.manufacturerIndex);
    const std::optional<std::string> product = deviceText(strings, device.productIndex);
    const bool named = manufacturer && product;

    if (trace)
        logTrace(std::string(53, '-'));
    // WMI is queried even when the descriptor texts will name the device; its answer is the name
    // only when they don't.
    const std::string wmiName = wmiDeviceName(device.vendorId, device.productId);
    const std::string service = properties.service.value_or("");
    std::string compositeName = wmiName;
    if (service == "usbccgp" && named)
        compositeName =
            product->rfind(*manufacturer, 0) == 0 ? *product : *manufacturer + ", " + *product;
    if (trace) {
        logTrace("Name (com):       " + wmiName);
        logTrace("Name (setupapi):  " + properties.deviceDesc.value_or(""));
        logTrace("Name (calc):      " + compositeName);
        logTrace("Vendor:   " + toHexString(device.vendorId));
        logTrace("Product:  " + toHexString(device.productId));
        logTrace("Class:    " + toHexString(device.deviceClass));
        logTrace("Subclass: " + toHexString(device.deviceSubClass));
        logTrace("Service: '" + service + "'");
        if (service == "vhsd_USB")
            logTrace("vhsd_USB service found");
    }

    std::string name = compositeName;
    if (named) {
        // One string for both (one index, or the same text) names the device once.
        const bool oneText =
            device.manufacturerIndex == device.productIndex || *manufacturer == *product;
        // Manufacturer "ABC" and product "Cam" under different indexes give "ABC Cam"; both under
        // index 2 give "Cam".
        name = oneText ? *product : *manufacturer + " " + *product;
        if (trace)
            logTrace("Setting product name to " + name);
    }
    if (trace && strings) {
        // The counter advances only for logged strings, so the numbers stay consecutive when some
        // texts are empty.
        int line = 0;
        for (const auto& node : *strings) {
            const std::optional<std::string> text = stringDescriptorText(node);
            if (text && !text->empty())
                logTrace("String " + std::to_string(++line) + " " + *text);
        }
    }

    // The ids from the device descriptor are the entry's key in the cache.
    auto entry = std::make_unique<VHUsbEntry>(device.vendorId, device.productId, name);
    entry->setDeviceClass(device.deviceClass, device.deviceSubClass);
    localUsbCache.add(entry); // a refused entry is destroyed with `entry`
}

} // namespace zon
