#include "support/TestSupport.h"

#include "runtime/Log.h"
#include "runtime/ZonLogger.h"

#include "platform/process/ProcessTable.h"

#include <Poco/AutoPtr.h>
#include <Poco/File.h>
#include <Poco/NullChannel.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace testsupport {

namespace {

std::mutex captureMutex;
std::vector<std::string> captured;

void observe(const char* tag, const std::string& text) {
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.push_back(std::string(tag) + ": " + text);
}

} // namespace

LogCapture::LogCapture() {
    clear();
    zon::setLogObserver(&observe);
}

LogCapture::~LogCapture() {
    zon::setLogObserver(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(captureMutex);
    return captured;
}

bool LogCapture::has(const std::string& line) const {
    for (const auto& l : lines())
        if (l == line)
            return true;
    return false;
}

bool LogCapture::contains(const std::string& part) const {
    for (const auto& l : lines())
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(captureMutex);
    captured.clear();
}

struct LoggerAt::Impl {
    zon::ZonLogger logger{&Poco::Logger::get("TestLogger")};
};

LoggerAt::LoggerAt(const std::string& level) : impl_(new Impl) {
    impl_->logger.pocoLogger().setChannel(Poco::AutoPtr<Poco::Channel>(new Poco::NullChannel));
    impl_->logger.setLevel(level);
    zon::setProcessLogger(&impl_->logger);
}

LoggerAt::~LoggerAt() {
    zon::setProcessLogger(nullptr);
    delete impl_;
}

TempDir::TempDir() {
    Poco::File dir(Poco::TemporaryFile::tempName());
    dir.createDirectories();
    path_ = Poco::Path(dir.path()).makeDirectory().toString();
}

TempDir::~TempDir() {
    try {
        Poco::File(path_).remove(true);
    } catch (...) {
    }
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    Poco::Path full(path_ + name);
    Poco::File(full.parent()).createDirectories();
    std::ofstream out(full.toString(), std::ios::binary);
    out << content;
    return full.toString();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string stageDir() {
    return MORVIK_STAGE_DIR;
}

std::string stagedProgram() {
    return stageDir() + "/morvik/morvik.exe";
}

std::string stagedLibrary() {
    return stageDir() + "/bin/libVirtualHereServer.dll";
}

std::string stagedServer() {
    return stageDir() + "/morvik/qxvhwin64.exe";
}

std::string libraryVariant(const std::string& operation) {
    return std::string(MORVIK_SIM_VARIANT_DIR) + "/libVirtualHereServer-without-" + operation +
           ".dll";
}

void copyFile(const std::string& from, const std::string& to) {
    Poco::File(from).copyTo(to);
}

std::vector<std::vector<std::string>> readJournal(const std::string& path) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (;;) {
            const auto tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        lines.push_back(fields);
    }
    return lines;
}

} // namespace testsupport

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

extern char** environ;

namespace testsupport {

Installation::Installation() {
    Poco::File(programDir()).createDirectories();
    Poco::File(dir_.path() + "bin").createDirectories();
    Poco::File(home()).createDirectories();
    Poco::File(stagedProgram()).copyTo(program());
    environment_["HOME"] = home();
    environment_[platform::processScopeVariable] = dir_.path();
    environment_["MORVIK_SIM_VHLIB_JOURNAL"] = journal();
}

void Installation::addLibrary(bool inProgramFolder, const std::string& library) {
    copyFile(library,
             (inProgramFolder ? programDir() : dir_.path() + "bin/") + "libVirtualHereServer.dll");
}

void Installation::addServer() {
    copyFile(stagedServer(), programDir() + "qxvhwin64.exe");
}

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

ProcessScope::ProcessScope() {
    const std::string scope = "test-" + std::to_string(::getpid());
    ::setenv(platform::processScopeVariable, scope.c_str(), 1);
}

ProcessScope::~ProcessScope() {
    ::unsetenv(platform::processScopeVariable);
}

namespace {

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

int spawn(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const std::string& workDir, int& outFd,
          int& errFd) {
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0)
        return -1;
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
    outFd = outPipe[0];
    errFd = errPipe[0];
    ::fcntl(outFd, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd, F_SETFL, O_NONBLOCK);
    return pid;
}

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
    pid_ = spawn(program, args, env, workDir, outFd_, errFd_);
}

BackgroundProgram::~BackgroundProgram() {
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
    if (pid_ > 0 && !ended_)
        ::kill(pid_, sig);
}

void BackgroundProgram::drain() {
    readAvailable(outFd_, out_);
    readAvailable(errFd_, err_);
}

int BackgroundProgram::wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_) {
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
        struct pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        if (::poll(fds, 2, 1000) <= 0)
            break;
        drain();
    }
    return exitCode_;
}

std::string BackgroundProgram::out() {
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
    result.exitCode = run.wait(timeoutMs);
    result.out = run.out();
    result.err = run.err();
    return result;
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace testsupport

namespace testsupport {
bool fileExists(const std::string& path) {
    return Poco::File(path).exists();
}
} // namespace testsupport
