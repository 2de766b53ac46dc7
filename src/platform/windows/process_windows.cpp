/*
 * Starts programs through CreateProcessW and either hands back a Process or captures its output.
 * Both ways go through create; only the capturing one passes handles, which switches on
 * inheritance, the handle list and the hidden console. A capture gives the child NUL as input and
 * a pipe each for standard output and standard error, closes our copies of the write ends straight
 * after the start, and leaves the reading to capture::wait_reading with read_output as the reader.
 */
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/capture_output.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/process_capture.h"
#include "platform/windows/win_util.h"

namespace tarnwick::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long to wait for a terminated process to be gone.
constexpr DWORD TERMINATE_WAIT_MS = 5000;
// Exit code given to a process we end by force.
constexpr UINT TERMINATED_EXIT_CODE = 1;
constexpr DWORD CAPTURE_POLL_STEP_MS = 20;

// Never gives INFINITE, which would turn a long limit into an endless wait: the cap is 4294967294
// ms, about 49.7 days. Zero and negative limits become 0, a look without waiting.
DWORD to_wait_ms(std::chrono::milliseconds limit) {
    if (limit <= 0ms) return 0;
    return static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
}

// Owns the process handle, which keeps the pid from being reused while this object lives.
// Destroying it does not end the process.
class WindowsProcess final : public Process {
  public:
    WindowsProcess(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}
    ~WindowsProcess() override { CloseHandle(process_); }

    bool is_running() override { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

    bool wait_for(std::chrono::milliseconds limit) override {
        return WaitForSingleObject(process_, to_wait_ms(limit)) != WAIT_TIMEOUT;
    }

    // TerminateProcess only begins the ending, so the wait gives the process time to be gone.
    // After five seconds this returns regardless, and is_running may still be true.
    void terminate() override {
        if (!is_running()) return;
        TerminateProcess(process_, TERMINATED_EXIT_CODE);
        WaitForSingleObject(process_, TERMINATE_WAIT_MS);
    }

    std::optional<int> exit_code() override {
        // GetExitCodeProcess would report 259 (STILL_ACTIVE) for a running process, hence the
        // check first. Codes beyond the int range turn negative: 0xC0000005 becomes -1073741819.
        if (is_running()) return std::nullopt;
        DWORD code = 0;
        if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
        return static_cast<int>(code);
    }

    unsigned long pid() const override { return pid_; }

  private:
    HANDLE process_;
    DWORD pid_;
};

// A ready command_line is used as it stands and args are then ignored.
std::wstring command_line_of(const StartOptions& options) {
    if (options.command_line) return *options.command_line;
    std::vector<std::wstring> args;
    for (const std::string& arg : options.args) args.push_back(widen(arg));
    return build_windows_command_line(options.program.wstring(), args);
}

struct Handle {
    HANDLE value = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (value && value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

// CreateProcessW with the program as the application name (never searched for, never a shell)
// and the given handles as the only inherited ones: standard output and standard error each get
// their own.
std::unique_ptr<WindowsProcess> create(const StartOptions& options, HANDLE input, HANDLE output,
                                       HANDLE error_output, std::string& error) {
    std::wstring program = options.program.wstring();
    std::wstring line = command_line_of(options);
    std::vector<wchar_t> buffer(line.begin(), line.end());  // CreateProcessW may write into it
    buffer.push_back(L'\0');
    std::wstring folder = options.working_folder.wstring();

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    DWORD flags = 0;
    BOOL inherit = FALSE;
    std::vector<unsigned char> attributes;
    // The attribute list keeps a pointer to this array, not a copy, so the array must outlive the
    // list.
    HANDLE inherited[3] = {input, output, error_output};
    if (output) {
        SIZE_T size = 0;
        // Without a list this call fails by design and only fills in the size to allocate.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
            !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                       sizeof inherited, nullptr, nullptr)) {
            error =
                "cannot prepare " + narrow(program) + ": " + windows::error_text(GetLastError());
            return nullptr;
        }
        info.lpAttributeList = list;
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = input;
        info.StartupInfo.hStdOutput = output;
        info.StartupInfo.hStdError = error_output;
        flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW;
        inherit = TRUE;
    }

