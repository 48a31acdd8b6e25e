// A mutex-guarded list of USB device entries, and the program's two lists: the devices that the
// VirtualHere server offers and the devices found on this machine.
#pragma once

#include "common/virtualhere/VHUsbEntry.h"
#include "runtime/ZonMutex.h"

#include <Poco/JSON/Array.h>

#include <cstddef>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zon {

class ZonMessage;

// Entries handed to a caller, which owns them.
using VHUsbEntries = std::vector<std::unique_ptr<VHUsbEntry>>;

// Every operation holds the list's mutex; operations call one another while holding it. The
// pointers that the find operations answer stay valid because each list is changed by one
// thread only.
class VHGlobalUsbEntryList {
public:
    VHGlobalUsbEntryList() = default;
    VHGlobalUsbEntryList(const VHGlobalUsbEntryList&) = delete;
    VHGlobalUsbEntryList& operator=(const VHGlobalUsbEntryList&) = delete;

    // Takes the entry (leaving `entry` null) unless an entry with the same vendor and product id
    // is listed: then answers false and `entry` stays with the caller.
    bool add(std::unique_ptr<VHUsbEntry>& entry);
    // Unlinks the first entry with exactly this address and hands it to the caller; null when
    // none matches.
    std::unique_ptr<VHUsbEntry> removeByAddress(const std::string& address);
    // The first entry with this address, or null; it stays in the list.
    VHUsbEntry* findByAddress(const std::string& address);
    // The first entry with both ids, or null.
    VHUsbEntry* findByIds(int vendorId, int productId);
    // "VirtualHere device N: <description>" per entry, to the debug log and, with `toStdout`,
    // to standard output.
    void dump(bool toStdout);
    // The most bytes that the array of all entries (toJsonArray) takes in a message's text,
    // kept as entries come and go. The texts of a listed entry do not change.
    std::size_t jsonSizeBound();
    // The most bytes that the name of one listed entry takes in a message's text, its quotes
    // included (jsonTextSizeBound), kept as entries come and go; 0 for an empty list.
    std::size_t longestNameJsonSize();

    // The operations below work on vhDeviceList.

    // Expires pending requests, then writes the entries; answers the number of all entries,
    // also those that `enabledOnly` left out.
    static int toJsonArray(Poco::JSON::Array& array, bool enabledOnly);
    // Sets elements 0, 1, ... to one object per entry (only enabled ones with `enabledOnly`).
    static void writeEntries(Poco::JSON::Array& array, bool enabledOnly);
    // Bind and release requests older than 8000 ms go back to exported.
    static void expirePendingStates();
    // Every entry but ignored and error ones becomes exported (discovered); true when one of
    // them had another state. The state's time stamp is kept.
    static bool setAllExported();
    static bool setAllDiscovered();
    // Rebuilds the device list from the "VHDevList" array of a device-list reply. The change
    // lists receive new entries for devices bound, released or gone since the previous list; a
    // non-empty white list enables only devices whose upper-cased name contains one of its
    // upper-cased texts. A message without a usable array leaves the list as it was and answers
    // false; else true when at least one device object was valid.
    static bool loadList(const ZonMessage& message, VHUsbEntries& disconnectedList,
                         VHUsbEntries& releasedList, VHUsbEntries& boundList,
                         const std::vector<std::string>& whiteList);
    static void deleteEntries(VHUsbEntries& entries);

private:
    bool setAllStates(int state);

    std::list<std::unique_ptr<VHUsbEntry>> entries_;
    // The sum of the entries' jsonSizeBound, and the jsonTextSizeBound of each entry's name.
    std::size_t entriesJsonSize_ = 0;
    std::multiset<std::size_t> nameJsonSizes_;
    ZonMutex mutex_;
};

// The devices that the VirtualHere server offers, each with an address.
extern VHGlobalUsbEntryList vhDeviceList;
// The devices of this machine, without address or path, used to name devices.
extern VHGlobalUsbEntryList localUsbCache;

} // namespace zon
