/*
 * Reads USB devices from sysfs and serves their descriptors and texts. Free functions read files,
 * attributes, folder entries and driver links, and tell root hub names ("usbN") from device names
 * ("1-2", "1-2.3"). SysfsUsbDevice::load reads the descriptors file once and keeps the raw bytes
 * plus the offset and length of each configuration. Later calls slice that buffer, choose the
 * active configuration through bConfigurationValue, and walk its descriptors to find interfaces
 * and string indexes. String descriptors are rebuilt from the sysfs texts through utf16leFromUtf8.
 */
#include "platform/host/usb/SysfsUsbDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <unistd.h>

namespace platform {

namespace {

// The one language of the texts that sysfs holds: English (United States).
constexpr int textLanguage = 0x0409;
// A string descriptor holds at most 255 bytes: the 2-byte header and 126 UTF-16 units.
constexpr std::size_t maxStringUnits = 126;

std::uint16_t le16(const std::string& raw, std::size_t at) {
    // The value is little-endian: bytes 0x34 and 0x12 at `at` give 0x1234. The caller must keep
    // at+1 inside raw.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(raw[at]) |
                                      static_cast<std::uint8_t>(raw[at + 1]) << 8);
}

std::string hexId(const char* format, unsigned a, unsigned b) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

std::vector<std::uint8_t> stringDescriptorOf(const Utf16Bytes& text) {
    // Text longer than 126 units is cut to 252 bytes so the length byte stays within 255; for
    // example, 300 bytes of text give a descriptor of 254 bytes with 254 as its length byte.
    const std::size_t bytes = std::min(text.size(), maxStringUnits * 2);
    std::vector<std::uint8_t> descriptor;
    descriptor.reserve(bytes + 2);
    descriptor.push_back(static_cast<std::uint8_t>(bytes + 2));
    descriptor.push_back(stringDescriptorType);
    descriptor.insert(descriptor.end(), text.begin(), text.begin() + static_cast<long>(bytes));
    return descriptor;
}

} // namespace

bool readSysfsFile(const std::string& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    content.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // The result is true only when the loop stopped at end of file; a failed read gives false even
    // though the content read so far is kept.
    return n == 0;
}

std::optional<std::string> sysfsText(const std::string& folder, const char* attribute) {
    std::string content;
    if (!readSysfsFile(folder + "/" + attribute, content))
        return std::nullopt;
    if (!content.empty() && content.back() == '\n')
        content.pop_back();
    return content;
}

std::vector<std::string> sysfsEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> sysfsDriver(const std::string& folder) {
    char target[PATH_MAX];
    // One byte is left free below PATH_MAX. readlink does not add a terminator, so only the
    // returned length n is used.
    const ssize_t n = ::readlink((folder + "/driver").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return std::nullopt;
    const std::string link(target, static_cast<std::size_t>(n));
    // The driver name is the last path component of the link; a link with no slash is taken whole,
    // because npos + 1 wraps to 0.
    return link.substr(link.find_last_of('/') + 1);
}

std::string sysfsParentFolder(const std::string& path) {
    // The entries of the devices folder are links into the device tree: one readlink finds the
    // device's folder. Anything else is resolved in full.
    std::string folder;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    // A relative link is joined to the folder that holds path; an absolute link, or a path that is
    // not a link, goes through realpath instead.
    if (n > 0 && target[0] != '/') {
        folder = path.substr(0, path.find_last_of('/') + 1) +
                 std::string(target, static_cast<std::size_t>(n));
    } else {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr)
            return std::string();
        folder = resolved;
    }
    const auto slash = folder.find_last_of('/');
    // The parent is the resolved folder without its last component; a result at the root, or a
    // path with no slash, gives an empty string.
    return slash == std::string::npos || slash == 0 ? std::string() : folder.substr(0, slash);
}

bool isRootHubName(const std::string& name, int* bus) {
    if (name.size() < 4 || name.compare(0, 3, "usb") != 0)
        return false;
    if (!std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    if (bus != nullptr)
        *bus = std::atoi(name.c_str() + 3);
    return true;
}

bool isDeviceName(const std::string& name) {
    return !name.empty() && name[0] >= '0' && name[0] <= '9' && name.find(':') == std::string::npos;
}

std::string portDeviceName(const std::string& hub, int port) {
    int bus = 0;
    if (isRootHubName(hub, &bus))
        return std::to_string(bus) + "-" + std::to_string(port);
    return hub + "." + std::to_string(port);
}

bool SysfsUsbDevice::load(const std::string& root, const std::string& name) {
    name_ = name;
    folder_ = root + "/" + name;
    configurations_.clear();
    if (!readSysfsFile(folder_ + "/descriptors", raw_) ||
        !parseDeviceDescriptor(reinterpret_cast<const std::uint8_t*>(raw_.data()), raw_.size(),
                               descriptor_))
        return false;
    // Each configuration as the device gave it, wTotalLength bytes, one after the other.
    std::size_t offset = static_cast<std::uint8_t>(raw_[0]);
    while (offset + 4 <= raw_.size() &&
           static_cast<std::uint8_t>(raw_[offset + 1]) == configurationDescriptorType) {
        // wTotalLength, at bytes 2 and 3, covers the configuration descriptor and all the
        // descriptors that follow it within that configuration.
        const std::size_t total = le16(raw_, offset + 2);
        // A total of 0 would loop forever, so any total below the 9-byte configuration header ends
        // the scan.
        if (total < 9)
            break;
        configurations_.push_back({offset, std::min(total, raw_.size() - offset)});
        offset += total;
    }
    return true;
}

std::vector<std::uint8_t> SysfsUsbDevice::deviceDescriptorBytes() const {
    return std::vector<std::uint8_t>(raw_.begin(), raw_.begin() + 18);
}

std::vector<std::uint8_t> SysfsUsbDevice::configuration(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= configurations_.size())
        return {};
    const Span& span = configurations_[static_cast<std::size_t>(index)];
    return std::vector<std::uint8_t>(raw_.begin() + static_cast<long>(span.offset),
                                     raw_.begin() + static_cast<long>(span.offset + span.length));
}

