// Process entry: hands the command line to the application and returns its exit code.
#include "app/ExitCodes.h"
#include "app/MorvikApp.h"

#include "platform/StandardStreams.h"

#include <Poco/Exception.h>
#include <Poco/Util/Application.h>

#include <iostream>
#include <memory>

#if defined(POCO_OS_FAMILY_WINDOWS)
#include <Poco/Net/Net.h>
#include <Poco/UnicodeConverter.h>
#endif

namespace {

int runApplication(const std::vector<std::string>& args) {
    try {
        auto app = std::make_unique<zon::MorvikApp>();
        return app->runProcess(args);
    } catch (const Poco::Exception& e) {
        std::cerr << e.displayText() << std::endl;
        return Poco::Util::Application::EXIT_SOFTWARE;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return Poco::Util::Application::EXIT_SOFTWARE;
    }
}

} // namespace

#if defined(POCO_OS_FAMILY_WINDOWS)
int wmain(int argc, wchar_t** argv) {
    platform::openClosedStandardStreams();
    // A statically linked POCO does not start Windows Sockets by itself.
    Poco::Net::initializeNetwork();
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string arg;
        Poco::UnicodeConverter::toUTF8(argv[i], arg);
        args.push_back(std::move(arg));
    }
    const int code = runApplication(args);
    Poco::Net::uninitializeNetwork();
    return code;
}
#else
int main(int argc, char** argv) {
    // Before anything is opened, so that nothing opened takes a closed standard descriptor.
    platform::openClosedStandardStreams();
    // The command line arrives in UTF-8 on the host: the wide-character conversion is a copy.
    return runApplication(std::vector<std::string>(argv, argv + argc));
}
#endif
