/*
 * Names a USB device from its vendor and product ids. deviceName looks in localUsbCache, runs one
 * local enumeration when the ids are missing, and falls back to WMI. The WMI path holds a COM
 * apartment for the call, sets COM security, connects to ROOT\CIMV2 and runs up to two WQL queries
 * over Win32_PnPEntity, checking each result against the exact ids before taking its name. When no
 * name comes, the "USB Device (vid, pid)" text stands in, and a cached entry holding that text is
 * asked again on a later call.
 */
#include "common/virtualhere/usb/DeviceNaming.h"

#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "common/virtualhere/usb/ComErrorText.h"
#include "common/virtualhere/usb/UsbEnumeration.h"
#include "common/virtualhere/usb/UsbText.h"
#include "platform/usb/Wmi.h"
#include "runtime/FileUtils.h"
#include "runtime/Log.h"

#include <cctype>
#include <cstdio>

namespace zon {

namespace {

// Doubled percent signs leave snprintf as the WQL wildcard %, and each %s takes a toUpperHex id,
// so vendor 0x46D and product 0x10 give 'USB%VID_%46D%PID_%10%'. Query 0 leaves out the usbccgp
// parent so that a child's name is preferred.
constexpr const char* queryFormats[] = {
    "SELECT Name, Service FROM Win32_PnPEntity WHERE DeviceID LIKE "
    "'USB%%VID_%%%s%%PID_%%%s%%' AND NOT Service = 'usbccgp'",
    "SELECT Name, Service FROM Win32_PnPEntity WHERE DeviceID LIKE 'USB%%VID_%%%s%%PID_%%%s%%'",
};

// COM on this thread for the life of the object.
class ComApartment {
public:
    // COM is initialised in the constructor and uninitialised in the destructor, so a scope
    // holding one object brackets the COM calls.
    ComApartment() { platform::coInitializeEx(); }
    ~ComApartment() { platform::coUninitialize(); }
    // A copy would uninitialise COM a second time for a single initialisation.
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
};

// Either case of letter is accepted. The -1 answer lets idAfter reject a bad digit and also detect
// that the id ends after four digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The id after `tag` at or after `from` in a device id: exactly four hexadecimal digits.
bool idAfter(const std::string& deviceId, const char* tag, std::size_t& from, int id) {
    // The copy is upper-cased so that "vid_" and "VID_" match alike.
    std::string upper = deviceId;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t at = upper.find(tag, from);
    // at + 8 covers the four tag characters and four digits; a shorter tail cannot hold an id.
    if (at == std::string::npos || at + 8 > upper.size())
        return false;
    int value = 0;
    for (std::size_t i = at + 4; i < at + 8; ++i) {
        const int digit = hexDigit(upper[i]);
        if (digit < 0)
            return false;
        value = value << 4 | digit;
    }
    // Moving `from` past the vendor id makes the PID search start after it, so "PID_" is never
    // taken from before "VID_".
    from = at + 8;
    // A fifth hex digit rejects the match: "PID_0010" passes for product 0x10 when followed by "&"
    // or the end, while "PID_C510" parses to 0xC510 and fails.
    return value == id && (from == upper.size() || hexDigit(upper[from]) < 0);
}

// The query pattern matches the id digits anywhere after "VID_" and "PID_", so "PID_%10%" also
// matches PID_C510: only an entity whose device id carries exactly these ids names the device.
// WMI answers only the properties that the query selects: an object without its device id is
// taken on the pattern alone.
bool carriesIds(platform::WbemObject& object, int vendorId, int productId) {
    std::optional<platform::Utf16Bytes> value;
    const platform::HResult result = object.get("DeviceID", value);
    if (result == platform::WBEM_E_NOT_FOUND_CODE)
        return true;
    if (platform::failedResult(result) || !value)
        return false;
    // A device id that cannot be converted carries no ids, so the entity is skipped.
    const std::optional<std::string> deviceId = wideToMultiByte(value->data(), value->size());
    std::size_t from = 0;
    return deviceId && idAfter(*deviceId, "VID_", from, vendorId) &&
           idAfter(*deviceId, "PID_", from, productId);
}

// The first usable name of a query's results; empty when there is none.
std::string firstName(platform::WbemEnumerator& results, int vendorId, int productId) {
    std::unique_ptr<platform::WbemObject> object;
    // The loop ends at any answer other than S_OK (end of results or failure) or at a null object.
    while (results.next(object) == platform::S_OK_CODE && object) {
        if (!carriesIds(*object, vendorId, productId))
            continue;
        std::optional<platform::Utf16Bytes> value;
        if (platform::failedResult(object->get("Name", value)) || !value)
            continue;
        std::optional<std::string> name = wideToMultiByte(value->data(), value->size());
        if (!name)
            continue;
        // Stripping comes before the emptiness check, so a name of only non-printable characters
        // is passed over and the next entity is tried.
        stripNonPrintable(*name);
        if (!name->empty())
            return *name;
    }
    return std::string();
}

std::string queryPnpName(int vendorId, int productId) {
    platform::HResult result = platform::coInitializeSecurity();
    // RPC_E_TOO_LATE means security was already set in this process; the earlier setting is used
    // and the steps go on.
    if (platform::failedResult(result) && result != platform::RPC_E_TOO_LATE_CODE) {
        logDebug("Failed to initialize security, err " + comSecurityErrorText(result));
        // Each failed step returns an empty name, which wmiDeviceName turns into the fallback
        // text.
        return std::string();
    }
    std::unique_ptr<platform::WbemLocator> locator;
    result = platform::createWbemLocator(locator);
    if (platform::failedResult(result)) {
        logDebug("Failed to create IWbemLocator object, err " + comSecurityErrorText(result));
        return std::string();
    }
    std::unique_ptr<platform::WbemServices> services;
    result = locator->connectServer("ROOT\\CIMV2", services);
    if (platform::failedResult(result)) {
        logDebug("Could not connect, err " + comSecurityErrorText(result));
        return std::string();
    }
    result = services->setProxyBlanket();
    if (platform::failedResult(result)) {
        logDebug("Could not set proxy blanket, err " + comSecurityErrorText(result));
        return std::string();
    }
    std::string name;
    // Query 1 runs only when query 0 gave no name.
    for (int query = 0; query < 2 && name.empty(); ++query) {
        const std::string text = wmiQueryText(query, vendorId, productId);
        std::unique_ptr<platform::WbemEnumerator> results;
        result = services->execQuery(
            "WQL", text, platform::WBEM_FLAG_FORWARD_ONLY | platform::WBEM_FLAG_RETURN_IMMEDIATELY,
            results);
        if (platform::failedResult(result)) {
            logDebug("Query '" + text + "' system name failed, err " +
                     comSecurityErrorText(result));
            // A failed query also ends the loop, so the second query is not tried after the first
            // one fails.
            break;
        }
        name = firstName(*results, vendorId, productId);
    }
    return name;
}

} // namespace

std::string toUpperHex(unsigned int value) {
    char buffer[64];
    // An unsigned value has at most eight hex digits, so the buffer never truncates; a negative id
    // cast here gives e.g. "FFFFFFFF" for -1.
    std::snprintf(buffer, sizeof buffer, "%x", value);
    std::string text = buffer;
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string wmiQueryText(int query, int vendorId, int productId) {
    char buffer[512];
    // Any query number other than 0 selects the second format; two ids of at most eight digits
    // keep the text well inside 512 bytes.
    std::snprintf(buffer, sizeof buffer, queryFormats[query == 0 ? 0 : 1],
                  toUpperHex(static_cast<unsigned int>(vendorId)).c_str(),
                  toUpperHex(static_cast<unsigned int>(productId)).c_str());
    return buffer;
}

std::string wmiFallbackName(int vendorId, int productId) {
    return "USB Device (" + toHexString(static_cast<std::uint32_t>(vendorId)) + ", " +
           toHexString(static_cast<std::uint32_t>(productId)) + ")";
}

std::string wmiDeviceName(int vendorId, int productId) {
    std::string name;
    {
        // The WMI objects are locals of queryPnpName and are released when it returns, which is
        // before the apartment's destructor uninitialises COM.
        ComApartment com;
        name = queryPnpName(vendorId, productId);
    }
    return name.empty() ? wmiFallbackName(vendorId, productId) : name;
}

std::string deviceName(int vendorId, int productId) {
    // The cache answers a pointer to its entry, which the code below may rename in place.
    VHUsbEntry* entry = localUsbCache.findByIds(vendorId, productId);
    const bool cachedBefore = entry != nullptr;
    if (entry == nullptr) {
        // The second lookup sees whatever the enumeration added to the cache.
        enumerateHostControllers();
        entry = localUsbCache.findByIds(vendorId, productId);
    }
    if (entry == nullptr)
        return wmiDeviceName(vendorId, productId);

    const std::string fallback = wmiFallbackName(vendorId, productId);
    // Only an entry found before this call's enumeration is asked again. An entry added just now
    // was already named through wmiDeviceName during enumeration.
    if (cachedBefore && entry->prettyName() == fallback) {
        const std::string name = wmiDeviceName(vendorId, productId);
        // Only a real name replaces the fallback text.
        if (name != fallback)
            entry->setPrettyName(name);
    }
    std::string name = entry->prettyName();
    stripNonPrintable(name);
    // Writing the stripped text back keeps the cache holding the text this function answers.
    entry->setPrettyName(name);
    return name;
}

} // namespace zon
