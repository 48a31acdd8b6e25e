/*
 * Builds the PnP entity records, either from a tab-separated fixture file or from the USB sysfs
 * tree. Fixture records carry their name and service directly. Sysfs records keep their folder and
 * read the name, and the service when it is not given, the first time each is asked for, then
 * cache the result. A composite device gets the composite service up front, plus one record per
 * interface of its active configuration.
 */
#include "platform/host/usb/PnpEntities.h"

#include "platform/host/usb/SysfsUsbDevice.h"
#include "platform/host/usb/SysfsUsbHost.h"

#include <cstdlib>

namespace platform {

namespace {

std::optional<std::string> field(const std::vector<std::string>& fields, std::size_t index) {
    // A missing trailing field and an empty field both give no value, so "id<TAB><TAB>svc" has no
    // name.
    if (index >= fields.size() || fields[index].empty())
        return std::nullopt;
    return fields[index];
}

} // namespace

PnpEntity::PnpEntity(std::string deviceId, std::optional<std::string> name,
                     std::optional<std::string> service)
    : deviceId_(std::move(deviceId)), name_(std::move(name)), service_(std::move(service)) {}

PnpEntity PnpEntity::fromTree(std::string deviceId, std::string folder, const char* nameAttribute,
                              std::optional<std::string> service) {
    PnpEntity entity(std::move(deviceId), std::nullopt, std::move(service));
    entity.folder_ = std::move(folder);
    entity.nameAttribute_ = nameAttribute;
    entity.nameRead_ = false;
    // A service that is already given counts as read, so a composite device's service is never
    // replaced by its sysfs driver.
    entity.serviceRead_ = entity.service_.has_value();
    return entity;
}

const std::optional<std::string>& PnpEntity::name() {
    if (!nameRead_) {
        // A missing or unreadable attribute leaves no name but still marks it as read, so the file
        // is not tried again.
        name_ = sysfsText(folder_, nameAttribute_);
        nameRead_ = true;
    }
    return name_;
}

const std::optional<std::string>& PnpEntity::service() {
    if (!serviceRead_) {
        service_ = sysfsDriver(folder_);
        serviceRead_ = true;
    }
    return service_;
}

bool loadPnpEntities(PnpEntities& entities) {
    const char* fixture = std::getenv(pnpFixtureVariable);
    if (fixture == nullptr || *fixture == '\0') {
        entities = sysfsPnpEntities(usbSysfsRoot());
        return true;
    }
    std::string content;
    if (!readSysfsFile(fixture, content))
        return false;
    entities = parsePnpFixture(content);
    return true;
}

PnpEntities parsePnpFixture(const std::string& content) {
    PnpEntities entities;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        // A last line with no newline ends at the end of the content; start then passes size and
        // the loop stops.
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        // A line whose first field is empty gives no record, because a record needs a device id.
        if (!fields[0].empty())
            entities.emplace_back(fields[0], field(fields, 1), field(fields, 2));
    }
    return entities;
}

PnpEntities sysfsPnpEntities(const std::string& root) {
    PnpEntities entities;
    for (const auto& name : sysfsEntries(root)) {
        SysfsUsbDevice device;
        // Only names that begin with a digit and have no colon are devices, so interface folders
        // and usbN root hubs are skipped; a device whose descriptors cannot be loaded is skipped
        // too.
        if (!isDeviceName(name) || !device.load(root, name))
            continue;
        const bool composite = device.composite();
        entities.push_back(PnpEntity::fromTree(
            device.instanceId(), device.folder(), "product",
            composite ? std::optional<std::string>(compositeService) : std::nullopt));
        if (!composite)
            continue;
        for (const auto& [interfaceName, number] : device.interfaces())
            entities.push_back(PnpEntity::fromTree(
                device.interfaceInstanceId(interfaceName, number),
                device.folder() + "/" + interfaceName, "interface", std::nullopt));
    }
    return entities;
}

} // namespace platform
