#include "platform/usb/UsbHost.h"

#include "platform/usb/SysfsUsbHost.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<UsbHost*> installedHost{nullptr};

} // namespace

std::shared_ptr<UsbHost> usbHost() {
    if (UsbHost* host = installedHost.load())
        return std::shared_ptr<UsbHost>(host, [](UsbHost*) {});
    return std::make_shared<SysfsUsbHost>(usbSysfsRoot());
}

void setUsbHost(UsbHost* host) {
    installedHost.store(host);
}

} // namespace platform
