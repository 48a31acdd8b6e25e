#include "../SimProcesses.h"

#include "../../win/WinHelpers.h"

#include <windows.h>

#include <tlhelp32.h>

namespace vhsim {

namespace {

// One argument of a command line as the C runtime splits it again: quoted when it holds a
// blank, a tab or a double quote (or is empty), with the backslashes before a double quote
// doubled.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

bool sameName(const wchar_t* left, const std::wstring& right) {
    return ::CompareStringOrdinal(left, -1, right.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

const char* const pathSeparators = "\\/";

// Read from the process's environment block, which also holds what was set after the C runtime
// took its copy.
bool readEnvironment(const char* name, std::string& value) {
    const std::wstring wideName = simwin::wide(name);
    std::wstring buffer(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), buffer.data(),
                                                       static_cast<DWORD>(buffer.size()));
        if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return false;
        if (length < buffer.size()) {
            buffer.resize(length);
            value = simwin::narrow(buffer);
            return true;
        }
        buffer.resize(length);
    }
}

void appendText(const std::string& path, const std::string& text) {
    HANDLE file = ::CreateFileW(simwin::wide(path).c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

bool startDetached(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& folder, std::uint32_t& pid) {
    const std::wstring program = simwin::wide(executable);
    std::wstring commandLine = quoted(program);
    for (const auto& argument : arguments)
        commandLine += L" " + quoted(simwin::wide(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A console of its own without a window, so that the caller's console events miss it.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                          simwin::wide(folder).c_str(), &startup, &process))
        return false;
    pid = process.dwProcessId;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

std::vector<std::uint32_t> processesNamed(const std::string& name) {
    std::vector<std::uint32_t> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    const std::wstring wanted = simwin::wide(name);
    const DWORD self = ::GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID != self && sameName(entry.szExeFile, wanted))
            found.push_back(entry.th32ProcessID);
    ::CloseHandle(snapshot);
    return found;
}

// The server makes its end event first thing; until then a request to end would be lost.
bool takesEndRequests(std::uint32_t pid) {
    HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, simwin::serverEndEventName(pid).c_str());
    if (event == nullptr)
        return false;
    ::CloseHandle(event);
    return true;
}

void askToEnd(std::uint32_t pid) {
    HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, simwin::serverEndEventName(pid).c_str());
    if (event == nullptr)
        return;
    ::SetEvent(event);
    ::CloseHandle(event);
}

} // namespace vhsim
