/*
 * Wraps COM and WMI for the platform interfaces: coInitializeEx and coUninitialize keep a
 * per-thread count, createWbemLocator makes the locator, its connectServer gives services, their
 * execQuery gives an enumerator, and the enumerator's objects have their string properties read as
 * raw UTF-16 bytes. Each wrapper owns its COM pointer through ComRef and releases it when
 * destroyed. Every call answers its HRESULT as HResult and sets its out parameter only on success.
 * COM must be started on the thread before the locator is made.
 */
#include "platform/usb/Wmi.h"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

namespace platform {

namespace {

// The CoInitializeEx calls of this thread that succeeded and are not yet balanced: only those
// are balanced by CoUninitialize.
thread_local int comStarts = 0;

HResult resultOf(HRESULT result) {
    return static_cast<HResult>(result);
}

// A COM interface pointer, released when replaced or destroyed.
template <typename Interface> class ComRef {
public:
    ComRef() = default;
    // Leaves the source empty so that only one of the two releases the pointer.
    ComRef(ComRef&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ~ComRef() { reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    // The place for a call to store a new pointer in.
    Interface** out() {
        // Releasing first keeps a reused ComRef from leaking the pointer it held when the call
        // overwrites it.
        reset();
        return &pointer_;
    }
    void reset() {
        if (pointer_ != nullptr)
            pointer_->Release();
        pointer_ = nullptr;
    }

private:
    Interface* pointer_ = nullptr;
};

std::wstring wide(const std::string& text) {
    // The first call only measures the UTF-16 length; an empty or invalid text measures 0 and
    // yields an empty string, and the second call is skipped.
    const int count =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(count > 0 ? count : 0), L'\0');
    if (count > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0],
                              count);
    return result;
}

// A BSTR of a UTF-8 text, freed when destroyed; null when it could not be made.
class Bstr {
public:
    explicit Bstr(const std::string& text) {
        const std::wstring units = wide(text);
        text_ = ::SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
    }
    ~Bstr() { ::SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return text_; }

private:
    BSTR text_ = nullptr;
};

class Variant {
public:
    Variant() { ::VariantInit(&value_); }
    ~Variant() { ::VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT* get() { return &value_; }

private:
    VARIANT value_;
};

class WinWbemObject : public WbemObject {
public:
    explicit WinWbemObject(ComRef<IWbemClassObject> object) : object_(std::move(object)) {}

    HResult get(const std::string& property, std::optional<Utf16Bytes>& value) override {
        Variant answer;
        const HRESULT result =
            object_->Get(wide(property).c_str(), 0, answer.get(), nullptr, nullptr);
        // A failed Get returns before value is touched, so the caller's previous value stays.
        if (FAILED(result))
            return resultOf(result);
        value.reset();
        // A property that is present but not a string, such as VT_NULL for an unset one, succeeds
        // with an empty value.
        if (V_VT(answer.get()) == VT_BSTR && V_BSTR(answer.get()) != nullptr) {
            const BSTR text = V_BSTR(answer.get());
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
            // SysStringByteLen counts the bytes without the terminator, so a BSTR of two
            // characters gives four bytes.
            value = Utf16Bytes(bytes, bytes + ::SysStringByteLen(text));
        }
        return resultOf(result);
    }

private:
    ComRef<IWbemClassObject> object_;
};

class WinWbemEnumerator : public WbemEnumerator {
public:
    explicit WinWbemEnumerator(ComRef<IEnumWbemClassObject> results)
        : results_(std::move(results)) {}

