// The host side of the test helpers: programs started, watched and stopped through the C library.
#include "support/TestSupport.h"

#include "platform/process/CommandLine.h"
#include "platform/process/ProcessTable.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The current process's environment, read by mergedEnvironment.
extern char** environ;

namespace testsupport {

// The folders must exist before the program copy. environment_ is seeded with HOME, the process
// scope set to this installation's folder, and the journal path, for programs run in it later.
Installation::Installation() {
    Poco::File(programDir()).createDirectories();
    Poco::File(dir_.path() + "bin").createDirectories();
    Poco::File(home()).createDirectories();
    Poco::File(stagedProgram()).copyTo(program());
    environment_["HOME"] = home();
    environment_[platform::processScopeVariable] = dir_.path();
    environment_["MORVIK_SIM_VHLIB_JOURNAL"] = journal();
}

// true puts the library in programDir(); false puts it in the "bin" folder.
void Installation::addLibrary(bool inProgramFolder, const std::string& library) {
    copyFile(library,
             (inProgramFolder ? programDir() : dir_.path() + "bin/") + "libVirtualHereServer.dll");
}

void Installation::addServer() {
    copyFile(stagedServer(), programDir() + "qxvhwin64.exe");
}

// Here true picks the "bin" folder, which is the opposite of addLibrary's flag.
void Installation::addClient(bool inProductFolder) {
    copyFile(stagedClient(),
             (inProductFolder ? dir_.path() + "bin/" : programDir()) + "vhui64.exe");
}

// If getcwd fails, previous_ stays empty and the destructor leaves the working folder as it is; a
// failed chdir throws, so no destructor runs.
WorkingDirectory::WorkingDirectory(const std::string& folder) {
    char current[4096];
    if (::getcwd(current, sizeof current) != nullptr)
        previous_ = current;
    if (::chdir(folder.c_str()) != 0)
        throw std::runtime_error("can't enter " + folder);
}

WorkingDirectory::~WorkingDirectory() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0)
        std::perror("chdir");
}

// The default scope is "test-" plus this process's id, so concurrent test programs get distinct
// scopes.
ProcessScope::ProcessScope() : ProcessScope("test-" + std::to_string(::getpid())) {}

ProcessScope::ProcessScope(const std::string& scope) {
    ::setenv(platform::processScopeVariable, scope.c_str(), 1);
}

ProcessScope::~ProcessScope() {
    ::unsetenv(platform::processScopeVariable);
}

namespace {

// The child sees the parent's environment with `env` laid over it: a parent HOME=/a and env
// HOME=/b give HOME=/b. The map sorts the keys and keeps one entry per key.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr)
            all[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env)
        all[k] = v;
    std::vector<std::string> result;
    for (const auto& [k, v] : all)
        result.push_back(k + "=" + v);
    return result;
}

// Returns fork's result, the child's process id, or -1 when a pipe cannot be made. On success
// outFd and errFd are the read ends of the child's stdout and stderr.
int spawn(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const std::string& workDir, int& outFd,
          int& errFd) {
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        return -1;
    // Every string and pointer array is built before fork, so the child only calls dup2, open,
    // chdir, execve and _exit.
    std::vector<std::string> envText = mergedEnvironment(env);
    std::vector<char*> envp, argv;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    argv.push_back(programCopy.data());
    std::vector<std::string> argsCopy = args;
    for (auto& a : argsCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    // In the child, stdout and stderr go to the pipes and stdin comes from /dev/null; a failed
    // chdir or execve exits with 127, which wait reports.
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
            ::_exit(127);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // With the parent's write ends closed, a read end reaches end-of-file once the child and
    // everything that inherited the pipe have closed it.
    outFd = outPipe[0];
    errFd = errPipe[0];
    ::fcntl(outFd, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd, F_SETFL, O_NONBLOCK);
    return pid;
}

// Reads until the pipe is empty, which a nonblocking read reports as an error, or until
// end-of-file, which closes the fd and sets it to -1 so later calls do nothing.
bool readAvailable(int& fd, std::string& into) {
    if (fd < 0)
        return false;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            ::close(fd);
            fd = -1;
        }
        return true;
    }
}

} // namespace

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::string& workDir) {
    // A pid_ of -1 means nothing started; signal, wait and the destructor then have no process to
    // act on.
    pid_ = spawn(program, args, env, workDir, outFd_, errFd_);
}

