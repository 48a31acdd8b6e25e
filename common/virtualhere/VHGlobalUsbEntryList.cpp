/*
 * Keeps the device lists: vhDeviceList, filled from server messages, and localUsbCache, filled by
 * local enumeration. Each list owns its entries and keeps running JSON size totals that add and
 * removeByAddress update, so size bounds are read without walking the entries. loadList rebuilds
 * vhDeviceList from a reply, enabling entries by the white list, and sorts the changes against the
 * previous list into bound, released and disconnected lists. JSON output, pending-state expiry and
 * the bulk state changes also act on vhDeviceList.
 */
#include "common/virtualhere/VHGlobalUsbEntryList.h"

#include "common/virtualhere/VHClock.h"
#include "runtime/JsonTextSize.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/ZonMessage.h"

#include <Poco/JSON/Object.h>

#include <cstdio>

namespace zon {

VHGlobalUsbEntryList vhDeviceList;
VHGlobalUsbEntryList localUsbCache;

namespace {

// Requests pending longer than this go back to exported.
constexpr std::int64_t pendingStateTimeoutMs = 8000;

std::string upperCase(std::string text) {
    // Only ASCII letters change, so the white-list match ignores case only for ASCII.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The white list's verdict on a device name, with its topic line. Both sides are compared
// upper-cased, so the list's texts match whatever their case.
bool whiteListed(const std::vector<std::string>& whiteList, const std::string& prettyName) {
    if (whiteList.empty()) {
        topicDebug(topic::VH, "No USB device white list, adding entry " + prettyName);
        return true;
    }
    const std::string name = upperCase(prettyName);
    bool listed = false;
    for (const auto& text : whiteList) {
        // A listed text matches anywhere inside the name: "flash" enables "Maker 1 USB Flash
        // Drive". An empty text in a non-empty list matches every name.
        if (name.find(upperCase(text)) != std::string::npos) {
            listed = true;
            break;
        }
    }
    topicDebug(topic::VH, "USB device " + prettyName +
                              (listed ? " enabled by white list" : " not present in white list"));
    return listed;
}

// The device array of a reply, or null when the value is no array or holds an element that is
// no object.
Poco::JSON::Array::Ptr deviceArray(const Poco::Dynamic::Var& value) {
    // Only an array held as an Array::Ptr is accepted. An empty array passes and then loads
    // nothing.
    if (value.type() != typeid(Poco::JSON::Array::Ptr))
        return nullptr;
    Poco::JSON::Array::Ptr array = value.extract<Poco::JSON::Array::Ptr>();
    if (array.isNull())
        return nullptr;
    for (unsigned int i = 0; i < array->size(); ++i)
        if (!array->isObject(i))
            return nullptr;
    return array;
}

} // namespace

bool VHGlobalUsbEntryList::add(std::unique_ptr<VHUsbEntry>& entry) {
    // findByIds takes mutex_ again while add holds it, so the list relies on ZonScopedLock letting
    // the same thread lock twice. writeEntries under toJsonArray, and add and findByAddress under
    // loadList, do the same.
    ZonScopedLock lock(mutex_);
    // Entries are unique by their vendor and product id pair, whatever their address. On refusal
    // the caller's pointer is left untouched and still owns the entry.
    if (findByIds(entry->vendorId(), entry->productId()) != nullptr)
        return false;
    entriesJsonSize_ += entry->jsonSizeBound();
    // One size per entry, kept in order, so longestNameJsonSize reads the largest from the end.
    nameJsonSizes_.insert(jsonTextSizeBound(entry->prettyName_));
    entries_.push_back(std::move(entry));
    return true;
}

std::unique_ptr<VHUsbEntry> VHGlobalUsbEntryList::removeByAddress(const std::string& address) {
    ZonScopedLock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->address_ == address) {
            std::unique_ptr<VHUsbEntry> entry = std::move(*it);
            entries_.erase(it);
            entriesJsonSize_ -= entry->jsonSizeBound();
            const auto name = nameJsonSizes_.find(jsonTextSizeBound(entry->prettyName_));
            if (name != nameJsonSizes_.end())
                nameJsonSizes_.erase(name);
            return entry;
        }
    }
    return nullptr;
}

