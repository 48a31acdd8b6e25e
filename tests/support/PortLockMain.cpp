// The main of the test programs that use the fixed link port 127.0.0.1:7679: a run of tests holds
// a machine-wide file lock, so test runs of other build folders cannot collide on the port.
// Listing the tests takes no lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    int lock = -1;
    if (!listing) {
        lock = open("/tmp/morvik-port7679.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) {
            std::perror("port lock");
            return 1;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (lock >= 0)
        close(lock);
    return result;
}
