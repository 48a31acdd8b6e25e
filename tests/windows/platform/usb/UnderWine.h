// Whether the test runs under Wine, whose system has no USB host controllers and a WMI of its own.
#pragma once

#include <windows.h>

inline bool underWine() {
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}