    HResult next(std::unique_ptr<WbemObject>& object) override {
        ComRef<IWbemClassObject> found;
        ULONG count = 0;
        // WBEM_INFINITE waits until the next object or the end of the results; one object is asked
        // for per call.
        const HRESULT result = results_->Next(WBEM_INFINITE, 1, found.out(), &count);
        if (FAILED(result))
            return resultOf(result);
        // The end of the results comes as success with no object; it is answered as S_FALSE_CODE
        // and leaves object as it was.
        if (count == 0 || found.get() == nullptr)
            return S_FALSE_CODE;
        object = std::make_unique<WinWbemObject>(std::move(found));
        return resultOf(result);
    }

private:
    ComRef<IEnumWbemClassObject> results_;
};

class WinWbemServices : public WbemServices {
public:
    explicit WinWbemServices(ComRef<IWbemServices> services) : services_(std::move(services)) {}

    HResult setProxyBlanket() override {
        // Sets Windows authentication, checked at each call, and impersonation on the services
        // proxy.
        return resultOf(::CoSetProxyBlanket(services_.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE,
                                            nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE));
    }

    HResult execQuery(const std::string& language, const std::string& query, long flags,
                      std::unique_ptr<WbemEnumerator>& results) override {
        const Bstr languageText(language);
        const Bstr queryText(query);
        // A text that fails to allocate ends the query before WMI is called; both BSTRs are freed
        // when the method returns.
        if (languageText.get() == nullptr || queryText.get() == nullptr)
            return E_OUTOFMEMORY_CODE;
        ComRef<IEnumWbemClassObject> found;
        const HRESULT result =
            services_->ExecQuery(languageText.get(), queryText.get(), flags, nullptr, found.out());
        if (FAILED(result))
            return resultOf(result);
        results = std::make_unique<WinWbemEnumerator>(std::move(found));
        return resultOf(result);
    }

private:
    ComRef<IWbemServices> services_;
};

class WinWbemLocator : public WbemLocator {
public:
    explicit WinWbemLocator(ComRef<IWbemLocator> locator) : locator_(std::move(locator)) {}

    HResult connectServer(const std::string& nameSpace,
                          std::unique_ptr<WbemServices>& services) override {
        const Bstr name(nameSpace);
        if (name.get() == nullptr)
            return E_OUTOFMEMORY_CODE;
        ComRef<IWbemServices> connected;
        // Null user, password, locale and authority connect as the current user with the default
        // locale.
        const HRESULT result = locator_->ConnectServer(name.get(), nullptr, nullptr, nullptr, 0,
                                                       nullptr, nullptr, connected.out());
        if (FAILED(result))
            return resultOf(result);
        services = std::make_unique<WinWbemServices>(std::move(connected));
        return resultOf(result);
    }

private:
    ComRef<IWbemLocator> locator_;
};

} // namespace

HResult coInitializeEx() {
    // COINIT_MULTITHREADED puts the thread in the multithreaded apartment; a thread already in a
    // single-threaded one fails, and that failure is not counted.
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE, meaning COM was already started on this thread, also succeeds and is counted, since
    // it too needs its own CoUninitialize.
    if (SUCCEEDED(result))
        ++comStarts;
    return resultOf(result);
}

void coUninitialize() {
    // Without a counted start nothing is balanced, so a call after a failed coInitializeEx leaves
    // COM as it was.
    if (comStarts == 0)
        return;
    --comStarts;
    ::CoUninitialize();
}

HResult coInitializeSecurity() {
    // Sets process-wide COM security: -1 lets COM choose the authentication services, with the
    // default authentication level and impersonation.
    return resultOf(::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE,
                                           nullptr));
}

HResult createWbemLocator(std::unique_ptr<WbemLocator>& locator) {
    ComRef<IWbemLocator> made;
    // The locator is made in process.
    const HRESULT result =
        ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                           reinterpret_cast<void**>(made.out()));
    if (FAILED(result))
        return resultOf(result);
    locator = std::make_unique<WinWbemLocator>(std::move(made));
    return resultOf(result);
}

// Windows keeps no records of its own: every connection asks WMI.
PnpRecordsSnapshot::PnpRecordsSnapshot() = default;
PnpRecordsSnapshot::~PnpRecordsSnapshot() = default;

} // namespace platform
