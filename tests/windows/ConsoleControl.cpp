// Test helper: starts a program on a console of its own, waits until a file holds a text (the
// daemon's banner in its log) and, with --until, until a stop file exists (the test's work with
// the running program is done), joins that console and sends it a Ctrl-C console control event
// (this helper ignores it), and answers the program's exit code.
//   consolecontrol.exe [--until <stop file>] <file> <text> <program> [arguments...]
// Exit code: the program's, or 90 when it could not be started, the text did not appear or the
// program did not end in time (the program is then terminated).
#include <windows.h>

#include <iostream>
#include <string>

namespace {

bool fileHolds(const std::wstring& path, const std::string& text) {
    // Shared with the writer that holds the file open.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    ::CloseHandle(file);
    return content.find(text) != std::string::npos;
}

// Joins the program's console and sends Ctrl-C to every process on it; this helper ignores it.
bool sendCtrlC(DWORD processId) {
    ::FreeConsole();
    return ::AttachConsole(processId) && ::SetConsoleCtrlHandler(nullptr, TRUE) &&
           ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

std::wstring quoted(const std::wstring& word) {
    return L"\"" + word + L"\"";
}

bool fileExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring stopFile;
    if (argc > 2 && std::wstring(argv[1]) == L"--until") {
        stopFile = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 4) {
        std::cerr << "usage: consolecontrol.exe [--until <stop file>] <file> <text> <program> "
                     "[arguments...]\n";
        return 90;
    }
    const std::wstring file = argv[1];
    const std::wstring wideText = argv[2];
    const std::string text(wideText.begin(), wideText.end());
    std::wstring commandLine = quoted(argv[3]);
    for (int i = 4; i < argc; ++i)
        commandLine += L" " + quoted(argv[i]);

    // The program keeps this helper's standard handles (pipes under a test).
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                          nullptr, nullptr, &startup, &process)) {
        std::cerr << "consolecontrol: CreateProcess failed, " << ::GetLastError() << "\n";
        return 90;
    }
    int code = 90;
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
        seen = fileHolds(file, text);
        if (!seen && ::WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0)
            break;
    }
    // Up to two minutes for the test's work, while the program runs.
    bool endedEarly = false;
    for (int i = 0; seen && !endedEarly && !stopFile.empty() && !fileExists(stopFile) && i < 12000;
         ++i)
        endedEarly = ::WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0;
    if (!seen) {
        std::cerr << "consolecontrol: the text did not appear\n";
    } else if (endedEarly) {
        std::cerr << "consolecontrol: the program ended before the stop file appeared\n";
    } else if (!sendCtrlC(process.dwProcessId)) {
        std::cerr << "consolecontrol: no Ctrl-C event, " << ::GetLastError() << "\n";
    } else if (::WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        ::GetExitCodeProcess(process.hProcess, &exitCode);
        code = static_cast<int>(exitCode);
    } else {
        std::cerr << "consolecontrol: the program did not end\n";
    }
    if (::WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 90);
        ::WaitForSingleObject(process.hProcess, 5000);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}
