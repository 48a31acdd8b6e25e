#include "platform/process/HiddenLaunch.h"

#include "platform/process/CommandLine.h"

#include "platform/win/WideText.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cwctype>

namespace platform {

namespace {

const wchar_t* orNull(const std::wstring& text) {
    return text.empty() ? nullptr : text.c_str();
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

enum class Probe { Missing, Denied, Found };

Probe probe(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ::GetLastError() == ERROR_ACCESS_DENIED ? Probe::Denied : Probe::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Probe::Missing : Probe::Found;
}

// Tries the path and, where its file name has no extension, the path followed by ".exe".
Probe probeWithExtension(const std::wstring& path, std::wstring& found) {
    std::size_t nameStart = path.size();
    while (nameStart > 0 && !isSeparator(path[nameStart - 1]) && path[nameStart - 1] != L':')
        --nameStart;
    Probe result = probe(path);
    if (result == Probe::Found) {
        found = path;
        return result;
    }
    if (path.find(L'.', nameStart) == std::wstring::npos) {
        const Probe withExe = probe(path + L".exe");
        if (withExe == Probe::Found)
            found = path + L".exe";
        if (withExe != Probe::Missing)
            result = withExe;
    }
    return result;
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty())
        return name;
    return isSeparator(folder.back()) ? folder + name : folder + L"\\" + name;
}

bool isAbsolute(const std::wstring& path) {
    return (!path.empty() && isSeparator(path[0])) || (path.size() >= 2 && path[1] == L':');
}

// The program's path, or empty with the last error set. A file with a folder is taken relative
// to `directory`; a bare name is looked for in `directory`, then where Windows looks for a
// program it starts (its own folder, the system folders, PATH).
std::wstring resolveProgram(const std::wstring& file, const std::wstring& directory) {
    std::wstring found;
    const bool hasFolder = file.find_first_of(L"\\/:") != std::wstring::npos;
    const std::wstring local = hasFolder && isAbsolute(file) ? file : joinPath(directory, file);
    const Probe result = probeWithExtension(local, found);
    if (result == Probe::Found)
        return found;
    if (!hasFolder) {
        wchar_t path[MAX_PATH];
        for (const wchar_t* extension : {static_cast<const wchar_t*>(nullptr), L".exe"}) {
            const DWORD length =
                ::SearchPathW(nullptr, file.c_str(), extension, MAX_PATH, path, nullptr);
            if (length > 0 && length < MAX_PATH && probe(path) == Probe::Found)
                return path;
        }
    }
    ::SetLastError(result == Probe::Denied ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    return L"";
}

// The program's path in double quotes (argv[0] takes no escapes; a path holds no double quote),
// then the arguments quoted so that the program's runtime splits them back.
std::wstring commandLine(const std::wstring& program, const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments)
        line += " " + quoteCommandLineArgument(argument);
    return L"\"" + program + L"\"" + wideText(line);
}

std::wstring nameOf(const std::wstring& variable) {
    std::wstring name = variable.substr(0, variable.find(L'=', 1));
    for (auto& c : name)
        c = static_cast<wchar_t>(std::towupper(c));
    return name;
}

// "NAME=value" texts as an environment block: sorted by name without regard to case, as Windows
// keeps it, each ended by a NUL, and a NUL at the end.
std::wstring environmentBlock(const std::vector<std::string>& environment) {
    std::vector<std::wstring> variables;
    for (const auto& variable : environment)
        variables.push_back(wideText(variable));
    std::stable_sort(
        variables.begin(), variables.end(),
        [](const std::wstring& a, const std::wstring& b) { return nameOf(a) < nameOf(b); });
    std::wstring block;
    for (const auto& variable : variables) {
        block += variable;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// Starts the program hidden: a console program gets a console of its own without a window (its
// own children then share it instead of opening windows), and so no console control event of the
// caller's console; a windowed program starts with its window hidden. No handle of the caller is
// inherited. Answers the process's handles, or false with the last error set.
bool startProgram(const std::string& file, const std::vector<std::string>& arguments,
                  const std::string& directory, const std::vector<std::string>* environment,
                  PROCESS_INFORMATION& started) {
    const std::wstring folder = wideText(directory);
    const std::wstring program = resolveProgram(wideText(file), folder);
    if (program.empty())
        return false;
    std::wstring line = commandLine(program, arguments);
    std::wstring block;
    DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    if (environment != nullptr) {
        block = environmentBlock(*environment);
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    started = PROCESS_INFORMATION{};
    return ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                            environment != nullptr ? block.data() : nullptr, orNull(folder),
                            &startup, &started) != 0;
}

// The code of a failed shell launch: the last error, or where the shell left none, its result.
void noteShellFailure(INT_PTR result) {
    if (::GetLastError() != ERROR_SUCCESS)
        return;
    switch (result) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_BAD_FORMAT:
        ::SetLastError(static_cast<DWORD>(result));
        break;
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
        ::SetLastError(ERROR_NO_ASSOCIATION);
        break;
    case SE_ERR_SHARE:
        ::SetLastError(ERROR_SHARING_VIOLATION);
        break;
    default:
        ::SetLastError(result == 0 ? ERROR_OUTOFMEMORY : ERROR_DDE_FAIL);
        break;
    }
}

} // namespace

bool launchDetached(const std::string& file, const std::vector<std::string>& arguments,
                    const std::string& directory, std::uint32_t* pid,
                    const std::vector<std::string>* environment) {
    PROCESS_INFORMATION started;
    if (!startProgram(file, arguments, directory, environment, started))
        return false;
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    if (pid != nullptr)
        *pid = started.dwProcessId;
    return true;
}

bool launchHidden(const std::string& file, const std::vector<std::string>& arguments,
                  const std::string& directory, Handle& process) {
    PROCESS_INFORMATION started;
    if (!startProgram(file, arguments, directory, nullptr, started))
        return false;
    ::CloseHandle(started.hThread);
    process = reinterpret_cast<Handle>(started.hProcess);
    return true;
}

bool shellExecuteHidden(const std::string& file, const std::string& parameters,
                        const std::string& directory) {
    const std::wstring folder = wideText(directory);
    ::SetLastError(ERROR_SUCCESS);
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, nullptr, wideText(file).c_str(), wideText(parameters).c_str(),
                        orNull(folder), SW_HIDE));
    if (result > 32)
        return true;
    noteShellFailure(result);
    return false;
}

bool shellExecuteHiddenProcess(const std::string& file, const std::string& parameters,
                               const std::string& directory, Handle& process) {
    const std::wstring program = wideText(file);
    const std::wstring text = wideText(parameters);
    const std::wstring folder = wideText(directory);
    SHELLEXECUTEINFOW launch{};
    launch.cbSize = sizeof launch;
    launch.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    launch.lpFile = program.c_str();
    launch.lpParameters = text.c_str();
    launch.lpDirectory = orNull(folder);
    launch.nShow = SW_HIDE;
    ::SetLastError(ERROR_SUCCESS);
    if (!::ShellExecuteExW(&launch)) {
        noteShellFailure(reinterpret_cast<INT_PTR>(launch.hInstApp));
        return false;
    }
    process =
        launch.hProcess != nullptr ? reinterpret_cast<Handle>(launch.hProcess) : invalidHandle;
    return true;
}

} // namespace platform