std::vector<std::uint8_t> SysfsUsbDevice::activeConfiguration() const {
    if (configurations_.size() > 1) {
        const int value = std::atoi(text("bConfigurationValue").value_or("").c_str());
        for (std::size_t i = 0; i < configurations_.size(); ++i) {
            const Span& span = configurations_[i];
            // Byte 5 of a configuration descriptor is bConfigurationValue. If none matches, for
            // example when the attribute is missing and atoi of "" gives 0, the first
            // configuration is used.
            if (span.length > 5 && static_cast<std::uint8_t>(raw_[span.offset + 5]) == value)
                return configuration(static_cast<int>(i));
        }
    }
    return configuration(0);
}

bool SysfsUsbDevice::composite() const {
    const std::vector<std::uint8_t> config = activeConfiguration();
    const int deviceClass = descriptor_.deviceClass;
    // Byte 4 is bNumInterfaces. The device counts as composite when it has more than one interface
    // and its class is 0 (defined per interface) or 0xEF (miscellaneous).
    return config.size() > 4 && config[4] > 1 && (deviceClass == 0 || deviceClass == 0xEF);
}

std::optional<std::string> SysfsUsbDevice::text(const char* attribute) const {
    return sysfsText(folder_, attribute);
}

std::optional<std::string> SysfsUsbDevice::service() const {
    if (composite())
        return std::string(compositeService);
    return sysfsDriver(folder_);
}

std::string SysfsUsbDevice::instanceId() const {
    return hexId("USB\\VID_%04X&PID_%04X\\", descriptor_.vendorId, descriptor_.productId) + name_;
}

std::string SysfsUsbDevice::hardwareId() const {
    return hexId("USB\\VID_%04X&PID_%04X", descriptor_.vendorId, descriptor_.productId) +
           hexId("&REV_%04X", descriptor_.deviceVersion, 0);
}

std::string SysfsUsbDevice::interfaceInstanceId(const std::string& interfaceName,
                                                int interfaceNumber) const {
    return hexId("USB\\VID_%04X&PID_%04X", descriptor_.vendorId, descriptor_.productId) +
           hexId("&MI_%02X\\", static_cast<unsigned>(interfaceNumber), 0) + interfaceName;
}

std::vector<std::pair<std::string, int>> SysfsUsbDevice::interfaces() const {
    std::vector<std::pair<std::string, int>> found;
    const std::vector<std::uint8_t> config = activeConfiguration();
    if (config.size() < 9)
        return found;
    // Interface folders are named device:configuration.interface, with byte 5 of the configuration
    // as the configuration value.
    const std::string prefix = name_ + ":" + std::to_string(config[5]) + ".";
    for (std::size_t at = 0;
         at + 2 < config.size() && config[at] >= 2 && at + config[at] <= config.size();
         at += config[at]) {
        // Descriptor type 4 is an interface. Only alternate setting 0 is listed, so each interface
        // appears once; byte 2 holds its number.
        if (config[at + 1] == 4 && config[at] >= 9 && config[at + 3] == 0) // alternate setting 0
            found.emplace_back(prefix + std::to_string(config[at + 2]), config[at + 2]);
    }
    return found;
}

std::optional<std::vector<std::uint8_t>> SysfsUsbDevice::stringDescriptor(int index,
                                                                          int language) const {
    if (index == 0)
        return std::vector<std::uint8_t>{4, stringDescriptorType, textLanguage & 0xFF,
                                         textLanguage >> 8};
    if (language != textLanguage)
        return std::nullopt;
    std::optional<std::string> found;
    if (index == descriptor_.manufacturerIndex)
        found = text("manufacturer");
    else if (index == descriptor_.productIndex)
        found = text("product");
    else if (index == descriptor_.serialNumberIndex)
        found = text("serial");
    if (found)
        return stringDescriptorOf(utf16leFromUtf8(*found));

    const std::vector<std::uint8_t> config = activeConfiguration();
    // Byte 6 of the configuration descriptor is iConfiguration, and byte 8 of each interface
    // descriptor is iInterface, whose text is read from that interface's own folder.
    if (config.size() >= 9 && config[6] == index)
        found = text("configuration");
    for (std::size_t at = 0;
         !found && at + 2 < config.size() && config[at] >= 2 && at + config[at] <= config.size();
         at += config[at]) {
        if (config[at + 1] == 4 && config[at] >= 9 && config[at + 8] == index)
            found = sysfsText(folder_ + "/" + name_ + ":" + std::to_string(config[5]) + "." +
                                  std::to_string(config[at + 2]),
                              "interface");
    }
    if (!found)
        return std::nullopt;
    return stringDescriptorOf(utf16leFromUtf8(*found));
}

} // namespace platform
