// The COM and WMI chain of device naming against the system's WMI service.
#include "platform/usb/Wmi.h"

#include "UnderWine.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

using namespace platform;

namespace {

// Properties come back as UTF-16LE bytes, so expected names are converted from UTF-8 before
// comparing.
Utf16Bytes utf16(const char* text) {
    return utf16leFromUtf8(text);
}

// COM on the test's thread and a connection to "ROOT\CIMV2" with the proxy blanket set.
class WmiConnection : public ::testing::Test {
protected:
    void SetUp() override {
        const HResult started = coInitializeEx();
        // S_FALSE means COM was already started on this thread. Both results count as a start that
        // TearDown balances.
        ASSERT_TRUE(started == S_OK_CODE || started == S_FALSE_CODE) << std::hex << started;
        const HResult security = coInitializeSecurity();
        // RPC_E_TOO_LATE means security was set earlier in the process and is accepted.
        ASSERT_TRUE(!failedResult(security) || security == RPC_E_TOO_LATE_CODE)
            << std::hex << security;
        ASSERT_EQ(createWbemLocator(locator), S_OK_CODE);
        ASSERT_EQ(locator->connectServer("ROOT\\CIMV2", services), S_OK_CODE);
        ASSERT_EQ(services->setProxyBlanket(), S_OK_CODE);
    }
    void TearDown() override {
        // The WMI objects are released before COM is uninitialized, so none outlives it.
        services.reset();
        locator.reset();
        coUninitialize();
    }

    HResult query(const std::string& language, const std::string& text,
                  std::unique_ptr<WbemEnumerator>& results) {
        // Forward-only and returning immediately: the enumerator hands out objects as they arrive
        // and cannot be rewound.
        return services->execQuery(language, text,
                                   WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, results);
    }

    std::unique_ptr<WbemLocator> locator;
    std::unique_ptr<WbemServices> services;
};

} // namespace

TEST_F(WmiConnection, PnpEntitiesAnswerTheirNames) {
    std::unique_ptr<WbemEnumerator> results;
    ASSERT_EQ(query("WQL", "SELECT Name, Service FROM Win32_PnPEntity", results), S_OK_CODE);
    int objects = 0;
    std::unique_ptr<WbemObject> object;
    HResult next = S_OK_CODE;
    // next answers S_OK for each object and S_FALSE once none remain. Any other result ends the
    // loop and fails the check after it.
    while ((next = results->next(object)) == S_OK_CODE) {
        ++objects;
        std::optional<Utf16Bytes> name;
        ASSERT_EQ(object->get("Name", name), S_OK_CODE);
        std::optional<Utf16Bytes> other;
        // A property the class lacks gives WBEM_E_NOT_FOUND rather than an empty value.
        EXPECT_EQ(object->get("NoSuchProperty", other), WBEM_E_NOT_FOUND_CODE);
        if (underWine()) {
            EXPECT_EQ(name, utf16("Wine PnP Device"));
            EXPECT_EQ(object->get("Service", other), WBEM_E_NOT_FOUND_CODE);
        }
    }
    EXPECT_EQ(next, S_FALSE_CODE);
    EXPECT_GT(objects, 0);
}

TEST_F(WmiConnection, QueriesThatCannotRunFailWithTheirResult) {
    const std::tuple<const char*, const char*, HResult> cases[] = {
        {"WQL", "SELECT Name FROM", WBEM_E_INVALID_QUERY_CODE},
        {"SQL", "SELECT Name FROM Win32_PnPEntity", WBEM_E_INVALID_QUERY_TYPE_CODE},
    };
    for (const auto& [language, text, expected] : cases) {
        std::unique_ptr<WbemEnumerator> results;
        // A malformed WQL text and an unknown query language each fail with their own result, and
        // no enumerator is handed out.
        EXPECT_EQ(query(language, text, results), expected) << text;
        EXPECT_EQ(results, nullptr);
    }
}

TEST_F(WmiConnection, NamingQueriesOfAUsbDeviceFindNoneUnderWine) {
    if (!underWine())
        GTEST_SKIP() << "the answers depend on the machine's devices";
    // Wine's PnP entities have no Service property, and none is a USB device.
    std::unique_ptr<WbemEnumerator> results;
    const HResult excluding = query("WQL",
                                    "SELECT Name, Service FROM Win32_PnPEntity WHERE DeviceID "
                                    "LIKE 'USB%VID_%46D%PID_%10%' AND NOT Service = 'usbccgp'",
                                    results);
    // Any failing result is accepted for the query that excludes a service.
    EXPECT_TRUE(failedResult(excluding)) << std::hex << excluding;
    ASSERT_EQ(query("WQL",
                    "SELECT Name, Service FROM Win32_PnPEntity WHERE DeviceID LIKE "
                    "'USB%VID_%46D%PID_%10%'",
                    results),
              S_OK_CODE);
    std::unique_ptr<WbemObject> object;
    // The query without the exclusion runs but matches nothing: the first next answers S_FALSE and
    // sets no object.
    EXPECT_EQ(results->next(object), S_FALSE_CODE);
    EXPECT_EQ(object, nullptr);
}

TEST(Wmi, FailedComStartIsNotBalanced) {
    // A thread whose COM another part of the process started in a single-threaded apartment:
    // the start fails, and the balancing call must leave that apartment alone.
    std::thread([] {
        // The thread first enters a single-threaded apartment, so coInitializeEx, asking for a
        // different model, fails with RPC_E_CHANGED_MODE.
        ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(coInitializeEx(), static_cast<HResult>(RPC_E_CHANGED_MODE));
        coUninitialize();
        // Had coUninitialize left the apartment, this would answer S_OK. S_FALSE shows it is still
        // entered, and the two CoUninitialize calls balance the two successful starts.
        EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        ::CoUninitialize();
        ::CoUninitialize();
    }).join();
}
