// Test helper: holds a file open for writing without sharing writes with anyone, as an editor or
// a running daemon holds its log, or with --mutex a named mutex made with default security, as
// any process may make one, until a stop file exists (at most two minutes).
//   fileholder.exe [--mutex] <file or mutex name> <ready file> <stop file>
// Writes the ready file once it holds the file or the mutex. Exit code 0, or 90 when the file
// did not open or the mutex was not made.
#include <windows.h>

#include <iostream>
#include <string>

int wmain(int argc, wchar_t** argv) {
    const bool mutex = argc > 1 && std::wstring(argv[1]) == L"--mutex";
    if (mutex) {
        ++argv;
        --argc;
    }
    if (argc != 4) {
        std::cerr << "usage: fileholder.exe [--mutex] <file or mutex name> <ready file> <stop "
                     "file>\n";
        return 90;
    }
    HANDLE held = nullptr;
    if (mutex) {
        held = ::CreateMutexW(nullptr, FALSE, argv[1]);
        if (held == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS) {
            std::cerr << "fileholder: the mutex was not made, " << ::GetLastError() << "\n";
            return 90;
        }
    } else {
        held = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) {
            std::cerr << "fileholder: the file did not open, " << ::GetLastError() << "\n";
            return 90;
        }
    }
    HANDLE ready = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE)
        ::CloseHandle(ready);
    for (int i = 0; i < 12000 && ::GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i)
        ::Sleep(10);
    ::CloseHandle(held);
    return 0;
}
