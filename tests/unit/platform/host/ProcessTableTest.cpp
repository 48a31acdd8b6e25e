#include "platform/process/ProcessTable.h"
#include "support/TestSupport.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

const platform::ProcessEntry* findPid(const std::vector<platform::ProcessEntry>& entries, int pid) {
    for (const auto& entry : entries)
        if (static_cast<int>(entry.pid) == pid)
            return &entry;
    return nullptr;
}

std::vector<platform::ProcessEntry> snapshot() {
    std::vector<platform::ProcessEntry> entries;
    EXPECT_TRUE(platform::snapshotProcesses(entries));
    return entries;
}

std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

} // namespace

TEST(ProcessTable, NamesARunningProgramByItsExecutableOrItsCommandName) {
    ProcessScope scope;
    TempDir dir;
    const std::string binary = dir.path() + "qxvhwin64.exe";
    copyFile("/bin/sleep", binary);
    BackgroundProgram byExecutable(binary, {"30"});
    BackgroundProgram byCommand(script(dir, "vhui64.exe", "sleep 30; :"), {});
    BackgroundProgram longName(script(dir, "a-rather-long-server.exe", "sleep 30; :"), {});
    ASSERT_TRUE(waitFor([&] {
        const auto entries = snapshot();
        const auto* a = findPid(entries, byExecutable.pid());
        const auto* b = findPid(entries, byCommand.pid());
        const auto* c = findPid(entries, longName.pid());
        return a && b && c && a->exeName == "qxvhwin64.exe" && b->commandName == "vhui64.exe" &&
               c->commandName == "a-rather-long-s";
    }));
    const auto entries = snapshot();
    const auto& executable = *findPid(entries, byExecutable.pid());
    EXPECT_TRUE(executable.hasName("qxvhwin64.exe"));
    EXPECT_TRUE(executable.hasName("QXVHWIN64.EXE"));
    EXPECT_FALSE(executable.hasName("qxvhwin64"));
    EXPECT_FALSE(executable.hasName("qxvhwin64.exe.old"));

    // A script runs under its interpreter: only its command name carries its file name.
    const auto& command = *findPid(entries, byCommand.pid());
    EXPECT_NE(command.exeName, "vhui64.exe");
    EXPECT_TRUE(command.hasName("VHUI64.exe"));
    EXPECT_FALSE(command.hasName("vhui64"));

    // The command name is cut to 15 characters: a longer name that begins with it matches.
    const auto& cut = *findPid(entries, longName.pid());
    EXPECT_TRUE(cut.hasName("a-rather-long-server.exe"));
    EXPECT_TRUE(cut.hasName("a-rather-long-s"));
    EXPECT_FALSE(cut.hasName("a-rather-long"));
}

TEST(ProcessTable, LeavesOutZombiesAndProcessesOfAnotherScope) {
    ProcessScope scope;
    BackgroundProgram ended("/bin/true", {});
    BackgroundProgram inScope("/bin/sleep", {"30"});
    BackgroundProgram otherScope("/bin/sleep", {"30"},
                                 {{platform::processScopeVariable, "another-test"}});
    // Not yet waited for, the ended program is a zombie.
    ASSERT_TRUE(waitFor([&] {
        return readFile("/proc/" + std::to_string(ended.pid()) + "/stat").find(") Z ") !=
               std::string::npos;
    }));
    ASSERT_TRUE(waitFor([&] { return findPid(snapshot(), inScope.pid()) != nullptr; }));
    const auto entries = snapshot();
    EXPECT_EQ(findPid(entries, ended.pid()), nullptr);
    EXPECT_EQ(findPid(entries, otherScope.pid()), nullptr);
    // This process got its scope after it started: it is outside it too.
    EXPECT_EQ(findPid(entries, static_cast<int>(::getpid())), nullptr);

    ::unsetenv(platform::processScopeVariable);
    EXPECT_NE(findPid(snapshot(), otherScope.pid()), nullptr);
}

// A scope that names a folder is that folder, however its path is written; other texts and other
// folders are other scopes.
TEST(ProcessTable, AFolderScopeIsTheFolderWhateverTheSpellingOfItsPath) {
    TempDir dir;
    Poco::File(dir.path() + "stage/morvik").createDirectories();
    const std::string stage = dir.path() + "stage";
    ASSERT_EQ(::symlink(stage.c_str(), (dir.path() + "link").c_str()), 0);
    ProcessScope scope(stage + "/");
    const struct {
        std::string spelling;
        bool sameScope;
    } cases[] = {
        {stage + "/", true},
        {stage, true},
        {stage + "/morvik/..", true},
        {stage + "/./morvik/../", true},
        {dir.path() + "link", true},
        {stage + "/morvik", false},
        {stage + "/missing/..", false},
        {"stage", false},
    };
    std::vector<std::unique_ptr<BackgroundProgram>> programs;
    for (const auto& c : cases)
        programs.push_back(std::make_unique<BackgroundProgram>(
            "/bin/sleep", std::vector<std::string>{"30"},
            std::map<std::string, std::string>{{platform::processScopeVariable, c.spelling}}));
    // Until a program runs sleep, its environment is still this process's.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(programs.begin(), programs.end(), [](const auto& program) {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink(
                "/proc/" + std::to_string(program->pid()) + "/exe", error);
            return !error && exe.filename() == "sleep";
        });
    }));
    const auto entries = snapshot();
    for (std::size_t i = 0; i < programs.size(); ++i)
        EXPECT_EQ(findPid(entries, programs[i]->pid()) != nullptr, cases[i].sameScope)
            << cases[i].spelling;
}

// The fields after the command name are counted from its end, whatever the name holds: a name
// that reads like the fields that follow it changes neither the state nor the start time read.
TEST(ProcessTable, ACommandNameThatLooksLikeStatFieldsIsReadWhole) {
    ProcessScope scope;
    TempDir dir;
    BackgroundProgram odd(script(dir, "a) Z (9 8", "sleep 30; :"), {});
    BackgroundProgram ended("/bin/true", {});
    ASSERT_TRUE(waitFor([&] {
        const auto entries = snapshot();
        const auto* entry = findPid(entries, odd.pid());
        return entry != nullptr && entry->commandName == "a) Z (9 8";
    }));
    std::uint64_t own = 0, start = 0;
    ASSERT_TRUE(platform::processStartTime(static_cast<std::uint32_t>(::getpid()), own));
    ASSERT_TRUE(platform::processStartTime(static_cast<std::uint32_t>(odd.pid()), start));
    std::istringstream uptime(readFile("/proc/uptime"));
    double seconds = 0;
    ASSERT_TRUE(uptime >> seconds);
    EXPECT_GE(start, own);
    EXPECT_LE(start, static_cast<std::uint64_t>(seconds * ::sysconf(_SC_CLK_TCK)) + 1);

    // Ended and not yet collected, or no process at all: no start time.
    ASSERT_TRUE(waitFor([&] {
        return readFile("/proc/" + std::to_string(ended.pid()) + "/stat").find(") Z ") !=
               std::string::npos;
    }));
    EXPECT_FALSE(platform::processStartTime(static_cast<std::uint32_t>(ended.pid()), start));
    EXPECT_FALSE(platform::processStartTime(0, start));
}
