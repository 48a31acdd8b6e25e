/*
 * Records and removes services in the host's service manager through the platform layer, and
 * reports each failure by throwing a POCO exception. Both public operations open the manager with
 * full access through openManager, then open or create the service under it, each handle held in a
 * ScopedServiceHandle for the scope. Registration creates the service on demand, then sets the
 * requested start type and description, so a throw at either of those later steps leaves the
 * service recorded.
 */
#include "app/service/ServiceRegistration.h"

#include "platform/WinError.h"
#include "platform/service/ServiceManager.h"

#include <Poco/Exception.h>
#include <Poco/String.h>

namespace zon {

namespace {

using namespace platform;

// The manager as POCO's service class opens it, with full access.
ServiceHandle openManager() {
    ServiceHandle manager = openServiceManager(SC_MANAGER_ALL_ACCESS_RIGHTS);
    if (manager == nullptr)
        throw Poco::SystemException("cannot open Service Control Manager");
    return manager;
}

} // namespace

std::string serviceStartupMode(const std::string& value) {
    // Only the first four characters are compared, so "automatic" and "AUTO" both give "auto",
    // while "au" does not match.
    if (Poco::icompare(value, 4, std::string("auto")) == 0)
        return "auto";
    if (Poco::icompare(value, std::string("manual")) == 0)
        return "manual";
    throw Poco::InvalidArgumentException(
        "argument to startup option must be 'auto[matic]' or 'manual'");
}

void registerHostService(const std::string& name, const std::string& commandLine,
                         const std::string& displayName, const std::string& startup,
                         const std::string& description) {
    ScopedServiceHandle manager(openManager());
    // An empty display name falls back to the service name.
    ScopedServiceHandle service(
        createService(manager.get(), name, displayName.empty() ? name : displayName,
                      SERVICE_ALL_ACCESS_RIGHTS, SERVICE_DEMAND_START_TYPE, commandLine));
    if (service.get() == nullptr)
        throw Poco::SystemException("cannot register service", name);
    // A startup value other than "auto" or "manual", including empty, stays
    // SERVICE_NO_CHANGE_VALUE, so the on-demand type set at creation is kept.
    std::uint32_t startType = SERVICE_NO_CHANGE_VALUE;
    if (startup == "auto")
        startType = SERVICE_AUTO_START_TYPE;
    else if (startup == "manual")
        startType = SERVICE_DEMAND_START_TYPE;
    if (!changeServiceStartType(service.get(), startType))
        throw Poco::SystemException("cannot change service startup mode");
    if (!description.empty() && !changeServiceDescription(service.get(), description))
        throw Poco::SystemException("cannot set service description", name);
}

void unregisterHostService(const std::string& name) {
    ScopedServiceHandle manager(openManager());
    ScopedServiceHandle service(openService(manager.get(), name, SERVICE_ALL_ACCESS_RIGHTS));
    // A missing service throws NotFoundException, which is kept apart from the SystemException
    // thrown when the delete itself fails.
    if (service.get() == nullptr)
        throw Poco::NotFoundException("service does not exist", name);
    if (!deleteService(service.get()))
        throw Poco::SystemException("cannot unregister service", name);
}

} // namespace zon