VHUsbEntry* VHGlobalUsbEntryList::findByAddress(const std::string& address) {
    ZonScopedLock lock(mutex_);
    for (const auto& entry : entries_)
        if (entry->address_ == address)
            return entry.get();
    return nullptr;
}

VHUsbEntry* VHGlobalUsbEntryList::findByIds(int vendorId, int productId) {
    ZonScopedLock lock(mutex_);
    for (const auto& entry : entries_)
        if (entry->vendorId_ == vendorId && entry->productId_ == productId)
            return entry.get();
    return nullptr;
}

std::size_t VHGlobalUsbEntryList::jsonSizeBound() {
    ZonScopedLock lock(mutex_);
    // The brackets and the commas between the entries.
    return 2 + entriesJsonSize_ + (entries_.empty() ? 0 : entries_.size() - 1);
}

std::size_t VHGlobalUsbEntryList::longestNameJsonSize() {
    ZonScopedLock lock(mutex_);
    return nameJsonSizes_.empty() ? 0 : *nameJsonSizes_.rbegin();
}

void VHGlobalUsbEntryList::dump(bool toStdout) {
    ZonScopedLock lock(mutex_);
    const bool toLog = isDebugEnabled(getLogger());
    int counter = 0;
    for (const auto& entry : entries_) {
        const std::string line =
            "VirtualHere device " + std::to_string(counter++) + ": " + entry->describe();
        if (toLog)
            logDebug(line);
        if (toStdout)
            printLine(line);
    }
    if (toStdout)
        std::fflush(stdout);
}

int VHGlobalUsbEntryList::toJsonArray(Poco::JSON::Array& array, bool enabledOnly) {
    expirePendingStates();
    ZonScopedLock lock(vhDeviceList.mutex_);
    writeEntries(array, enabledOnly);
    // The count covers all entries, filtered or not. With five entries, two disabled and
    // enabledOnly set, three objects are written and 5 is returned.
    return static_cast<int>(vhDeviceList.entries_.size());
}

void VHGlobalUsbEntryList::writeEntries(Poco::JSON::Array& array, bool enabledOnly) {
    ZonScopedLock lock(vhDeviceList.mutex_);
    // The index advances only on written entries, so skipped ones leave no holes in the array.
    unsigned int index = 0;
    for (const auto& entry : vhDeviceList.entries_) {
        if (enabledOnly && !entry->enabled_)
            continue;
        Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
        entry->toJson(*object);
        array.set(index++, object);
    }
}

void VHGlobalUsbEntryList::expirePendingStates() {
    ZonScopedLock lock(vhDeviceList.mutex_);
    const std::int64_t now = vhTickMilliseconds();
    for (const auto& entry : vhDeviceList.entries_) {
        const int state = entry->state_;
        // A request expires only when strictly more than 8000 ms old. Stamped at 1000, it stays
        // pending at 9000 and returns to exported at 9001.
        if ((state == VHDevBindRequested || state == VHDevReleaseRequested) &&
            now - entry->stateTime_ > pendingStateTimeoutMs) {
            logNotice("Setting VirtualHere device state from " + entry->describe() + " to " +
                      deviceStateName(VHDevExported));
            entry->setState(VHDevExported);
        }
    }
}

bool VHGlobalUsbEntryList::setAllStates(int state) {
    ZonScopedLock lock(mutex_);
    bool changed = false;
    for (const auto& entry : entries_) {
        // Ignored and failed entries keep their state and never count as changed.
        if (entry->state_ == VHDevIgnored || entry->state_ == VHDevError)
            continue;
        changed = changed || entry->state_ != state;
        entry->assignState(state);
    }
    return changed;
}

