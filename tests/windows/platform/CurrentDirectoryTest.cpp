/*
 * Checks that platform::currentDirectory copies the same folder text as GetCurrentDirectoryA, and
 * fails with the insufficient-buffer code when the buffer has no room for the NUL.
 */
#include "platform/FileSystem.h"
#include "platform/WinError.h"

#include <gtest/gtest.h>

#include <windows.h>

TEST(WinCurrentDirectory, ReadsTheFolderOrRefusesABufferTooSmall) {
    char expected[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryA(MAX_PATH, expected);
    ASSERT_GT(length, 0u);
    char buffer[4096];
    ASSERT_TRUE(platform::currentDirectory(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, expected);

    // Room for the text but not for its NUL.
    EXPECT_FALSE(platform::currentDirectory(buffer, length));
    EXPECT_EQ(platform::lastWinError(), platform::ERROR_INSUFFICIENT_BUFFER_CODE);
}