BackgroundProgram::~BackgroundProgram() {
    // A program still running is killed and reaped, so no zombie outlives the object.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

void BackgroundProgram::signal(int sig) {
    // No signal goes out once the exit has been collected, since the process id could by then
    // belong to another process.
    if (pid_ > 0 && !ended_)
        ::kill(pid_, sig);
}

void BackgroundProgram::drain() {
    readAvailable(outFd_, out_);
    readAvailable(errFd_, err_);
}

// Polls every 5 ms and returns -1 on timeout, leaving the program running. Draining while waiting
// keeps a chatty child from blocking on a full pipe. The exit code is the exit status, or 128 plus
// the signal, so SIGKILL (9) gives 137.
int BackgroundProgram::wait(int timeoutMs, bool readOutput) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_) {
        if (readOutput)
            drain();
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Collect what is still in the pipes.
    while (outFd_ >= 0 || errFd_ >= 0) {
        // poll skips entries whose fd is -1, so a pipe already at end-of-file is left out.
        struct pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        // Stops once neither pipe has had data for 1 s, even if a descendant still holds a pipe
        // open.
        if (::poll(fds, 2, 1000) <= 0)
            break;
        drain();
    }
    return exitCode_;
}

std::string BackgroundProgram::out() {
    // Reads whatever has arrived since the last drain before answering.
    drain();
    return out_;
}

std::string BackgroundProgram::err() {
    drain();
    return err_;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& workDir,
                     int timeoutMs) {
    BackgroundProgram run(program, args, env, workDir);
    RunResult result;
    // On timeout, exitCode is -1 and the destructor of `run` kills the program.
    result.exitCode = run.wait(timeoutMs);
    result.out = run.out();
    result.err = run.err();
    return result;
}

} // namespace testsupport

namespace testsupport {
bool fileExists(const std::string& path) {
    return Poco::File(path).exists();
}
} // namespace testsupport

#include "platform/host/service/ServiceDatabase.h"
#include "platform/service/ServiceManager.h"

