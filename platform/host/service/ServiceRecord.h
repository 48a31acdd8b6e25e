// One service of the host's service manager as its database keeps it, and the record's text form.
#pragma once

#include "platform/service/ServiceTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ServiceRecord {
    std::string name;
    std::string displayName;
    std::string description;
    // The program and its arguments in the Windows command-line form.
    std::string commandLine;
    std::uint32_t startType = SERVICE_DEMAND_START_TYPE;
    std::uint32_t state = SERVICE_STOPPED_STATE;
    std::uint32_t processId = 0;
    // When the process started (the system's count since boot): tells the service's process
    // from a later one that got the same id.
    std::uint64_t processStart = 0;
    std::uint32_t exitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
    std::vector<ServiceAccessEntry> access;
};

// A name that the database can keep: not empty, at most 256 characters, printable ASCII without
// a folder separator, and not beginning with a dot.
bool isValidServiceName(const std::string& name);

// The record as lines of "Key=value"; line ends and backslashes in values are escaped.
std::string formatServiceRecord(const ServiceRecord& record);

// Reads the text form; false when a line is malformed or the name is missing or invalid.
bool parseServiceRecord(const std::string& text, ServiceRecord& record);

} // namespace platform
