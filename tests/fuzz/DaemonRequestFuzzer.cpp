// libFuzzer target: arbitrary bytes into the message parser and into the daemon's request
// handler, without sockets. An input is a sequence of request texts separated by 0xFF bytes (a
// byte that UTF-8 text never holds), all handled from a clean daemon state, so one input can
// reach states that take several requests (a device bound, then a connect request for it).
#include "app/daemon/DaemonRequestHandler.h"
#include "common/virtualhere/VHClock.h"
#include "runtime/Log.h"
#include "runtime/ZonLogger.h"
#include "runtime/ZonMessage.h"
#include "support/DaemonTestState.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Logger.h>
#include <Poco/NullChannel.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zon;

namespace {

// Each request moves the clock a second on, so pending requests expire within one input.
std::uint64_t fuzzTick = 0;
std::uint64_t readTick() {
    return fuzzTick;
}

void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", what, text.c_str());
    std::abort();
}

DaemonEnvironment fuzzEnvironment() {
    DaemonEnvironment environment;
    // Some devices keep the fallback name, so the naming tries run too.
    environment.deviceName = [](int vendorId, int productId, const std::string&,
                                const std::string&) {
        if ((vendorId & 1) != 0)
            return std::string("USB Device (0x1, 0x2)");
        return "Device " + std::to_string(vendorId) + ":" + std::to_string(productId);
    };
    environment.isVHServerRunning = [] { return true; };
    environment.vhServerName = [] { return std::string("fuzz-host"); };
    environment.vhState = [] { return 4; };
    environment.sleep = [](int) {};
    return environment;
}

// Every line is formatted and written, into nothing.
ZonLogger& nullLogger() {
    static ZonLogger* logger = [] {
        auto* made = new ZonLogger(&Poco::Logger::get("Fuzz"));
        made->pocoLogger().setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::NullChannel));
        made->setLevel("trace");
        return made;
    }();
    return *logger;
}

// The parser alone: a text that parses prints as compact JSON that parses again to the same
// text, and the getters answer or throw a POCO exception.
void parseMessage(const std::string& text) {
    const ZonMessage message(text);
    if (!message.isValid())
        return;
    const std::string printed = message.toString();
    const ZonMessage again(printed);
    if (!again.isValid() || again.toString() != printed)
        fail("message does not print back", text);
    for (const char* key : {"type", "VHDevAddress", "VHConnectionID", "VHDevVendorId"}) {
        try {
            message.getInt(key);
        } catch (const Poco::Exception&) {
        }
        try {
            message.getBool(key);
        } catch (const Poco::Exception&) {
        }
        message.getString(key);
        message.isNull(key);
    }
}

// Every reply is a device-list message with an array of devices.
void checkReply(const std::string& reply) {
    try {
        Poco::JSON::Parser parser;
        const Poco::JSON::Object::Ptr object =
            parser.parse(reply).extract<Poco::JSON::Object::Ptr>();
        if (object->getValue<int>("type") != 325 || object->getArray("VHDevList").isNull())
            fail("reply is no device list", reply);
    } catch (const Poco::Exception&) {
        fail("reply does not parse", reply);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        setProcessLogger(&nullLogger());
        setVHTickSource(&readTick);
        return true;
    }();
    (void)ready;

    testsupport::resetDaemonState();
    fuzzTick = 1000000;
    DaemonRequestHandler handler(fuzzEnvironment());
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = input.find('\xFF', start);
        const std::string text = input.substr(start, end == std::string::npos ? end : end - start);
        parseMessage(text);
        const DaemonRequestResult result = handler.handleRequest(text);
        if (result.reply)
            checkReply(*result.reply);
        fuzzTick += 1000;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 0;
}
