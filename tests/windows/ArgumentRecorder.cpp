// Test helper: writes its arguments, as its C runtime split its command line, each followed by a
// NUL byte, to the file named by MORVIK_TEST_RECORD, and ends with 7.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* path = std::getenv("MORVIK_TEST_RECORD");
    std::FILE* record = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (record == nullptr)
        return 90;
    for (int i = 1; i < argc; ++i)
        std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, record);
    std::fclose(record);
    return 7;
}
