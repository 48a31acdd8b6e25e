// The host's service database: a folder with one record file per service and a lock file.
//
// Its place is a setting of the host layer: MORVIK_HOST_SERVICE_DB names the folder; unset or
// empty, it is /var/lib/morvik-host/services. Tests point it at a temporary folder. Several
// processes may use the database at once: every read-modify-write of a record happens under the
// database's lock (ServiceDatabaseLock).
#pragma once

#include "platform/host/service/ServiceRecord.h"

#include <cstdint>
#include <string>

namespace platform {

constexpr const char* serviceDatabaseVariable = "MORVIK_HOST_SERVICE_DB";
constexpr const char* defaultServiceDatabaseDir = "/var/lib/morvik-host/services";

// The database folder as the setting gives it now.
std::string serviceDatabaseDir();

// Holds the database's lock (an exclusive lock of its lock file) while it lives; the lock is not
// passed on to processes started meanwhile. A database folder that does not exist is made only
// with `create`; without it there is nothing to lock, and the lock is held all the same.
class ServiceDatabaseLock {
public:
    explicit ServiceDatabaseLock(bool create = false);
    ~ServiceDatabaseLock();
    ServiceDatabaseLock(const ServiceDatabaseLock&) = delete;
    ServiceDatabaseLock& operator=(const ServiceDatabaseLock&) = delete;

    // False, with the Windows code in error(), when the folder or its lock cannot be had.
    bool held() const { return held_; }
    std::uint32_t error() const { return error_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    int fd_ = -1;
    bool held_ = false;
    std::uint32_t error_ = 0;
};

// The record of the service `name` (names compare without regard to ASCII case). False with the
// last error set: 1060 when there is no such service, 13 for a record that cannot be read back,
// or the code of the failed read. Callers hold the lock.
bool readServiceRecord(const ServiceDatabaseLock& lock, const std::string& name,
                       ServiceRecord& record);

// Writes the record whole (a reader sees the old record or the new one); false with the last
// error set.
bool writeServiceRecord(const ServiceDatabaseLock& lock, const ServiceRecord& record);

// Removes the record; false with the last error set (1060 when there is none).
bool removeServiceRecord(const ServiceDatabaseLock& lock, const std::string& name);

} // namespace platform
