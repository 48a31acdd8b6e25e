// The records that the Linux host's PnP entity service (platform/usb/Wmi.h) queries, shaped like
// Win32_PnPEntity objects: device id, name and driver service. Windows has WMI itself and no
// such records.
//
// They come from a fixture file when MORVIK_HOST_PNP_FIXTURE names one: one record per line,
// the fields separated by tabs: device id, name, service ("USB\VID_046D&PID_C52B\1-2<TAB>USB
// Receiver<TAB>usbccgp"); a missing or empty field is a missing value; blank lines and lines
// that begin with "#" are skipped. Otherwise they are derived from the sysfs tree at
// usbSysfsRoot(): one record per device below the root hubs (its "product" text as the name) and
// one per interface of a composite device (its "interface" text), with the services that the
// sysfs backend gives them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

constexpr const char* pnpFixtureVariable = "MORVIK_HOST_PNP_FIXTURE";

class PnpEntity {
public:
    PnpEntity(std::string deviceId, std::optional<std::string> name,
              std::optional<std::string> service);
    // A record of the sysfs tree: the name is the text `nameAttribute` of `folder`; the service,
    // when not known already, is the folder's driver. Both are read on first use.
    static PnpEntity fromTree(std::string deviceId, std::string folder, const char* nameAttribute,
                              std::optional<std::string> service);

    const std::string& deviceId() const { return deviceId_; }
    const std::optional<std::string>& name();
    const std::optional<std::string>& service();

private:
    std::string deviceId_;
    std::optional<std::string> name_;
    std::optional<std::string> service_;
    std::string folder_;
    const char* nameAttribute_ = nullptr;
    bool nameRead_ = true;
    bool serviceRead_ = true;
};

using PnpEntities = std::vector<PnpEntity>;

// The records of the fixture file, else of the sysfs tree. False when the fixture file cannot
// be read.
bool loadPnpEntities(PnpEntities& entities);

// The records of a fixture file's content.
PnpEntities parsePnpFixture(const std::string& content);

// The records of the sysfs tree at `root`.
PnpEntities sysfsPnpEntities(const std::string& root);

} // namespace platform
