// One USB device: its sharing state, ids, VirtualHere address, path and readable name, and the
// JSON object that carries it in device-list replies.
#pragma once

#include <Poco/JSON/Object.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zon {

// The number in an entry's state and under "VHDevState". A value read from JSON is kept even
// when it is none of these.
enum VHDeviceState : int {
    VHDevDiscovered = 0,
    VHDevExported = 1,
    VHDevBound = 2,
    VHDevBindRequested = 3,
    VHDevReleaseRequested = 4,
    VHDevIgnored = 5,
    VHDevError = 6,
};

// A VirtualHere client is connected to the server: new entries then start exported, else
// discovered. Written only through onVHClientConnected and onVHClientDisconnected.
extern bool vhClientConnected;

void onVHClientConnected(bool log);
void onVHClientDisconnected(bool log);

// "discovered", "exported", ... ; "unknown" for any other number, negative ones included.
std::string deviceStateName(int state);

// Removes every byte that is not printable in the "C" locale (0x20 to 0x7E), in place.
void stripNonPrintable(std::string& text);

class VHUsbEntry {
public:
    // A change-list entry: event code "1" gives discovered, "3" bound, any other text error.
    VHUsbEntry(int vendorId, int productId, std::string address, std::string prettyName,
               const std::string& eventCode);
    // A device announced by a server event; exported or discovered by vhClientConnected.
    VHUsbEntry(int vendorId, int productId, std::string address, std::string path);
    // A device known by name only; exported or discovered by vhClientConnected.
    VHUsbEntry(int vendorId, int productId, std::string prettyName);

    int state() const { return state_; }
    // Sets the state and stamps its time.
    void setState(int state);
    std::int64_t stateTime() const { return stateTime_; }
    bool isBound() const { return state_ == VHDevBound; }
    bool isBoundOrRequested() const { return state_ == VHDevBound || state_ == VHDevBindRequested; }

    int vendorId() const { return vendorId_; }
    int productId() const { return productId_; }
    bool enabled() const { return enabled_; }
    std::string address() const { return address_; }
    std::string path() const { return path_; }
    std::string prettyName() const { return prettyName_; }
    void setPrettyName(std::string name) { prettyName_ = std::move(name); }
    int deviceClass() const { return deviceClass_; }
    int deviceSubClass() const { return deviceSubClass_; }
    void setDeviceClass(int deviceClass, int deviceSubClass) {
        deviceClass_ = deviceClass;
        deviceSubClass_ = deviceSubClass;
    }

    // "name @ 'address'", or the two ids as "0x46d/0x10" when there is no name.
    std::string displayName() const;
    // The display name, both ids, the state name and whether the entry is enabled.
    std::string describe() const;

    // Writes the entry's seven keys, replacing values already there.
    void toJson(Poco::JSON::Object& object) const;
    // The most bytes that the object of toJson takes in a message's text, whatever the entry's
    // state, ids and enabled flag.
    std::size_t jsonSizeBound() const;
    // Reads the keys that are present; an unusable address, path, name, id or state empties the
    // address. True when the entry is valid afterwards (non-empty address).
    bool fromJson(const Poco::JSON::Object& object);

private:
    friend class VHGlobalUsbEntryList;

    // Bulk state changes of the device list keep the time stamp.
    void assignState(int state) { state_ = state; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    int state_;
    std::int64_t stateTime_;
    int productId_;
    int vendorId_;
    bool enabled_ = true;
    std::string address_;
    int deviceClass_ = 0;
    int deviceSubClass_ = 0;
    std::string path_;
    std::string prettyName_;
};

} // namespace zon
