// The stand-ins of the Windows build: the integration library as a DLL, and the stand-in server,
// started by it, running a hook line of vhserver.cnf through the command interpreter.
#include "common/virtualhere/VHServerLibrary.h"
#include "support/SimServerControl.h"
#include "support/TestSupport.h"

#include <Poco/Net/Net.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using testsupport::readFile;
using testsupport::SimServerControl;

namespace {

// A path of the build machine in Windows form: Wine's drive Z: is its root.
std::string windowsPath(std::string path) {
    // Slashes become backslashes and the drive is prefixed, e.g. /home/b/x gives Z:\home\b\x.
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

std::string stagePath(const std::string& relative) {
    // MORVIK_STAGE_DIR is a path given at build time, turned into Windows form here.
    return windowsPath(std::string(MORVIK_STAGE_DIR) + "/" + relative);
}

void setVariable(const char* name, const std::string& value) {
    // Sets the variable in this process, where the loaded library reads it and the programs it
    // starts inherit it.
    ASSERT_TRUE(::SetEnvironmentVariableA(name, value.c_str()));
}

// A folder of this test's own in the prefix's temporary folder, removed with its files.
class Folder {
public:
    Folder() {
        char temporary[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temporary);
        // The process id and the tick count keep the name apart from tests running side by side
        // and from earlier runs.
        path_ = std::string(temporary) + "morvik-sim-" + std::to_string(::GetCurrentProcessId()) +
                "-" + std::to_string(::GetTickCount64()) + "\\";
        ::CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Folder() {
        WIN32_FIND_DATAA found;
        // DeleteFileA fails on the . and .. entries and on any subfolder, and RemoveDirectoryA
        // then succeeds only if the folder has become empty.
        HANDLE search = ::FindFirstFileA((path_ + "*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                ::DeleteFileA((path_ + found.cFileName).c_str());
            while (::FindNextFileA(search, &found));
            ::FindClose(search);
        }
        ::RemoveDirectoryA(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class Library {
public:
    // A failed load leaves module_ null, which loaded() reports and the destructor skips.
    explicit Library(const std::string& path) : module_(::LoadLibraryA(path.c_str())) {}
    ~Library() {
        if (module_ != nullptr)
            ::FreeLibrary(module_);
    }
    bool loaded() const { return module_ != nullptr; }
    template <typename Function> Function operation(const char* name) const {
        // Casting through void* turns the FARPROC into the wanted function pointer type. A missing
        // export gives nullptr.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

} // namespace

TEST(SimLibrary, LoadsAndAnswersThroughItsKnobs) {
    Folder folder;
    const std::string journal = folder.path() + "journal";
    // The variables steer the library: where it journals each call, the version and client state
    // it answers, that the service counts as installed, and which operation fails.
    setVariable("MORVIK_SIM_VHLIB_JOURNAL", journal);
    setVariable("MORVIK_SIM_VHLIB_VERSION", "9.1-test");
    setVariable("MORVIK_SIM_VHLIB_CLIENT_STATE", "<state/>");
    setVariable("MORVIK_SIM_VHLIB_SERVICE_INSTALLED", "1");
    setVariable("MORVIK_SIM_VHLIB_FAIL", "vhcInit");
    Library library(stagePath("bin/libVirtualHereServer.dll"));
    ASSERT_TRUE(library.loaded());

    EXPECT_STREQ(library.operation<VHLibraryVersionFn>(VH_OP_LIBRARY_VERSION)(), "9.1-test");
    char* reply = nullptr;
    // The exec call returns 1 and hands back a reply that std::free releases.
    EXPECT_EQ(library.operation<VHcExecFn>(VH_OP_CLIENT_EXEC)("GET CLIENT STATE", &reply, 0), 1);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "<state/>");
    std::free(reply);
    EXPECT_TRUE(library.operation<VHcServiceInstalledFn>(VH_OP_CLIENT_SERVICE_INSTALLED)());
    EXPECT_FALSE(library.operation<VHcServiceRunningFn>(VH_OP_CLIENT_SERVICE_RUNNING)());
    EXPECT_FALSE(library.operation<VHcInitFn>(VH_OP_CLIENT_INIT)("C:\\vh\\vhui64.exe", "c", ""));
    // The journal holds one line per call, in call order, with arguments separated by tabs. The
    // empty last argument of vhcInit leaves a trailing tab.
    EXPECT_EQ(readFile(journal), "vhLibraryVersion\nvhcExec\tGET CLIENT STATE\t0\n"
                                 "vhcServiceInstalled\nvhcServiceRunning\n"
                                 "vhcInit\tC:\\vh\\vhui64.exe\tc\t\n");
    // Cleared so that later tests in the same process do not see them.
    for (const char* name :
         {"MORVIK_SIM_VHLIB_JOURNAL", "MORVIK_SIM_VHLIB_VERSION", "MORVIK_SIM_VHLIB_CLIENT_STATE",
          "MORVIK_SIM_VHLIB_SERVICE_INSTALLED", "MORVIK_SIM_VHLIB_FAIL"})
        ::SetEnvironmentVariableA(name, nullptr);
}

TEST(SimLibrary, VariantsLackOnlyTheirOperation) {
    for (const char* missing :
         {VH_OP_LIBRARY_VERSION, VH_OP_LOGGER_INIT, VH_OP_SERVER_INIT, VH_OP_SERVER_START,
          VH_OP_SERVER_STOP, VH_OP_CLIENT_INIT, VH_OP_CLIENT_EXEC}) {
        SCOPED_TRACE(missing);
        // One library per operation, built without that export. Each must still load and keep the
        // other exports, checked here with the service-running one.
        Library variant(windowsPath(std::string(MORVIK_SIM_VARIANT_DIR) +
                                    "/libVirtualHereServer-without-" + missing + ".dll"));
        ASSERT_TRUE(variant.loaded());
        EXPECT_EQ(variant.operation<void (*)()>(missing), nullptr);
        EXPECT_NE(variant.operation<void (*)()>(VH_OP_CLIENT_SERVICE_RUNNING), nullptr);
    }
}

// The hook line as vhserver.cnf holds it: the command interpreter drops its outer double quotes
// and runs `start "" /b`; the values go into the text as they are, so the quotes around a
// placeholder keep a value with blanks one argument, a double quote inside a value ends it, and
// the command interpreter expands a %NAME% reference.
TEST(SimServer, RunsHookLinesThroughTheCommandInterpreter) {
    // A static POCO starts Windows Sockets only when asked.
    Poco::Net::initializeNetwork();
    Folder folder;
    const std::string server = folder.path() + "qxvhwin64.exe";
    // The server program is copied into the test's folder, and its path there is what the server
    // init receives.
    ASSERT_TRUE(::CopyFileA(stagePath("morvik/qxvhwin64.exe").c_str(), server.c_str(), FALSE));
    const std::string configuration = folder.path() + "vhserver.cnf";
    // The hook line runs the argument recorder with the hook name and the four placeholders, each
    // in its own quotes.
    std::ofstream(configuration, std::ios::binary)
        << "ServerName=Office-PC\nTCPPort=18000\n\nonBind=\"start \"\" /b \""
        << windowsPath(MORVIK_ARGUMENT_RECORDER)
        << "\" onBind \"$ADDRESS$\" \"$PRODUCT_ID$\" \"$VENDOR_ID$\" \"$DEVPATH$\"\"\n";
    const std::string record = folder.path() + "record";
    setVariable("MORVIK_TEST_RECORD", record);
    setVariable("MORVIK_TEST_MARK", "marked");
    setVariable("MORVIK_SIM_SERVER_LIFETIME", "60");

    Library library(stagePath("bin/libVirtualHereServer.dll"));
    ASSERT_TRUE(library.loaded());
    ASSERT_TRUE(library.operation<VHsInitFn>(VH_OP_SERVER_INIT)(
        server.c_str(), configuration.c_str(), (folder.path() + "server.log").c_str()));
    ASSERT_TRUE(library.operation<VHsStartFn>(VH_OP_SERVER_START)());
    SimServerControl control(folder.path());
    // Waits until the server in the folder is ready before any event is sent to it.
    ASSERT_TRUE(control.waitReady());

    // The values fill $ADDRESS$, $PRODUCT_ID$, $VENDOR_ID$ and $DEVPATH$ in order. "usb hub 1"
    // stays one argument, x" "y closes and reopens the quotes and so gives x and y, and
    // %MORVIK_TEST_MARK% expands to marked.
    const auto answer = control.send("bind", {"1-2", "usb hub 1", "x\" \"y", "%MORVIK_TEST_MARK%"});
    EXPECT_EQ(answer.text, "exit 7");
    const std::string recorded = readFile(record);
    std::vector<std::string> arguments;
    // The recorder ends each argument with a NUL byte, so splitting at NULs recovers them. Text
    // after the last NUL is not taken.
    for (std::size_t start = 0, end; (end = recorded.find('\0', start)) != std::string::npos;
         start = end + 1)
        arguments.push_back(recorded.substr(start, end - start));
    EXPECT_EQ(arguments,
              (std::vector<std::string>{"onBind", "1-2", "usb hub 1", "x", "y", "marked"}));
    // The configuration has no onUnbind line, so an unbind event is answered with an error and
    // runs nothing.
    EXPECT_EQ(control.send("unbind", {"1-2", "a", "b", "c"}).text, "error no hook line onUnbind");

    EXPECT_TRUE(library.operation<VHsStopFn>(VH_OP_SERVER_STOP)());
    // serverPid reads the port file, so 0 means the stopped server removed it.
    EXPECT_EQ(control.serverPid(), 0u) << "the server leaves its port file behind";
    // The server log must record that the server ended, with its pid.
    EXPECT_NE(readFile(folder.path() + "server.log").find("qxvhwin64.exe: ended, pid "),
              std::string::npos);
    ::DeleteFileA(server.c_str());
}