    PROCESS_INFORMATION process{};
    BOOL ok =
        CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, inherit, flags, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo, &process);
    // Read before the list is deleted, as that call may change the last error.
    DWORD code = GetLastError();
    if (info.lpAttributeList) DeleteProcThreadAttributeList(info.lpAttributeList);
    if (!ok) {
        error = "cannot start " + narrow(program) + ": " + windows::error_text(code);
        return nullptr;
    }
    // Closing the thread handle leaves the thread running; the process handle passes to
    // WindowsProcess, which closes it.
    CloseHandle(process.hThread);
    return std::make_unique<WindowsProcess>(process.hProcess, process.dwProcessId);
}

// Reads without blocking so the reader can stop once the drain time is over, even when a
// grandchild still holds the pipe open.
void read_output(HANDLE pipe, std::string& out, const std::atomic<bool>& draining,
                 const std::atomic<std::int64_t>& drain_deadline) {
    char buffer[8192];
    for (;;) {
        DWORD available = 0;
        // Fails once the write ends are closed and the pipe is empty, which is the normal end of
        // reading.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;
        if (available == 0) {
            // drain_deadline is in steady_clock ticks and counts only once draining is set. It is
            // looked at only when the pipe is empty, so output already waiting is read first.
            if (draining.load() &&
                std::chrono::steady_clock::now().time_since_epoch().count() > drain_deadline.load())
                return;
            Sleep(CAPTURE_POLL_STEP_MS);
            continue;
        }
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr))
            return;
        // Past capture::LIMIT bytes are still read but dropped, so the child does not block on a
        // full pipe. With 100 bytes of room and 8192 read, 100 are kept and 8092 dropped.
        std::size_t room = capture::LIMIT - std::min(capture::LIMIT, out.size());
        out.append(buffer, std::min<std::size_t>(room, read));
    }
}

}  // namespace

std::unique_ptr<Process> start_native_process(const StartOptions& options, std::string& error) {
    return create(options, nullptr, nullptr, nullptr, error);
}

ProcessResult run_and_capture_reporting(const StartOptions& options,
                                        std::chrono::milliseconds limit,
                                        const std::function<void(unsigned long pid)>& on_started) {
    ProcessResult result;
    try {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        // Standard output and standard error each through a pipe of their own.
        Handle read_ends[2], write_ends[2], input;
        for (int i = 0; i < 2; ++i) {
            if (!CreatePipe(&read_ends[i].value, &write_ends[i].value, &inheritable, 0)) {
                result.error = "cannot create a pipe: " + windows::error_text(GetLastError());
                return result;
            }
            // Both ends were created inheritable; this takes it back for the read end, as the
            // child needs only the write end.
            SetHandleInformation(read_ends[i].value, HANDLE_FLAG_INHERIT, 0);
        }
        input.value = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr);
        if (input.value == INVALID_HANDLE_VALUE) {
            result.error = "cannot open NUL: " + windows::error_text(GetLastError());
            return result;
        }

        auto process =
            create(options, input.value, write_ends[0].value, write_ends[1].value, result.error);
        // Only the child writes now, so its exit means end of file.
        for (Handle& write_end : write_ends) {
            // Done even when create failed. The null keeps ~Handle from closing the same handle
            // twice.
            CloseHandle(write_end.value);
            write_end.value = nullptr;
        }
        if (!process) return result;
        result.started = true;
        result.pid = process->pid();
        // Runs before the reading begins, so a callback that takes long can leave the child
        // waiting on a full pipe.
        if (on_started) on_started(result.pid);

        capture::wait_reading<HANDLE>(*process, read_output, read_ends[0].value, read_ends[1].value,
                                      limit, result);
    } catch (const std::exception& e) {
        result.error = std::string("cannot run process: ") + e.what();
    }
    return result;
}

// Nothing to do here: Windows has no file size limit that ends a process by a signal, as POSIX
// has.
void keep_running_past_file_size_limit() {}

}  // namespace tarnwick::platform
