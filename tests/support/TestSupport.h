// Shared helpers of the test programs: log capture, temporary folders, the staged installation.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace testsupport {

// Records every line written through the level functions while it lives, as "WW: text".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when some line equals `line` exactly.
    bool has(const std::string& line) const;
    // True when some line contains `part`.
    bool contains(const std::string& part) const;
    void clear();
};

// While it lives the process has a logger at `level` that writes nowhere, so the lines that
// only a logger takes (debug, trace, topic lines) reach a LogCapture.
class LoggerAt {
public:
    explicit LoggerAt(const std::string& level);
    ~LoggerAt();
    LoggerAt(const LoggerAt&) = delete;
    LoggerAt& operator=(const LoggerAt&) = delete;

private:
    struct Impl;
    Impl* impl_;
};

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, ending in the separator.
    const std::string& path() const { return path_; }
    // Writes a file below the folder (relative name) and answers its full path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);
// True when `line` is one whole line of the program output `out`.
bool hasLine(const std::string& out, const std::string& line);
// The lines of `text`, without their line feeds; a last line without one counts too.
std::vector<std::string> linesOf(const std::string& text);
bool fileExists(const std::string& path);
// The names of the entries of `folder`, in order.
std::set<std::string> namesIn(const std::string& folder);

// The staged installation of the build (program folder ".../stage/morvik/").
std::string stageDir();
std::string stagedProgram();
// The stand-ins of the staged installation: the integration library in ".../stage/bin/", the
// VirtualHere server and the VirtualHere client in the program folder.
std::string stagedLibrary();
std::string stagedServer();
std::string stagedClient();
// The stand-in library built without the operation `operation` (such as "vhcExec").
std::string libraryVariant(const std::string& operation);

// Copies a file, keeping its permission bits.
void copyFile(const std::string& from, const std::string& to);

// The lines of the stand-in library's journal, each split at its tabs; none when the file
// does not exist.
std::vector<std::vector<std::string>> readJournal(const std::string& path);

// While it lives, `folder` is the current directory of this process; the previous one comes back
// after it.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& folder);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string previous_;
};

// While it lives, this process and the processes it starts form a process scope of their own
// (platform/process/ProcessTable.h): look-ups by name see no process of another test.
class ProcessScope {
public:
    ProcessScope();
    // The scope `scope` in place of one made for this test.
    explicit ProcessScope(const std::string& scope);
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;
};

} // namespace testsupport

#include <cstdint>
#include <functional>
#include <map>

namespace testsupport {

// A temporary installation: <root>/morvik/morvik.exe (a copy of the staged program) and
// <root>/bin/, with HOME pointed at <root>/home/ for the programs it runs. Its programs run in
// a process scope of their own and journal the stand-in library's calls to journal().
class Installation {
public:
    Installation();
    // Copies the stand-in library (or `library`) into bin/, or into the program folder.
    void addLibrary(bool inProgramFolder = false, const std::string& library = stagedLibrary());
    // Copies the stand-in VirtualHere server into the program folder.
    void addServer();
    // Copies the stand-in VirtualHere client into the program folder (or into bin/).
    void addClient(bool inProductFolder = false);
    std::string journal() const { return dir_.path() + "journal.txt"; }
    const std::string& root() const { return dir_.path(); }
    std::string programDir() const { return dir_.path() + "morvik/"; }
    std::string program() const { return programDir() + "morvik.exe"; }
    std::string home() const { return dir_.path() + "home/"; }
    std::string write(const std::string& name, const std::string& content) const {
        return dir_.write(name, content);
    }
    std::map<std::string, std::string>& environment() { return environment_; }

private:
    TempDir dir_;
    std::map<std::string, std::string> environment_;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end (killed after `timeoutMs`), in `workDir` when given.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     const std::string& workDir = "", int timeoutMs = 20000);

// A program running in the background; stopped (SIGKILL) with its object unless it has ended.
class BackgroundProgram {
public:
    BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& workDir = "");
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    int pid() const { return pid_; }
    // Sends a signal (SIGTERM by default).
    void signal(int sig = 15);
    // Waits for the end; the exit code, or -1 after `timeoutMs`. With `readOutput` clear the
    // program's output is left in its pipes while it runs, as a console that is not read.
    int wait(int timeoutMs = 20000, bool readOutput = true);
    // Standard output and error so far (complete once the program has ended).
    std::string out();
    std::string err();

private:
    void drain();
    int pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int exitCode_ = -1;
    bool ended_ = false;
    std::string out_;
    std::string err_;
};

// A service database of the host's service manager for this test process: the setting points at
// a fresh folder while the object lives. The processes of its services are ended (SIGKILL) with
// it.
class TempServiceDatabase {
public:
    TempServiceDatabase();
    ~TempServiceDatabase();
    TempServiceDatabase(const TempServiceDatabase&) = delete;
    TempServiceDatabase& operator=(const TempServiceDatabase&) = delete;

    std::string dir() const { return dir_.path() + "services"; }
    // Records a stopped service (elevated).
    bool install(const std::string& name, const std::string& displayName,
                 const std::string& commandLine, bool demandStart = true);
    bool installed(const std::string& name) const;
    // The service's state and process id (0 when it has none or is not installed).
    std::uint32_t state(const std::string& name) const;
    std::uint32_t processId(const std::string& name) const;

private:
    TempDir dir_;
};

// A stand-in for another running morvik.exe (a process of that file name): it answers every
// request on 127.0.0.1:7679 with `reply`, or accepts and never answers (Silent), or does not
// listen (Idle), or resets each connection once it has read the request's length (Reset). It runs
// with `env` added to this process's environment. Ended (SIGKILL) with the object.
class FakeMorvik {
public:
    enum Mode { Answer, Silent, Idle, Reset };
    explicit FakeMorvik(Mode mode, const std::string& reply = "",
                        const std::map<std::string, std::string>& env = {});
    // True once it listens (or, idle, runs).
    bool ready() const { return ready_; }
    int pid() const { return program_.pid(); }
    bool running();

private:
    BackgroundProgram program_;
    bool ready_ = false;
};

// A daemon's reply to a status request, with `version` as its MorvikVersion (none when null).
std::string statusReply(const char* version);

// A service whose program is FakeMorvik's, run in the mode that a file of the test names when
// the service starts, so that a test says what the next start of the service brings up.
class ServiceDaemonScript {
public:
    ServiceDaemonScript();
    // The service's command line.
    std::string commandLine() const;
    // What the next start runs: as FakeMorvik in `mode`, or (`endsAtOnce`) a program of that
    // name that ends at once.
    void serveAs(FakeMorvik::Mode mode, const std::string& reply = "") const;
    void endsAtOnce() const;
    // Until the service's process `pid` runs the stand-in and, unless idle, it listens; false
    // after 5 s.
    bool ready(std::uint32_t pid) const;

private:
    TempDir dir_;
    std::string file_;
};

// The folder of the host's commands (the service manager's "net"), for PATH.
std::string hostBinDir();

// Polls `condition` every 10 ms for up to `timeoutMs`.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

} // namespace testsupport
