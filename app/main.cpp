// Process entry: hands the command line to the application and returns its exit code.
#include "app/MorvikApp.h"

#include <Poco/Exception.h>

#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    // The command line arrives in UTF-8 on the host: the wide-character conversion is a copy.
    std::vector<std::string> args(argv, argv + argc);
    try {
        auto app = std::make_unique<zon::MorvikApp>();
        return app->runProcess(args);
    } catch (const Poco::Exception& e) {
        std::cerr << e.displayText() << std::endl;
        return 70;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 70;
    }
}