namespace testsupport {

namespace {

// The status of an installed service, read as an elevated caller.
bool serviceStatus(const std::string& name, platform::ServiceStatusProcess& status) {
    // The manager handle is closed last, after the service handle opened through it.
    platform::ServiceHandle manager = platform::openServiceManager(platform::GENERIC_READ_ACCESS);
    if (manager == nullptr)
        return false;
    platform::ServiceHandle service =
        platform::openService(manager, name, platform::SERVICE_QUERY_STATUS_ACCESS);
    const bool ok = service != nullptr && platform::queryServiceStatus(service, status);
    if (service != nullptr)
        platform::closeServiceHandle(service);
    platform::closeServiceHandle(manager);
    return ok;
}

} // namespace

// Points the service database variable at this object's folder for the whole process.
TempServiceDatabase::TempServiceDatabase() {
    ::setenv(platform::serviceDatabaseVariable, dir().c_str(), 1);
}

TempServiceDatabase::~TempServiceDatabase() {
    // Every service of the folder, those that the programs under test recorded included.
    const std::string suffix = ".service";
    try {
        if (Poco::File(dir()).exists()) {
            for (Poco::DirectoryIterator it(dir()), end; it != end; ++it) {
                const std::string file = it.name();
                if (file.size() <= suffix.size() ||
                    file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
                    continue;
                const std::uint32_t pid = processId(file.substr(0, file.size() - suffix.size()));
                if (pid != 0)
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    } catch (const Poco::Exception&) {
    }
    ::unsetenv(platform::serviceDatabaseVariable);
}

// true only when createService answered with a handle; both handles are closed either way.
bool TempServiceDatabase::install(const std::string& name, const std::string& displayName,
                                  const std::string& commandLine, bool demandStart) {
    platform::ServiceHandle manager =
        platform::openServiceManager(platform::SC_MANAGER_ALL_ACCESS_RIGHTS);
    platform::ServiceHandle service =
        manager == nullptr
            ? nullptr
            : platform::createService(manager, name, displayName,
                                      platform::SERVICE_ALL_ACCESS_RIGHTS,
                                      demandStart ? platform::SERVICE_DEMAND_START_TYPE
                                                  : platform::SERVICE_AUTO_START_TYPE,
                                      commandLine);
    const bool made = service != nullptr;
    if (service != nullptr)
        platform::closeServiceHandle(service);
    if (manager != nullptr)
        platform::closeServiceHandle(manager);
    return made;
}

bool TempServiceDatabase::installed(const std::string& name) const {
    platform::ServiceStatusProcess status;
    return serviceStatus(name, status);
}

// 0 both for a service that is not installed and for one whose status cannot be read.
std::uint32_t TempServiceDatabase::state(const std::string& name) const {
    platform::ServiceStatusProcess status;
    return serviceStatus(name, status) ? status.currentState : 0;
}

std::uint32_t TempServiceDatabase::processId(const std::string& name) const {
    platform::ServiceStatusProcess status;
    return serviceStatus(name, status) ? status.processId : 0;
}

namespace {

// The argument list for each mode; Idle, and any value outside the switch, give {"idle"}.
std::vector<std::string> fakeArguments(FakeMorvik::Mode mode, const std::string& reply) {
    switch (mode) {
    case FakeMorvik::Answer:
        return {"answer", reply};
    case FakeMorvik::Silent:
        return {"silent"};
    case FakeMorvik::Reset:
        return {"reset"};
    case FakeMorvik::Idle:
        break;
    }
    return {"idle"};
}

} // namespace

FakeMorvik::FakeMorvik(Mode mode, const std::string& reply,
                       const std::map<std::string, std::string>& env)
    : program_(MORVIK_FAKE_DAEMON, fakeArguments(mode, reply), env) {
    // ready_ is false if "ready" has not shown up on stdout within waitFor's time.
    ready_ = waitFor([this] { return program_.out().find("ready") != std::string::npos; });
}

bool FakeMorvik::running() {
    // kill with signal 0 only tests that the process id exists; waitpid with WNOHANG answers 0
    // while the child has not yet ended.
    return program_.pid() > 0 && ::kill(program_.pid(), 0) == 0 &&
           ::waitpid(program_.pid(), nullptr, WNOHANG) == 0;
}

// A version such as "1.2" adds its key before the rest; nullptr leaves that key out.
std::string statusReply(const char* version) {
    std::string reply = R"({"VHClntConnected":false,"VHDevList":[],"VHErrCode":0,)";
    if (version != nullptr)
        reply += std::string(R"("MorvikVersion":")") + version + R"(",)";
    return reply + R"("VHSvrRunning":true,"VHSvrService":true,"type":325})";
}

ServiceDaemonScript::ServiceDaemonScript() : file_(dir_.path() + "daemon-mode") {
    // The mode file exists from construction on, so the command line always finds it.
    serveAs(FakeMorvik::Idle);
}

std::string ServiceDaemonScript::commandLine() const {
    // The mode on the file's first line, the reply on its second; exec keeps the file name
    // morvik.exe for the service's process.
    const std::string script = "exec '" MORVIK_FAKE_DAEMON "' \"$(sed -n 1p '" + file_ +
                               "')\" \"$(sed -n 2p '" + file_ + "')\"";
    return "/bin/sh -c " + platform::quoteCommandLineArgument(script);
}

void ServiceDaemonScript::serveAs(FakeMorvik::Mode mode, const std::string& reply) const {
    std::string content;
    for (const auto& argument : fakeArguments(mode, reply))
        content += argument + "\n";
    dir_.write("daemon-mode", content);
}

void ServiceDaemonScript::endsAtOnce() const {
    // The stand-in ends with 2 for a mode that it does not know.
    dir_.write("daemon-mode", "end\n");
}

bool ServiceDaemonScript::ready(std::uint32_t pid) const {
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    // First waits until the process's exe link names MORVIK_FAKE_DAEMON, meaning exec has
    // happened.
    const bool runs = waitFor([&] {
        char target[4096] = {};
        return ::readlink(exe.c_str(), target, sizeof target - 1) > 0 &&
               std::string(target) == MORVIK_FAKE_DAEMON;
    });
    // In idle mode, running is enough; in the other modes, the function also waits until a
    // connection to port 7679 succeeds.
    if (!runs || readFile(file_).compare(0, 5, "idle\n") == 0)
        return runs;
    return waitFor([] {
        try {
            Poco::Net::StreamSocket socket;
            // Each try gets at most 100 ms to connect before waitFor tries again.
            socket.connect(Poco::Net::SocketAddress("127.0.0.1", 7679), Poco::Timespan(0, 100000));
            return true;
        } catch (const Poco::Exception&) {
            return false;
        }
    });
}

std::string hostBinDir() {
    return MORVIK_HOST_BIN_DIR;
}

} // namespace testsupport
