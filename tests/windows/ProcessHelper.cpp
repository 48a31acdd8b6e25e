// A small program for the process tests. "exit N" ends with code N; "sleep MS" waits MS
// milliseconds; anything else writes its arguments, each ended by a NUL, followed by the value of
// PROBE_VALUE, to args.txt in its working folder (through args.tmp, so that a reader never sees
// half a file).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <windows.h>

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (argc == 3 && verb == "exit")
        return std::atoi(argv[2]);
    if (argc == 3 && verb == "sleep") {
        ::Sleep(static_cast<DWORD>(std::atoi(argv[2])));
        return 0;
    }
    std::FILE* out = std::fopen("args.tmp", "wb");
    if (out == nullptr)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    const char* probe = std::getenv("PROBE_VALUE");
    std::fputs(probe != nullptr ? probe : "(unset)", out);
    std::fclose(out);
    return ::MoveFileExA("args.tmp", "args.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
