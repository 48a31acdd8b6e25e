// The hook line's text goes to the command interpreter as written: the server puts the values
// into the text (HookLine.h) and runs `cmd.exe /c <text>`, so that the command interpreter
// drops the outer quotes and runs `start "" /b ...`, and the started program's C runtime splits
// its command line. The server waits for every process of the hook (a job holds them) and
// answers the exit code of the last process that entered the job: the program that `start`
// ran (under Wine `start` is a program of its own that runs it), or the command interpreter's
// own code when it started none.
#include "../HookRun.h"

#include "../../win/WinHelpers.h"
#include "../HookLine.h"

#include <windows.h>

#include <chrono>

namespace qxvh {

namespace {

// A handle closed with its owner.
class Owned {
public:
    explicit Owned(HANDLE handle = nullptr) : handle_(handle) {}
    ~Owned() { reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    void reset(HANDLE handle = nullptr) {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

std::wstring commandInterpreter() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return (length > 0 && length < MAX_PATH ? std::wstring(folder, length) + L"\\"
                                            : std::wstring()) +
           L"cmd.exe";
}

HANDLE inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool activeProcesses(HANDLE job, DWORD& count) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                     sizeof accounting, nullptr))
        return false;
    count = accounting.ActiveProcesses;
    return true;
}

} // namespace

HookOutcome runHookLine(const std::string& key, const std::string& text,
                        const std::vector<std::pair<std::string, std::string>>& values,
                        const std::string& outputPath, int limitSeconds) {
    HookOutcome outcome;
    const std::wstring interpreter = commandInterpreter();
    std::wstring commandLine = L"cmd.exe /c " + simwin::wide(fillPlaceholders({text}, values)[0]);

    Owned input(inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
    Owned output;
    if (!outputPath.empty())
        output.reset(
            inheritable(simwin::wide(outputPath).c_str(), FILE_APPEND_DATA, OPEN_EXISTING));
    if (!output.valid())
        output.reset(inheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING));

    // The job's port tells of each process that enters it.
    Owned job(::CreateJobObjectW(nullptr, nullptr));
    Owned port(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job.get(), port.get()};
    if (!job.valid() || !port.valid() ||
        !::SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation,
                                   &association, sizeof association)) {
        outcome.reason = "can't run cmd.exe: " + simwin::systemText(::GetLastError());
        return outcome;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION created{};
    if (!::CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_SUSPENDED, nullptr, nullptr, &startup, &created)) {
        outcome.reason = "can't run cmd.exe: " + simwin::systemText(::GetLastError());
        return outcome;
    }
    Owned interpreterProcess(created.hProcess);
    Owned thread(created.hThread);
    if (!::AssignProcessToJobObject(job.get(), interpreterProcess.get())) {
        outcome.reason = "can't run cmd.exe: " + simwin::systemText(::GetLastError());
        ::TerminateProcess(interpreterProcess.get(), 1);
        return outcome;
    }
    ::ResumeThread(thread.get());

    Owned program;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        DWORD message = 0;
        ULONG_PTR completionKey = 0;
        LPOVERLAPPED detail = nullptr;
        if (::GetQueuedCompletionStatus(port.get(), &message, &completionKey, &detail, 20)) {
            if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO)
                break;
            const DWORD pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
            if (message == JOB_OBJECT_MSG_NEW_PROCESS && pid != created.dwProcessId)
                program.reset(
                    ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        } else {
            // No news for a while: the job's count tells whether anything still runs.
            DWORD active = 0;
            if (activeProcesses(job.get(), active) && active == 0)
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::TerminateJobObject(job.get(), 1);
            outcome.reason = "hook line " + key + " still ran after " +
                             std::to_string(limitSeconds) + " s and was killed";
            return outcome;
        }
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(program.valid() ? program.get() : interpreterProcess.get(), &code)) {
        outcome.reason = "can't read the exit code of hook line " + key + ": " +
                         simwin::systemText(::GetLastError());
        return outcome;
    }
    outcome.ran = true;
    outcome.exitCode = static_cast<int>(code);
    return outcome;
}

} // namespace qxvh