bool VHGlobalUsbEntryList::setAllExported() {
    return vhDeviceList.setAllStates(VHDevExported);
}

bool VHGlobalUsbEntryList::setAllDiscovered() {
    return vhDeviceList.setAllStates(VHDevDiscovered);
}

void VHGlobalUsbEntryList::deleteEntries(VHUsbEntries& entries) {
    entries.clear();
}

bool VHGlobalUsbEntryList::loadList(const ZonMessage& message, VHUsbEntries& disconnectedList,
                                    VHUsbEntries& releasedList, VHUsbEntries& boundList,
                                    const std::vector<std::string>& whiteList) {
    if (message.isNull(msgkey::kVHDevList)) {
        logCritical("VHGlobalUsbEntryList: Invalid message in loadList, no "
                    "ZON_MSG_VH_DEVICE_LIST tag");
        return false;
    }
    // Checked before the list is touched, so that a bad reply leaves the list as it was.
    const Poco::JSON::Array::Ptr array = deviceArray(message.get(msgkey::kVHDevList));
    if (array.isNull()) {
        logCritical("VHGlobalUsbEntryList: Invalid message in loadList, ZON_MSG_VH_DEVICE_LIST "
                    "is no array of objects");
        return false;
    }

    VHGlobalUsbEntryList& list = vhDeviceList;
    ZonScopedLock lock(list.mutex_);
    VHUsbEntries previous;
    // The old entries are moved out, not copied, so the comparison below still sees their states
    // after the list is rebuilt.
    for (auto& entry : list.entries_)
        previous.push_back(std::move(entry));
    list.entries_.clear();
    list.entriesJsonSize_ = 0;
    list.nameJsonSizes_.clear();

    int loaded = 0;
    for (unsigned int i = 0; i < array->size(); ++i) {
        auto entry = std::make_unique<VHUsbEntry>(0, 0, "");
        // An object that fromJson rejects is skipped without stopping the load.
        if (!entry->fromJson(*array->getObject(i)))
            continue;
        entry->setEnabled(whiteListed(whiteList, entry->prettyName_));
        // loaded counts parsed entries, including duplicates that add refuses. A reply of two
        // entries with the same ids counts 2 while the list keeps 1.
        ++loaded;
        list.add(entry); // a refused entry is destroyed with `entry`
    }

    for (const auto& old : previous) {
        // Old and new entries are matched by address only; an address whose bound state is
        // unchanged yields nothing.
        const VHUsbEntry* current = list.findByAddress(old->address_);
        if (current != nullptr && current->isBound() && !old->isBound()) {
            topicDebug(topic::VH, "USB device " + old->prettyName_ + " bound by server");
            boundList.push_back(std::make_unique<VHUsbEntry>(old->vendorId_, old->productId_,
                                                             old->address_, old->prettyName_, "3"));
        } else if (current != nullptr && !current->isBound() && old->isBound()) {
            topicDebug(topic::VH, "USB device " + old->prettyName_ + " disconnected by server");
            releasedList.push_back(std::make_unique<VHUsbEntry>(
                old->vendorId_, old->productId_, old->address_, old->prettyName_, "1"));
        } else if (current == nullptr && old->isBoundOrRequested()) {
            topicDebug(topic::VH, "USB device " + old->prettyName_ + " disconnected");
            disconnectedList.push_back(std::make_unique<VHUsbEntry>(
                old->vendorId_, old->productId_, old->address_, old->prettyName_, "1"));
            releasedList.push_back(
                std::make_unique<VHUsbEntry>(old->vendorId_, old->productId_, old->prettyName_));
        }
    }
    deleteEntries(previous);
    // An empty or wholly unreadable array returns false, yet by then the list has been emptied and
    // the changes reported.
    return loaded > 0;
}

} // namespace zon
