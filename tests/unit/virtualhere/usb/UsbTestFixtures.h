// Fixtures of the local USB enumeration and naming tests: a sysfs tree in a temporary folder
// that the host layer reads, and a sysfs backend whose queries can be made to fail or answer
// other bytes.
#pragma once

#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "platform/host/usb/PnpEntities.h"
#include "platform/host/usb/SysfsUsbHost.h"
#include "platform/usb/Wmi.h"
#include "support/SysfsTree.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace usbtest {

// Sets an environment variable (or removes it, for none) while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// A fixture tree that the host layer reads, with no PnP fixture and no forced failures.
struct TreeOnDisk {
    testsupport::TempDir dir;
    testsupport::SysfsTree tree{dir.path()};
    ScopedEnv root{platform::usbRootVariable, tree.root()};
    ScopedEnv records{platform::pnpFixtureVariable, std::nullopt};
    ScopedEnv failures{platform::pnpFailVariable, std::nullopt};
};

inline testsupport::UsbDeviceModel keyboard(const std::string& serial = "K-0001") {
    testsupport::UsbDeviceModel model;
    model.vendorId = 0x1234;
    model.productId = 0x5678;
    model.manufacturer = "Acme";
    model.product = "Keyboard";
    model.serial = serial;
    return model;
}

// A composite device: three interfaces, class 0.
inline testsupport::UsbDeviceModel receiver() {
    testsupport::UsbDeviceModel model;
    model.vendorId = 0x046d;
    model.productId = 0xc52b;
    model.manufacturer = "Logitech";
    model.product = "USB Receiver";
    model.interfaces.resize(3);
    return model;
}

// A device without any text, of class 0xFF.
inline testsupport::UsbDeviceModel bareDevice() {
    testsupport::UsbDeviceModel model;
    model.vendorId = 0x046d;
    model.productId = 0x0010;
    model.deviceClass = 0xff;
    model.deviceSubClass = 0x01;
    model.interfaces[0].interfaceClass = 0xff;
    model.interfaces[0].driver.clear();
    return model;
}

// usb1 with four ports: a hub on port 1 (the keyboard on its port 2 and an identical keyboard
// on its port 3), nothing on port 2, the receiver on port 3 and the bare device on port 4.
struct StandardTree : TreeOnDisk {
    StandardTree() {
        tree.addController(1, 4);
        const std::string hub =
            tree.addDevice("usb1", 1, testsupport::UsbDeviceModel::hub(0x05e3, 0x0608, 4));
        tree.addDevice(hub, 2, keyboard());
        tree.addDevice(hub, 3, keyboard("K-0002"));
        tree.addDevice("usb1", 3, receiver());
        tree.addDevice("usb1", 4, bareDevice());
    }
};

// The cache as its dump lines ("VirtualHere device 0: ...").
inline std::vector<std::string> cacheLines() {
    testsupport::LoggerAt debug("debug");
    testsupport::LogCapture capture;
    zon::localUsbCache.dump(false);
    std::vector<std::string> lines;
    for (const auto& line : capture.lines())
        lines.push_back(line.substr(4)); // without "DD: "
    return lines;
}

inline std::string cachedName(int vendorId, int productId) {
    const zon::VHUsbEntry* entry = zon::localUsbCache.findByIds(vendorId, productId);
    return entry != nullptr ? entry->prettyName() : "<not cached>";
}

// The sysfs backend with a query that fails, answers of our own for descriptor requests, and a
// count of the walks.
class FakeHost : public platform::SysfsUsbHost {
public:
    using UsbIo = platform::UsbIo;
    using Handle = platform::UsbHandle;
    using Bytes = platform::Utf16Bytes;

    explicit FakeHost(const std::string& root) : SysfsUsbHost(root) { platform::setUsbHost(this); }
    ~FakeHost() override { platform::setUsbHost(nullptr); }

    std::string failing; // the name of the query that fails
    UsbIo failure = UsbIo::Failed;
    int walks = 0;
    std::vector<platform::DescriptorRequest> requests;
    // Answers a descriptor request in place of the tree when it returns a result.
    std::function<std::optional<UsbIo>(const Handle& hub, int port,
                                       const platform::DescriptorRequest&,
                                       std::vector<std::uint8_t>&)>
        answer;

    platform::ControllerMember hostControllerInterface(int index, std::string& path) override {
        walks += index == 0;
        return SysfsUsbHost::hostControllerInterface(index, path);
    }
    std::unique_ptr<Handle> openDevice(const std::string& path) override {
        const bool hub = path.rfind(platform::deviceNamespacePrefix, 0) == 0;
        return hub && failing == "openHub" ? nullptr : SysfsUsbHost::openDevice(path);
    }
    UsbIo hcdDriverKeyName(const Handle& h, Bytes& name) override {
        return fails("hcdDriverKeyName") ? failure : SysfsUsbHost::hcdDriverKeyName(h, name);
    }
    UsbIo hostControllerInfo(const Handle& h, platform::HostControllerInfo& info) override {
        return fails("hostControllerInfo") ? failure : SysfsUsbHost::hostControllerInfo(h, info);
    }
    UsbIo rootHubName(const Handle& h, Bytes& name) override {
        return fails("rootHubName") ? failure : SysfsUsbHost::rootHubName(h, name);
    }
    UsbIo hubPortCount(const Handle& h, int& count) override {
        return fails("hubPortCount") ? failure : SysfsUsbHost::hubPortCount(h, count);
    }
    UsbIo connectionInformationEx(const Handle& h, int port,
                                  platform::UsbConnectionInfo& info) override {
        return fails("connectionInformationEx") || fails("connectionInformation*")
                   ? failure
                   : SysfsUsbHost::connectionInformationEx(h, port, info);
    }
    UsbIo connectionInformation(const Handle& h, int port,
                                platform::UsbConnectionInfoLegacy& info) override {
        return fails("connectionInformation*") ? failure
                                               : SysfsUsbHost::connectionInformation(h, port, info);
    }
    UsbIo connectionDriverKeyName(const Handle& h, int port, Bytes& name) override {
        return fails("connectionDriverKeyName")
                   ? failure
                   : SysfsUsbHost::connectionDriverKeyName(h, port, name);
    }
    UsbIo connectionName(const Handle& h, int port, Bytes& name) override {
        return fails("connectionName") ? failure : SysfsUsbHost::connectionName(h, port, name);
    }
    UsbIo descriptorFromConnection(const Handle& h, int port,
                                   const platform::DescriptorRequest& request,
                                   std::vector<std::uint8_t>& bytes) override {
        requests.push_back(request);
        if (answer)
            if (const std::optional<UsbIo> result = answer(h, port, request, bytes))
                return *result;
        return SysfsUsbHost::descriptorFromConnection(h, port, request, bytes);
    }

    // The indexes of the string descriptors asked for, in order.
    std::vector<int> stringIndexes() const {
        std::vector<int> indexes;
        for (const auto& request : requests)
            if (request.value >> 8 == platform::stringDescriptorType)
                indexes.push_back(request.value & 0xFF);
        return indexes;
    }

private:
    bool fails(const char* query) const { return failing == query; }
};

} // namespace usbtest
