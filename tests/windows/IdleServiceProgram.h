// The test service program (IdleService.cpp) as the Windows tests install it.
#pragma once

#include <windows.h>

#include <random>
#include <string>

// The service program, built beside the test program that runs.
inline std::string idleServicePath() {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1) + "idleservice.exe";
}

// A service name of its own for a test: Wine reuses process ids at once, and tests run side by
// side, so a random part keeps two tests of one tick apart.
inline std::string uniqueServiceName(const std::string& prefix) {
    return prefix + std::to_string(::GetCurrentProcessId()) + "_" +
           std::to_string(::GetTickCount64()) + "_" + std::to_string(std::random_device{}());
}
