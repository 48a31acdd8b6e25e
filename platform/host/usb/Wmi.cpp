/*
 * Imitates the COM initialisation and WMI query calls on top of the host's PnP entity records.
 * Each step can be made to fail through an environment setting. Locator, services, enumerator and
 * objects form a chain that shares one loaded record list through shared_ptr. A PnpRecordsSnapshot
 * lets every connection made on a thread during its lifetime reuse a single load.
 */
#include "platform/usb/Wmi.h"

#include "platform/host/usb/PnpEntities.h"
#include "platform/host/usb/WqlQuery.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Nesting count of coInitializeEx calls on this thread.
thread_local int comInitCount = 0;
// Shared by all threads: set by the first coInitializeSecurity call in the process.
std::atomic<bool> securitySet{false};

// The records of this thread's outermost PnpRecordsSnapshot, once a connection has read them.
thread_local int snapshotDepth = 0;
thread_local std::shared_ptr<PnpEntities> snapshotRecords;

// The forced failure of `step` that MORVIK_HOST_PNP_FAIL names, if any.
std::optional<HResult> forcedFailure(const char* step) {
    const char* setting = std::getenv(pnpFailVariable);
    if (setting == nullptr)
        return std::nullopt;
    const std::string text = setting;
    const std::size_t length = std::strlen(step);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        if (item.size() > length && item.compare(0, length, step) == 0 && item[length] == '=')
            return static_cast<HResult>(std::strtoul(item.c_str() + length + 1, nullptr, 0));
    }
    return std::nullopt;
}

} // namespace

HResult coInitializeEx() {
    if (auto failure = forcedFailure("initialize"))
        return *failure;
    // The first call on a thread gives S_OK and nested calls give S_FALSE. A forced failure leaves
    // the count unchanged.
    return comInitCount++ == 0 ? S_OK_CODE : S_FALSE_CODE;
}

void coUninitialize() {
    // Extra calls beyond the count are ignored, so it never drops below zero.
    if (comInitCount > 0)
        --comInitCount;
}

HResult coInitializeSecurity() {
    if (auto failure = forcedFailure("security"))
        return *failure;
    // Only the first call in the process succeeds; every later call, from any thread, gets the
    // too-late code.
    return securitySet.exchange(true) ? RPC_E_TOO_LATE_CODE : S_OK_CODE;
}

namespace {

// One record of the results of a query.
class HostWbemObject : public WbemObject {
public:
    HostWbemObject(std::shared_ptr<PnpEntities> entities, std::size_t index,
                   std::shared_ptr<const WqlQuery> query)
        : entities_(std::move(entities)), index_(index), query_(std::move(query)) {}

    // DeviceID is always selected. A property that is not selected or not known is NOT_FOUND. A
    // record without the value still gives S_OK, with an empty value.
    HResult get(const std::string& property, std::optional<Utf16Bytes>& value) override {
        if (!query_->selects(property))
            return WBEM_E_NOT_FOUND_CODE;
        PnpEntity& entity = (*entities_)[index_];
        std::optional<std::string> text;
        if (wqlEquals(property, "DeviceID"))
            text = entity.deviceId();
        else if (wqlEquals(property, "Name"))
            text = entity.name();
        else if (wqlEquals(property, "Service"))
            text = entity.service();
        else
            return WBEM_E_NOT_FOUND_CODE;
        value = text ? std::optional<Utf16Bytes>(utf16leFromUtf8(*text)) : std::nullopt;
        return S_OK_CODE;
    }

private:
    std::shared_ptr<PnpEntities> entities_;
    std::size_t index_;
    std::shared_ptr<const WqlQuery> query_;
};

// The records that match a query, in their order.
class HostWbemEnumerator : public WbemEnumerator {
public:
    HostWbemEnumerator(std::shared_ptr<PnpEntities> entities, std::shared_ptr<const WqlQuery> query)
        : entities_(std::move(entities)), query_(std::move(query)) {}

    // position_ advances before the checks, so a skipped record is never seen again. At the end
    // the result is S_FALSE, on this call and every later one.
    HResult next(std::unique_ptr<WbemObject>& object) override {
        while (position_ < entities_->size()) {
            const std::size_t index = position_++;
            PnpEntity& entity = (*entities_)[index];
            if (!wqlLike(entity.deviceId(), query_->deviceIdPattern))
                continue;
            // A record without a service passes "NOT Service = ...".
            if (query_->excludedService && entity.service() &&
                wqlEquals(*entity.service(), *query_->excludedService))
                continue;
            // The object shares the records and the query, so it stays usable after the enumerator
            // is gone.
            object = std::make_unique<HostWbemObject>(entities_, index, query_);
            return S_OK_CODE;
        }
        return S_FALSE_CODE;
    }

private:
    std::shared_ptr<PnpEntities> entities_;
    std::shared_ptr<const WqlQuery> query_;
    std::size_t position_ = 0;
};

class HostWbemServices : public WbemServices {
public:
    explicit HostWbemServices(std::shared_ptr<PnpEntities> entities)
        : entities_(std::move(entities)) {}

    HResult setProxyBlanket() override {
        if (auto failure = forcedFailure("blanket"))
            return *failure;
        return S_OK_CODE;
    }

    // The language is compared without regard to case, and the flags are ignored. The query is
    // parsed once and shared by every result.
    HResult execQuery(const std::string& language, const std::string& query, long,
                      std::unique_ptr<WbemEnumerator>& results) override {
        if (auto failure = forcedFailure("query"))
            return *failure;
        if (!wqlEquals(language, "WQL"))
            return WBEM_E_INVALID_QUERY_TYPE_CODE;
        auto parsed = std::make_shared<WqlQuery>();
        if (!parseWqlQuery(query, *parsed))
            return WBEM_E_INVALID_QUERY_CODE;
        results = std::make_unique<HostWbemEnumerator>(entities_, std::move(parsed));
        return S_OK_CODE;
    }

private:
    std::shared_ptr<PnpEntities> entities_;
};

// The records are read when the connection is made.
class HostWbemLocator : public WbemLocator {
public:
    // Inside a snapshot, the first connection loads the records and stores them, and later
    // connections reuse them. Outside a snapshot, each connection loads them anew. A failed load
    // is never stored.
    HResult connectServer(const std::string& nameSpace,
                          std::unique_ptr<WbemServices>& services) override {
        if (auto failure = forcedFailure("connect"))
            return *failure;
        if (!wqlEquals(nameSpace, "ROOT\\CIMV2"))
            return WBEM_E_INVALID_NAMESPACE_CODE;
        std::shared_ptr<PnpEntities> entities = snapshotRecords;
        if (!entities) {
            entities = std::make_shared<PnpEntities>();
            if (!loadPnpEntities(*entities))
                return E_FAIL_CODE;
            if (snapshotDepth > 0)
                snapshotRecords = entities;
        }
        services = std::make_unique<HostWbemServices>(std::move(entities));
        return S_OK_CODE;
    }
};

} // namespace

HResult createWbemLocator(std::unique_ptr<WbemLocator>& locator) {
    if (auto failure = forcedFailure("locator"))
        return *failure;
    locator = std::make_unique<HostWbemLocator>();
    return S_OK_CODE;
}

// Snapshots nest; only the depth is counted.
PnpRecordsSnapshot::PnpRecordsSnapshot() {
    ++snapshotDepth;
}

// Only the end of the outermost snapshot drops the records, including those first loaded inside an
// inner snapshot.
PnpRecordsSnapshot::~PnpRecordsSnapshot() {
    if (--snapshotDepth == 0)
        snapshotRecords.reset();
}

} // namespace platform
