// The program's console control handler (platform/Signals.h), which takeConsoleControls installs;
// declared for the tests, which play the system's calls of it. A PHANDLER_ROUTINE: BOOL WINAPI
// (DWORD), spelt without <windows.h>, which must come after the POCO and socket headers.
#pragma once

namespace platform {

int __stdcall handleConsoleControl(unsigned long event);

} // namespace platform
