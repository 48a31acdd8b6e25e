// Times the local USB enumeration over a sysfs fixture tree of 4 host controllers, each with
// four 4-port hubs and 16 devices (64 devices in all, every fourth one composite), and one
// deviceName miss (ids that no device has: one enumeration, then the PnP query layer).
//
//   morvik_usb_bench [repeats]
#include "common/virtualhere/VHGlobalUsbEntryList.h"
#include "common/virtualhere/usb/DeviceNaming.h"
#include "common/virtualhere/usb/UsbEnumeration.h"
#include "platform/host/usb/PnpEntities.h"
#include "platform/host/usb/SysfsUsbHost.h"
#include "platform/usb/Wmi.h"
#include "support/SysfsTree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Wall time of one call on the monotonic clock, so clock adjustments during a run cannot skew it.
double milliseconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Upper middle for an even count: 20 runs give the 11th smallest. The vector is never empty,
    // because repeats is at least 1.
    return values[values.size() / 2];
}

void buildTree(testsupport::SysfsTree& tree) {
    int device = 0;
    for (int bus = 1; bus <= 4; ++bus) {
        const std::string root = tree.addController(bus, 4);
        for (int port = 1; port <= 4; ++port) {
            const std::string hub =
                tree.addDevice(root, port, testsupport::UsbDeviceModel::hub(0x05e3, 0x0608, 4));
            // device counts across all controllers from 0 to 63, so product ids 0x0100 to 0x013F
            // are unique. Bus 4, hub 4, port 4 is device 63, the one main looks up.
            for (int hubPort = 1; hubPort <= 4; ++hubPort, ++device) {
                testsupport::UsbDeviceModel model;
                model.vendorId = 0x2000 + bus;
                model.productId = 0x0100 + device;
                model.manufacturer = "Maker " + std::to_string(bus);
                model.product = "Device " + std::to_string(device);
                model.serial = "SN" + std::to_string(device);
                // Devices 0, 4, 8 and so on get three interfaces, making a quarter of them
                // composite.
                if (device % 4 == 0)
                    model.interfaces.resize(3);
                tree.addDevice(hub, hubPort, model);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // A missing argument means 20. Zero, a negative count or a non-number (atoi gives 0) becomes
    // 1.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char base[] = "/tmp/morvik-usb-bench-XXXXXX";
    if (::mkdtemp(base) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = std::string(base) + "/";
    int result = 0;
    {
        testsupport::SysfsTree tree(folder);
        buildTree(tree);
        ::setenv(platform::usbRootVariable, tree.root().c_str(), 1);
        ::unsetenv(platform::pnpFixtureVariable);
        ::unsetenv(platform::pnpFailVariable);

        bool walked = true;
        // The first walk is timed alone and checked: its cache must hold the last device under its
        // composed name. Otherwise the exit code is 1, while the timings still print.
        const double first = milliseconds([&] { walked = zon::enumerateHostControllers(); });
        const zon::VHUsbEntry* last = zon::localUsbCache.findByIds(0x2004, 0x0100 + 63);
        if (!walked || last == nullptr || last->prettyName() != "Maker 4 Device 63") {
            std::fprintf(stderr, "the walk did not cache the fixture's devices\n");
            result = 1;
        }
        std::vector<double> walks, misses;
        for (int i = 0; i < repeats; ++i)
            walks.push_back(milliseconds([] { zon::enumerateHostControllers(); }));
        std::string name;
        for (int i = 0; i < repeats; ++i)
            misses.push_back(milliseconds([&] { name = zon::deviceName(0x1111, 0x2222); }));

        std::printf("enumerateHostControllers, 4 controllers, 16 hubs, 64 devices: first run "
                    "%.2f ms, median of %d further runs %.2f ms\n",
                    first, repeats, median(walks));
        std::printf("deviceName miss (one enumeration, then the PnP query layer): median of %d "
                    "%.2f ms (\"%s\")\n",
                    repeats, median(misses), name.c_str());
    }
    std::filesystem::remove_all(base);
    return result;
}
