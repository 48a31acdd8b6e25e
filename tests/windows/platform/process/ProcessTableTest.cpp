/*
 * Checks that snapshotProcesses lists the test program and a helper it starts, matching names by
 * whole file name without regard to case, and that queryElevation reads the token's elevation.
 */
#include "platform/process/ProcessTable.h"
#include "platform/process/Elevation.h"
#include "platform/process/HiddenLaunch.h"

#include "ProcessHelper.h"

#include <gtest/gtest.h>

using namespace processtest;

namespace {

// Linear search by pid; the pointer points into entries, so it holds only while that vector is
// unchanged.
const platform::ProcessEntry* find(const std::vector<platform::ProcessEntry>& entries,
                                   std::uint32_t pid) {
    for (const auto& entry : entries)
        if (entry.pid == pid)
            return &entry;
    return nullptr;
}

} // namespace

TEST(WinProcessTable, ListsItselfAndAProgramItStartsByTheirFileNames) {
    TempFolder folder;
    std::uint32_t pid = 0;
    ASSERT_TRUE(platform::launchDetached(helperPath(), {"sleep", "20000"}, folder.path(), &pid));
    // Opened now so that the helper, sleeping 20 seconds, can be terminated and awaited at the
    // end.
    platform::Handle helper = platform::openProcess(pid);
    ASSERT_NE(helper, platform::invalidHandle);

    std::vector<platform::ProcessEntry> entries;
    ASSERT_TRUE(platform::snapshotProcesses(entries));
    const auto* self = find(entries, ::GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->exeName, "test_win_platform_process.exe");
    EXPECT_TRUE(self->commandName.empty());
    // hasName ignores case but needs the whole name with ".exe"; a missing or cut-off extension
    // does not match, nor does a trailing blank.
    EXPECT_TRUE(self->hasName("TEST_WIN_PLATFORM_process.EXE"));
    EXPECT_FALSE(self->hasName("test_win_platform_process"));
    EXPECT_FALSE(self->hasName("test_win_platform_process.ex"));

    const auto* started = find(entries, pid);
    ASSERT_NE(started, nullptr);
    EXPECT_TRUE(started->hasName("ProcessHelper.exe"));
    EXPECT_FALSE(started->hasName("processhelper.exe "));

    EXPECT_TRUE(platform::terminateProcess(helper, 1));
    EXPECT_TRUE(platform::waitForProcess(helper, 5000));
    platform::closeHandle(helper);
}

TEST(WinElevation, ReadsTheTokenElevation) {
    // Wine runs every program elevated.
    bool elevated = false;
    ASSERT_TRUE(platform::queryElevation(elevated));
    EXPECT_TRUE(elevated);
}
