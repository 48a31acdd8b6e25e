// The COM and WMI steps that device naming takes, each answering an HRESULT: COM start and
// security, the WMI locator, the connection to "ROOT\CIMV2", the proxy blanket, and ExecQuery of
// a WQL query over Win32_PnPEntity. The objects release themselves when destroyed.
//
// On Windows these are the COM calls themselves. The Linux host answers the queries
// (platform/host/usb/WqlQuery.h) over its PnP entity records (platform/host/usb/PnpEntities.h),
// with these settings (environment variables):
//   MORVIK_HOST_PNP_FIXTURE  the records' fixture file (see platform/host/usb/PnpEntities.h).
//   MORVIK_HOST_PNP_FAIL     forced failures, comma-separated "step=HRESULT" (hexadecimal with
//                            "0x", or decimal), for the steps "initialize", "security",
//                            "locator", "connect", "blanket" and "query";
//                            e.g. "connect=0x80070005".
#pragma once

#include "platform/usb/UsbHost.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

constexpr const char* pnpFailVariable = "MORVIK_HOST_PNP_FAIL";

using HResult = std::uint32_t;

inline bool failedResult(HResult result) {
    return (result & 0x80000000u) != 0;
}

constexpr HResult S_OK_CODE = 0;
constexpr HResult S_FALSE_CODE = 1; // also WBEM_S_FALSE: fewer objects than asked for
constexpr HResult E_POINTER_CODE = 0x80004003;
constexpr HResult E_FAIL_CODE = 0x80004005;
constexpr HResult E_UNEXPECTED_CODE = 0x8000FFFF;
constexpr HResult RPC_E_TOO_LATE_CODE = 0x80010119;
constexpr HResult RPC_E_NO_GOOD_SECURITY_PACKAGES_CODE = 0x8001011A;
constexpr HResult E_ACCESSDENIED_CODE = 0x80070005;
constexpr HResult E_OUTOFMEMORY_CODE = 0x8007000E;
constexpr HResult E_INVALIDARG_CODE = 0x80070057;
constexpr HResult WBEM_E_NOT_FOUND_CODE = 0x80041002;
constexpr HResult WBEM_E_INVALID_NAMESPACE_CODE = 0x8004100E;
constexpr HResult WBEM_E_INVALID_QUERY_CODE = 0x80041017;
constexpr HResult WBEM_E_INVALID_QUERY_TYPE_CODE = 0x80041018;

// ExecQuery flags: forward-only, return immediately.
constexpr long WBEM_FLAG_FORWARD_ONLY = 0x20;
constexpr long WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;

// CoInitializeEx for the multithreaded apartment: S_OK, or S_FALSE when the thread has COM
// already. Each call is balanced by coUninitialize.
HResult coInitializeEx();
void coUninitialize();

// CoInitializeSecurity with the process defaults (default authentication services and level,
// impersonation, no capabilities). Only the first call of a process sets them; later calls
// answer RPC_E_TOO_LATE.
HResult coInitializeSecurity();

// One object of a query's results.
class WbemObject {
public:
    virtual ~WbemObject() = default;
    // Get: a text property as UTF-16LE (a BSTR), or none for a null value or one that is not a
    // text. WBEM_E_NOT_FOUND for a property that the object does not have (the query did not
    // select it; key properties such as DeviceID are always there).
    virtual HResult get(const std::string& property, std::optional<Utf16Bytes>& value) = 0;
};

// The results of a query, forward only.
class WbemEnumerator {
public:
    virtual ~WbemEnumerator() = default;
    // Next with no time limit, one object: S_OK with the object, S_FALSE after the last.
    virtual HResult next(std::unique_ptr<WbemObject>& object) = 0;
};

class WbemServices {
public:
    virtual ~WbemServices() = default;
    // CoSetProxyBlanket (WINNT authentication, call level, impersonation).
    virtual HResult setProxyBlanket() = 0;
    virtual HResult execQuery(const std::string& language, const std::string& query, long flags,
                              std::unique_ptr<WbemEnumerator>& results) = 0;
};

class WbemLocator {
public:
    virtual ~WbemLocator() = default;
    // ConnectServer with no user, password, locale, authority or context.
    virtual HResult connectServer(const std::string& nameSpace,
                                  std::unique_ptr<WbemServices>& services) = 0;
};

// While one lives, the connections made on this thread share the records that the first of
// them read: a walk over all devices, which names each one, reads the records once. Only the
// Linux host reads records of its own; on Windows every query asks WMI.
class PnpRecordsSnapshot {
public:
    PnpRecordsSnapshot();
    ~PnpRecordsSnapshot();
    PnpRecordsSnapshot(const PnpRecordsSnapshot&) = delete;
    PnpRecordsSnapshot& operator=(const PnpRecordsSnapshot&) = delete;
};

// CoCreateInstance of the WMI locator (in-process server).
HResult createWbemLocator(std::unique_ptr<WbemLocator>& locator);

} // namespace platform
