// Values of the service manager that both builds share, with their Windows values: the states,
// the start types and the entries of a service's access list.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Service states.
constexpr std::uint32_t SERVICE_STOPPED_STATE = 1;
constexpr std::uint32_t SERVICE_START_PENDING_STATE = 2;
constexpr std::uint32_t SERVICE_STOP_PENDING_STATE = 3;
constexpr std::uint32_t SERVICE_RUNNING_STATE = 4;
constexpr std::uint32_t SERVICE_CONTINUE_PENDING_STATE = 5;
constexpr std::uint32_t SERVICE_PAUSE_PENDING_STATE = 6;
constexpr std::uint32_t SERVICE_PAUSED_STATE = 7;

// Start types.
constexpr std::uint32_t SERVICE_AUTO_START_TYPE = 2;
constexpr std::uint32_t SERVICE_DEMAND_START_TYPE = 3;
constexpr std::uint32_t SERVICE_DISABLED_TYPE = 4;

// One entry of a service's access list: the rights that a security identifier (as text, for
// example "S-1-1-0" for everyone) holds on the service.
struct ServiceAccessEntry {
    std::string sid;
    std::uint32_t rights = 0;
};

} // namespace platform
