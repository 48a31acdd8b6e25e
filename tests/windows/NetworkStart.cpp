// Windows Sockets for a test program: a statically linked POCO does not start them by itself, and
// the test programs have no main of the program's own (app/main.cpp starts them there).
#include <Poco/Net/Net.h>

namespace {

struct NetworkStart {
    NetworkStart() { Poco::Net::initializeNetwork(); }
    ~NetworkStart() { Poco::Net::uninitializeNetwork(); }
};

const NetworkStart networkStart;

} // namespace
