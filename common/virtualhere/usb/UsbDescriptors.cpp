/*
 * Reads configuration and string descriptors of the device on a hub port and checks their shape
 * before use. GetConfigDescriptor reads the 9-byte header for the total length and then the whole
 * configuration. GetAllStringDescriptors reads the language list first, then every string in every
 * language for each index that the device descriptor and a walk of the configuration name.
 * GetStringDescriptors skips indexes already held. The list's first node is the language list, and
 * the indexed text lookup skips it.
 */
#include "common/virtualhere/usb/UsbDescriptors.h"

#include "common/virtualhere/usb/UsbText.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"

#include <algorithm>

namespace zon {

namespace {

using platform::UsbIo;

// Descriptor type and class codes as the USB specification defines them.
constexpr std::uint8_t interfaceDescriptorType = 4;
constexpr std::uint8_t otherSpeedConfigurationType = 7;
constexpr std::uint8_t interfaceAssociationType = 0x0B;
constexpr std::uint8_t videoInterfaceClass = 0x0E;
constexpr int lastVideoStringIndex = 31;

std::size_t totalLength(const DescriptorBytes& bytes) {
    // wTotalLength is little-endian in bytes 2 and 3: 0x22 0x00 gives 34. Fewer than four bytes
    // give 0, so a walk visits nothing.
    return bytes.size() >= 4 ? static_cast<std::size_t>(bytes[2] | bytes[3] << 8) : 0;
}

// Calls `visit` with the offset of each descriptor of a configuration while at least 3 bytes
// remain and the descriptor ends within the total length and the bytes at hand; stops at a
// descriptor shorter than 2 bytes or when `visit` answers false.
template <typename Visit> void walkDescriptors(const DescriptorBytes& config, Visit visit) {
    // Taking the smaller bound means a header that claims more than was read cannot move a read
    // past the vector.
    const std::size_t end = std::min(totalLength(config), config.size());
    for (std::size_t at = 0; at + 2 < end && at + config[at] <= end; at += config[at]) {
        // A zero length would keep `at` in place forever; this check ends the walk first.
        if (config[at] < 2 || !visit(at))
            return;
    }
}

} // namespace

std::optional<DescriptorBytes>
GetConfigDescriptor(platform::UsbHost& host, const platform::UsbHandle& hub, int port, int index) {
    platform::DescriptorRequest request;
    // GET_DESCRIPTOR puts the type in wValue's high byte and the index in its low byte.
    request.value = static_cast<std::uint16_t>(platform::configurationDescriptorType << 8 | index);
    // The first `length` bytes; none after the failure's line.
    auto read = [&](std::size_t length, const char* failed) -> std::optional<DescriptorBytes> {
        request.length = static_cast<std::uint16_t>(length);
        DescriptorBytes bytes;
        const UsbIo result = host.descriptorFromConnection(hub, port, request, bytes);
        if (result == UsbIo::Ok)
            return bytes;
        // A NoMemory result gets its own line; any other failure logs the caller's text.
        logDebug(result == UsbIo::NoMemory ? "GetConfigDescriptor (GlobalAlloc) failed" : failed);
        return std::nullopt;
    };
    const std::optional<DescriptorBytes> head =
        read(9, "GetConfigDescriptor (DeviceIoControl) failed");
    if (!head)
        return std::nullopt;
    // A short first answer has no header from which to take the total.
    if (head->size() != 9) {
        logDebug("GetConfigDescriptor (DeviceIoControl) failed, bytes invalid");
        return std::nullopt;
    }
    const std::size_t total = totalLength(*head);
    // A total below 9 cannot hold even the configuration header.
    if (total < 9) {
        logDebug("GetConfigDescriptor (DeviceIoControl) failed, length invalid");
        return std::nullopt;
    }
    std::optional<DescriptorBytes> whole =
        read(total, "GetConfigDescriptor (DeviceIoControl, 2) failed");
    // The second answer must be exactly `total` bytes and repeat the same total; a truncated or
    // changed answer is dropped, so nothing is returned.
    if (whole && (whole->size() != total || totalLength(*whole) != total)) {
        logDebug("GetConfigDescriptor (DeviceIoControl, 2) failed, lemgth invalid");
        whole.reset();
    }
    return whole;
}

std::optional<StringDescriptorNode> GetStringDescriptor(platform::UsbHost& host,
                                                        const platform::UsbHandle& hub, int port,
                                                        int index, int languageId) {
    platform::DescriptorRequest request;
    request.value = static_cast<std::uint16_t>(platform::stringDescriptorType << 8 | index);
    // wIndex carries the language of a string request.
    request.index = static_cast<std::uint16_t>(languageId);
    // bLength is one byte, so 255 bytes holds any string descriptor.
    request.length = 255;
    StringDescriptorNode node;
    const UsbIo result = host.descriptorFromConnection(hub, port, request, node.descriptor);
    if (result == UsbIo::NoMemory) {
        logDebug("GetStringDescriptor (GlobalAlloc) failed");
        return std::nullopt;
    }
    if (result != UsbIo::Ok)
        return std::nullopt;
    const DescriptorBytes& bytes = node.descriptor;
    // bLength must equal the bytes received: a 10-byte answer with bLength 10 passes, while the
    // same answer cut to 8 bytes fails.
    if (bytes.size() < 2 || bytes[0] != bytes.size()) {
        // The answer's byte count, as the I/O control gives it: the request's head included.
        logDebug("GetStringDescriptor (DeviceIoControl) failed, return value invalid " +
                 std::to_string(bytes.size() + platform::descriptorRequestHeaderSize));
        return std::nullopt;
    }
    if (bytes[1] != platform::stringDescriptorType) {
        logDebug("GetStringDescriptor (DeviceIoControl) failed, wrong descriptor type " +
                 toHexString(bytes[1]));
        return std::nullopt;
    }
    // UTF-16 text after the 2-byte head needs an even length.
    if (bytes[0] % 2 != 0) {
        logDebug("GetStringDescriptor (DeviceIoControl) failed, result not aligned");
        return std::nullopt;
    }
    // The index and language are set only on success, so a failed read leaves no partial node.
    node.descriptorIndex = index;
    node.languageId = languageId;
    return node;
}

std::uint32_t GetStringDescriptors(platform::UsbHost& host, const platform::UsbHandle& hub,
                                   int port, int index, const std::vector<int>& languageIds,
                                   StringDescriptorList& list) {
    // An index already held answers 0 without a read, so a string named by both the configuration
    // and an interface is read once and the video loop is not stopped.
    for (const auto& node : list)
        if (node.descriptorIndex == index)
            return 0;
    for (const int language : languageIds) {
        std::optional<StringDescriptorNode> node =
            GetStringDescriptor(host, hub, port, index, language);
        // Languages read before the failure stay in the list.
        if (!node)
            return stringDescriptorsFailed;
        list.push_back(std::move(*node));
    }
    return 0;
}

std::optional<StringDescriptorList>
GetAllStringDescriptors(platform::UsbHost& host, const platform::UsbHandle& hub, int port,
                        const platform::UsbDeviceDescriptor& device,
                        const DescriptorBytes& config) {
    // Index 0 in language 0 is the language list.
    std::optional<StringDescriptorNode> languages = GetStringDescriptor(host, hub, port, 0, 0);
    if (!languages)
        return std::nullopt;
    // The ids are taken before the node is moved into the list.
    const std::vector<int> ids = languageIds(*languages);
    StringDescriptorList list;
    list.push_back(std::move(*languages));

    // Results are ignored here: an unreadable string is only missing from the list.
    for (const int index :
         {device.manufacturerIndex, device.productIndex, device.serialNumberIndex})
        if (index != 0)
            GetStringDescriptors(host, hub, port, index, ids, list);

    bool video = false;
    walkDescriptors(config, [&](std::size_t at) {
        const std::uint8_t length = config[at];
        int index = 0;
        // The index sits at offset 6 (iConfiguration), 8 (iInterface) or 7 (iFunction); an
        // interface's class is at offset 5.
        switch (config[at + 1]) {
        case platform::configurationDescriptorType:
            if (length != 9) {
                logDebug("GetAllStringDescriptors failed, length invalid");
                // Stopping the walk keeps the strings read so far, and the list is still answered.
                return false;
            }
            index = config[at + 6];
            break;
        case interfaceDescriptorType:
            if (length != 9 && length != 12) {
                logDebug(
                    "GetAllStringDescriptors failed, length invalid (USB_INTERFACE_DESCRIPTOR)");
                return false;
            }
            index = config[at + 8];
            video = video || config[at + 5] == videoInterfaceClass;
            break;
        case interfaceAssociationType:
            if (length < 8) {
                logDebug("GetAllStringDescriptors failed, length invalid (USB_IAD_DESCRIPTOR)");
                return false;
            }
            index = config[at + 7];
            break;
        default:
            break;
        }
        if (index != 0)
            GetStringDescriptors(host, hub, port, index, ids, list);
        return true;
    });

    if (video)
        for (int index = 1; index <= lastVideoStringIndex; ++index)
            if (GetStringDescriptors(host, hub, port, index, ids, list) != 0)
                break;
    return list;
}

bool AreThereStringDescriptors(const DescriptorBytes& config) {
    bool found = false;
    walkDescriptors(config, [&](std::size_t at) {
        const std::uint8_t length = config[at];
        switch (config[at + 1]) {
        case platform::configurationDescriptorType:
        case otherSpeedConfigurationType:
            if (length != 9) {
                logDebug("AreThereStringDescriptors failed, invalud length");
                return false;
            }
            // The walk stops at the first descriptor that names a string, so a later descriptor
            // cannot reset `found` to false.
            found = config[at + 6] != 0;
            return !found;
        case interfaceDescriptorType:
            if (length != 9 && length != 12) {
                logDebug("AreThereStringDescriptors failed, invalud length "
                         "(USB_INTERFACE_DESCRIPTOR)");
                return false;
            }
            found = config[at + 8] != 0;
            return !found;
        default:
            return true;
        }
    });
    return found;
}

std::vector<int> languageIds(const StringDescriptorNode& languages) {
    std::vector<int> ids;
    const DescriptorBytes& bytes = languages.descriptor;
    // bLength holds the 2-byte head plus 2 bytes per language: bLength 4 gives one language, and
    // bLength below 2 gives none.
    const std::size_t count = bytes.size() >= 2 && bytes[0] >= 2 ? (bytes[0] - 2u) / 2 : 0;
    // The bound keeps both bytes of each id inside the vector when bLength claims more than was
    // read.
    for (std::size_t i = 0; i < count && 3 + 2 * i < bytes.size(); ++i)
        ids.push_back(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
    return ids;
}

std::optional<std::string> stringDescriptorText(const StringDescriptorNode& node) {
    const DescriptorBytes& bytes = node.descriptor;
    if (bytes.size() < 2 || bytes[0] < 2)
        return std::nullopt;
    // The text's byte count is bLength less the head, capped by the bytes read.
    return wideToMultiByte(bytes.data() + 2, std::min<std::size_t>(bytes[0], bytes.size()) - 2);
}

std::optional<std::string> stringDescriptorText(const StringDescriptorList& list, int index,
                                                int languageId) {
    // The search starts at 1 to skip the language list.
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].descriptorIndex == index && list[i].languageId == languageId)
            return stringDescriptorText(list[i]);
    return std::nullopt;
}

} // namespace zon
