// Test helper: starts a program in a process group of its own on this console, waits until a file
// holds a text (the daemon's banner in its log), sends the group a Ctrl-Break console control
// event and answers the program's exit code.
//   consolecontrol.exe <file> <text> <program> [arguments...]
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

std::wstring quoted(const std::wstring& word) {
    return L"\"" + word + L"\"";
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::cerr << "usage: consolecontrol.exe <file> <text> <program> [arguments...]\n";
        return 90;
    }
    const std::wstring file = argv[1];
    const std::wstring wideText = argv[2];
    const std::string text(wideText.begin(), wideText.end());
    std::wstring commandLine = quoted(argv[3]);
    for (int i = 4; i < argc; ++i)
        commandLine += L" " + quoted(argv[i]);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process)) {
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
    if (!seen) {
        std::cerr << "consolecontrol: the text did not appear\n";
    } else if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId)) {
        std::cerr << "consolecontrol: GenerateConsoleCtrlEvent failed, " << ::GetLastError()
                  << "\n";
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
