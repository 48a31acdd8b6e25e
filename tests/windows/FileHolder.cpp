// Test helper: holds a file open for writing without sharing writes with anyone, as an editor or
// a running daemon holds its log, until a stop file exists (at most two minutes).
//   fileholder.exe <file> <ready file> <stop file>
// Writes the ready file once it holds the file. Exit code 0, or 90 when the file did not open.
#include <windows.h>

#include <iostream>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::cerr << "usage: fileholder.exe <file> <ready file> <stop file>\n";
        return 90;
    }
    HANDLE held = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::cerr << "fileholder: the file did not open, " << ::GetLastError() << "\n";
        return 90;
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
