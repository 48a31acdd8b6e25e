/*
 * Implements the device entry: its first state, its names and its JSON form in both directions,
 * plus the process-wide flag that picks a new entry's first state. Each constructor stamps the
 * state time from vhTickMilliseconds; setState restamps it, while the private assignState does
 * not. toJson writes seven keys and jsonSizeBound bounds their text. fromJson reads them back,
 * checks the texts with validateInput and marks an unusable entry by emptying its address.
 */
#include "common/virtualhere/VHUsbEntry.h"

#include "common/virtualhere/VHArgumentValidation.h"
#include "common/virtualhere/VHClock.h"
#include "runtime/FileUtils.h"
#include "runtime/JsonTextSize.h"
#include "runtime/Log.h"
#include "runtime/LogTopics.h"
#include "runtime/MessageVocabulary.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <iterator>

namespace zon {

// Only the two constructors without an event code read this flag, so a change affects later
// entries only and leaves existing entries' states alone.
bool vhClientConnected = false;

namespace {

int initialState() {
    return vhClientConnected ? VHDevExported : VHDevDiscovered;
}

// Only the exact texts "1" and "3" are matched; any other text, the empty one included, gives
// VHDevError.
int stateOfEventCode(const std::string& eventCode) {
    if (eventCode == "1")
        return VHDevDiscovered;
    if (eventCode == "3")
        return VHDevBound;
    return VHDevError;
}

// The value is converted to unsigned 32 bits before formatting, so a negative id goes in as its
// bit pattern; for example, -1 is passed as 4294967295.
std::string hexText(int value) {
    return toHexString(static_cast<std::uint32_t>(value));
}

// Text under `key` into `field`, then checked as `kind`. False when the value is no text or
// the check refuses it.
bool readText(const Poco::JSON::Object& object, const char* key, VHArgumentKind kind,
              std::string& field, bool strip) {
    // Any Poco exception from the lookup or the conversion counts as no text, and `field` then
    // keeps its earlier value.
    try {
        field = object.getValue<std::string>(key);
    } catch (const Poco::Exception&) {
        return false;
    }
    // Stripping comes before the check, so a name that carries control bytes can still pass once
    // they are removed.
    if (strip)
        stripNonPrintable(field);
    return VHSupport::validateInput(field, kind);
}

bool readInt(const Poco::JSON::Object& object, const char* key, int& field) {
    try {
        // On failure `field` keeps its earlier value, because the assignment never happens.
        field = object.getValue<int>(key);
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

} // namespace

void onVHClientConnected(bool log) {
    vhClientConnected = true;
    // The connect line goes through the VH topic, while the disconnect line below is a plain debug
    // line guarded by the logger's level.
    if (log)
        topicDebug(topic::VH, "   vhClient connected");
}

void onVHClientDisconnected(bool log) {
    vhClientConnected = false;
    if (log && isDebugEnabled(getLogger()))
        logDebug("   vhClient disconnected");
}

std::string deviceStateName(int state) {
    // The names are indexed by the VHDeviceState numbers 0 to 6, so their order must follow that
    // enum.
    static const char* const names[] = {"discovered",        "exported", "bound", "bind requested",
                                        "release requested", "ignored",  "error"};
    // The unsigned cast turns a negative state into a large index, so a single comparison rejects
    // both ends of the range.
    const auto index = static_cast<unsigned int>(state);
    return index < std::size(names) ? names[index] : "unknown";
}

void stripNonPrintable(std::string& text) {
    // This is the erase-remove idiom. It drops tab, newline, DEL and every byte of 0x80 and above,
    // so a multi-byte UTF-8 character vanishes entirely: "Caf\xC3\xA9" becomes "Caf".
    text.erase(std::remove_if(text.begin(), text.end(),
                              [](char c) {
                                  const auto byte = static_cast<unsigned char>(c);
                                  return byte < 0x20 || byte > 0x7E;
                              }),
               text.end());
}

// The initialisers follow the order in which the members are declared. path_ stays empty here.
VHUsbEntry::VHUsbEntry(int vendorId, int productId, std::string address, std::string prettyName,
                       const std::string& eventCode)
    : state_(stateOfEventCode(eventCode)), stateTime_(vhTickMilliseconds()), productId_(productId),
      vendorId_(vendorId), address_(std::move(address)), prettyName_(std::move(prettyName)) {}

// prettyName_ stays empty here, so displayName shows the two ids.
VHUsbEntry::VHUsbEntry(int vendorId, int productId, std::string address, std::string path)
    : state_(initialState()), stateTime_(vhTickMilliseconds()), productId_(productId),
      vendorId_(vendorId), address_(std::move(address)), path_(std::move(path)) {}

// address_ stays empty here, so fromJson without an address key returns false for such an entry,
// and describe shows "name @ ''".
VHUsbEntry::VHUsbEntry(int vendorId, int productId, std::string prettyName)
    : state_(initialState()), stateTime_(vhTickMilliseconds()), productId_(productId),
      vendorId_(vendorId), prettyName_(std::move(prettyName)) {}

void VHUsbEntry::setState(int state) {
    state_ = state;
    stateTime_ = vhTickMilliseconds();
}

std::string VHUsbEntry::displayName() const {
    // For example, the name "Mouse" with the address "srv.11" gives "Mouse @ 'srv.11'".
    if (!prettyName_.empty())
        return prettyName_ + " @ '" + address_ + "'";
    return hexText(vendorId_) + "/" + hexText(productId_);
}

std::string VHUsbEntry::describe() const {
    return displayName() + ", VendorID: " + hexText(vendorId_) +
           " ProdID : " + hexText(productId_) + " (" + deviceStateName(state_) + ")" +
           (enabled_ ? " - enabled" : " - disabled");
}

void VHUsbEntry::toJson(Poco::JSON::Object& object) const {
    // The ids, the state and the enabled flag are written as numbers, the flag as 0 or 1, which is
    // the form fromJson reads back.
    object.set(msgkey::kVHDevAddress, address_);
    object.set(msgkey::kVHDevProductId, productId_);
    object.set(msgkey::kVHDevVendorId, vendorId_);
    object.set(msgkey::kVHDevPath, path_);
    object.set(msgkey::kVHDevPrettyName, prettyName_);
    object.set(msgkey::kVHDevState, state_);
    object.set(msgkey::kVHDevEnabled, enabled_ ? 1 : 0);
}

std::size_t VHUsbEntry::jsonSizeBound() const {
    // The widest 32-bit number, "-2147483648"; the enabled flag is one digit.
    constexpr std::size_t widestNumber = 11;
    // Seven members need two braces and six separating commas.
    std::size_t size = 2 + 6; // the braces and the commas between the seven members
    // The list must hold every key that toJson writes. Each key adds its quoted size and one
    // colon.
    for (const char* key : {msgkey::kVHDevAddress, msgkey::kVHDevEnabled, msgkey::kVHDevPath,
                            msgkey::kVHDevPrettyName, msgkey::kVHDevProductId, msgkey::kVHDevState,
                            msgkey::kVHDevVendorId})
        size += jsonTextSizeBound(key) + 1; // and its colon
    // The three texts come on top of this. The vendor id, product id and state take at most 11
    // bytes each, which is 33, and the flag takes 1.
    return size + jsonTextSizeBound(address_) + jsonTextSizeBound(path_) +
           jsonTextSizeBound(prettyName_) + 3 * widestNumber + 1;
}

// Each key is read only when present, and a missing key keeps the entry's current value. A failed
// read does not stop the later ones; it empties the address, so the result is false even when the
// reads after it succeed.
bool VHUsbEntry::fromJson(const Poco::JSON::Object& object) {
    if (object.has(msgkey::kVHDevAddress) &&
        !readText(object, msgkey::kVHDevAddress, VHArgumentKind::DevAddress, address_, false))
        address_.clear();
    if (object.has(msgkey::kVHDevProductId) &&
        !readInt(object, msgkey::kVHDevProductId, productId_)) {
        logError("Can't parse usb product id");
        address_.clear();
    }
    if (object.has(msgkey::kVHDevVendorId) && !readInt(object, msgkey::kVHDevVendorId, vendorId_)) {
        logError("Can't parse usb vendor id");
        address_.clear();
    }
    if (object.has(msgkey::kVHDevPath) &&
        !readText(object, msgkey::kVHDevPath, VHArgumentKind::DevPath, path_, false))
        address_.clear();
    // Only the name is stripped of non-printable bytes before its check.
    if (object.has(msgkey::kVHDevPrettyName) &&
        !readText(object, msgkey::kVHDevPrettyName, VHArgumentKind::UsbPrettyName, prettyName_,
                  true))
        address_.clear();
    if (object.has(msgkey::kVHDevState) && !readInt(object, msgkey::kVHDevState, state_)) {
        logError("Can't parse device state");
        address_.clear();
    }
    // Read as a number, as the entry writes it, so that a text that is no number is refused.
    int enabled = 0;
    // A bad enabled value gives a warning and a disabled entry, but it does not empty the address,
    // so it never makes the entry invalid.
    if (object.has(msgkey::kVHDevEnabled)) {
        if (readInt(object, msgkey::kVHDevEnabled, enabled)) {
            enabled_ = enabled != 0;
        } else {
            logWarning("Can't parse device enabled state");
            enabled_ = false;
        }
    }
    // The entry's validity rests on the address alone, whether that address came from this object
    // or was already there.
    return !address_.empty();
}

} // namespace zon
