// Configuration and string descriptors of the device on a hub port, read through the USB backend
// and checked before use. Walks over a configuration stop at a descriptor shorter than 2 bytes
// or one that would end past the configuration's total length or the bytes read, so no read goes
// past what the device answered.
#pragma once

#include "platform/usb/UsbHost.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zon {

using DescriptorBytes = std::vector<std::uint8_t>;

// One string descriptor as the device gave it (length byte, type byte, UTF-16LE text).
struct StringDescriptorNode {
    int descriptorIndex = 0;
    int languageId = 0;
    DescriptorBytes descriptor;
};

// The language list (index 0, language 0) first, then the strings in reading order.
using StringDescriptorList = std::vector<StringDescriptorNode>;

// E_FAIL, the result of GetStringDescriptors when a string cannot be read.
constexpr std::uint32_t stringDescriptorsFailed = 0x80004005;

// Configuration descriptor `index` with all its interface, endpoint and other descriptors; none
// (with a debug line) when a request fails or an answer's length does not fit.
std::optional<DescriptorBytes>
GetConfigDescriptor(platform::UsbHost& host, const platform::UsbHandle& hub, int port, int index);

// String descriptor `index` in `languageId`; none when the request fails (no line) or the
// answer is no well-formed string descriptor (a debug line).
std::optional<StringDescriptorNode> GetStringDescriptor(platform::UsbHost& host,
                                                        const platform::UsbHandle& hub, int port,
                                                        int index, int languageId);

// Appends descriptor `index` in every language, unless the list holds that index already (then
// nothing is read). 0, or E_FAIL at the first string that cannot be read; the strings appended
// before it stay.
std::uint32_t GetStringDescriptors(platform::UsbHost& host, const platform::UsbHandle& hub,
                                   int port, int index, const std::vector<int>& languageIds,
                                   StringDescriptorList& list);

// The language list and the strings that the device and configuration descriptors name
// (manufacturer, product, serial number, configuration, interfaces, interface associations;
// indexes 1 to 31 for a video device). None without a language list.
std::optional<StringDescriptorList>
GetAllStringDescriptors(platform::UsbHost& host, const platform::UsbHandle& hub, int port,
                        const platform::UsbDeviceDescriptor& device, const DescriptorBytes& config);

// True when the configuration or one of its interfaces names a string.
bool AreThereStringDescriptors(const DescriptorBytes& config);

// The languages of a language list's descriptor.
std::vector<int> languageIds(const StringDescriptorNode& languages);

// The text of a string descriptor, converted with wideToMultiByte.
std::optional<std::string> stringDescriptorText(const StringDescriptorNode& node);

// The text of descriptor `index` in `languageId`; none when the list does not hold it.
std::optional<std::string> stringDescriptorText(const StringDescriptorList& list, int index,
                                                int languageId);

} // namespace zon
