#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/capture_output.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/posix/spawn_posix.h"
#include "platform/process_capture.h"

extern char** environ;

namespace tarnwick::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long a process gets to end after SIGTERM before SIGKILL follows.
constexpr std::chrono::milliseconds TERMINATE_GRACE = 1000ms;
// How long to wait for the kernel to hand back a process killed with SIGKILL.
constexpr std::chrono::milliseconds KILL_REAP_LIMIT = 2000ms;
// Poll step while waiting for a process when no pidfd is available.
constexpr std::chrono::milliseconds WAIT_POLL_STEP = 10ms;
// Longest single poll on a pidfd, so a wait notices a reap done by another thread.
constexpr std::chrono::milliseconds PIDFD_POLL_STEP = 100ms;
constexpr std::chrono::milliseconds CAPTURE_POLL_STEP = 50ms;

// Turns a waitpid status into one number: exit(3) gives 3, and an end by SIGKILL, signal 9, gives
// 128 + 9 = 137.
int exit_code_from_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // as shells report it
    return -1;
}

// A pidfd becomes readable when its process ends, so a wait can sleep in poll and wake at once.
// With -1, wait_for falls back to short sleeps.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#endif
    (void)pid;
    return -1;
}

// One child process, shared between threads. mutex_ guards reaped_ and exit_code_, while the pid
// and pidfd are constant and read without it. There is no watcher thread: whichever call first
// finds the child ended reaps it and stores the exit code for later calls.
class PosixProcess final : public Process {
  public:
    explicit PosixProcess(pid_t pid) : pid_(pid), pidfd_(open_pidfd(pid)) {}

    ~PosixProcess() override {
        {
            std::lock_guard lock(mutex_);
            reap_locked();
            // A child still running is not killed when its object goes away; the background waiter
            // collects it later.
            if (!reaped_) posix::reap_in_background(pid_);
        }
        if (pidfd_ >= 0) close(pidfd_);
    }

    bool is_running() override {
        std::lock_guard lock(mutex_);
        reap_locked();
        return !reaped_;
    }

    // The process is checked before the clock, so a limit of zero still gives one real check, and
    // an end right at the limit counts as ended. The mutex is not held while sleeping, so other
    // threads can ask or terminate meanwhile.
    bool wait_for(std::chrono::milliseconds limit) override {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (!is_running()) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms) return false;
            if (pidfd_ >= 0) {
                pollfd p{pidfd_, POLLIN, 0};
                // The result of poll is not needed, since the loop asks is_running again. With 250
                // ms left and no end, the polls last about 100, 100 and 50 ms.
                poll(&p, 1, static_cast<int>(std::min(left, PIDFD_POLL_STEP).count()));
            } else {
                std::this_thread::sleep_for(std::min(left, WAIT_POLL_STEP));
            }
        }
    }

    // Returns at once when the process has already ended. Otherwise it can take about 3 seconds:
    // 1000 ms after SIGTERM and 2000 ms after SIGKILL. Even then the process may not be reaped,
    // and exit_code stays empty.
    void terminate() override {
        if (!signal_group(SIGTERM)) return;
        if (wait_for(TERMINATE_GRACE)) return;
        signal_group(SIGKILL);
        wait_for(KILL_REAP_LIMIT);
    }

    std::optional<int> exit_code() override {
        std::lock_guard lock(mutex_);
        reap_locked();
        if (!reaped_) return std::nullopt;
        return exit_code_;
    }

    unsigned long pid() const override { return static_cast<unsigned long>(pid_); }

  private:
    // Caller holds mutex_.
    void reap_locked() {
        if (reaped_) return;
        int status = 0;
        // WNOHANG keeps this from blocking under the mutex. It gives 0 while the child runs, and
        // then nothing changes.
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            exit_code_ = exit_code_from_status(status);
        } else if (r < 0 && errno == ECHILD) {
            // Someone else collected it; it has ended all the same.
            reaped_ = true;
            exit_code_ = -1;
        }
    }

    // The child leads its own process group, so helpers it started end with it. Signals only
    // while it is not reaped: until then its pid and group id cannot be reused.
    bool signal_group(int sig) {
        std::lock_guard lock(mutex_);
        reap_locked();
        if (reaped_) return false;
        // A negative pid addresses the whole group. If that fails, the signal goes to the child
        // alone.
        if (kill(-pid_, sig) != 0) kill(pid_, sig);
        return true;
    }

    const pid_t pid_;
    const int pidfd_;
    std::mutex mutex_;
    bool reaped_ = false;
    int exit_code_ = -1;
};

bool ends_with_exe(const fs::path& program) {
    std::string ext = program.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".exe";
}

// An executable file with an ELF or script header runs as it is, whatever its name.
bool natively_executable(const fs::path& program) {
    if (access(program.c_str(), X_OK) != 0) return false;
    std::ifstream in(program, std::ios::binary);
    char head[4] = {};
    in.read(head, sizeof head);
    if (in.gcount() >= 2 && head[0] == '#' && head[1] == '!') return true;
    return in.gcount() == 4 && std::memcmp(head,
                                           "\x7f"
                                           "ELF",
                                           4) == 0;
}

std::vector<std::string> args_of(const StartOptions& options) {
    if (!options.command_line) return options.args;
    std::vector<std::string> args;
    std::vector<std::wstring> split = split_windows_command_line(*options.command_line);
    for (std::size_t i = 1; i < split.size(); ++i) args.push_back(narrow(split[i]));
    return args;
}

// Closes what is still open on an early return. An end closed by hand must be set to -1, or the
// destructor would close that number again, by then perhaps another file's.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    ~Pipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
};

// Reads the pipe until its writers are gone, or until drain_deadline once that is set.
void read_output(int fd, std::string& out, const std::atomic<bool>& draining,
                 const std::atomic<std::int64_t>& drain_deadline_ns) {
    char buffer[8192];
    for (;;) {
        if (draining.load() &&
            std::chrono::steady_clock::now().time_since_epoch().count() > drain_deadline_ns.load())
            return;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(CAPTURE_POLL_STEP.count()));
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        std::size_t room = capture::LIMIT - std::min(capture::LIMIT, out.size());
        out.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
}

}  // namespace

namespace posix {

// Finds an executable the way a shell does, the first match in PATH order winning. A name with a
// slash is tested as it stands and not searched for.
std::optional<fs::path> find_on_path(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0) return fs::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets a trailing colon count as an empty last entry: for "/bin:" the second round
    // starts at 5, equal to the size, and looks in the current folder.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty PATH entry means the current folder. Built as a path, not by assigning "."
        // to the string: GCC 12 reports a false -Wrestrict inside the standard library there.
        fs::path dir = end > start ? fs::path(dirs.substr(start, end - start)) : fs::path(".");
        fs::path candidate = dir / name;
        std::error_code ec;
        // Folders usually carry the execute bit too, so access alone would accept one.
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate, ec))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Builds the full argument list, whose first element is the program to run. A setup.exe that needs
// wine, with the argument /S, becomes wine's path, the absolute path of setup.exe, then /S. A bare
// name not found on PATH is kept as it is, and the spawn then reports the failure.
std::optional<std::vector<std::string>> program_argv(const fs::path& program,
                                                     const std::vector<std::string>& args,
                                                     std::string& error) {
    std::error_code ec;
    fs::path file = program;
    if (!program.has_parent_path()) {
        // A bare name is looked up on PATH, like execvp would.
        if (auto found = find_on_path(program.string())) file = *found;
    } else {
        // Absolute, so a working folder does not change which file runs.
        file = fs::absolute(program, ec);
        if (ec) file = program;
    }
    std::vector<std::string> argv;
    if (ends_with_exe(file) && fs::is_regular_file(file, ec) && !natively_executable(file)) {
        std::optional<fs::path> wine = find_on_path("wine");
        if (!wine) {
            error = "cannot start " + file.string() +
                    ": it is a Windows program and wine was not found on PATH";
            return std::nullopt;
        }
        argv.push_back(wine->string());
    }
    argv.push_back(file.string());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

pid_t spawn(const SpawnRequest& request, std::string& error) {
    if (request.argv.empty() || request.argv[0].empty()) {
        error = "no program given";
        return -1;
    }
    std::error_code ec;
    if (!request.working_folder.empty() && !fs::is_directory(request.working_folder, ec)) {
        error = "working folder " + request.working_folder.string() + " does not exist";
        return -1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);

    if (request.quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else if (request.output_fd >= 0) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, request.output_fd, 1);
        posix_spawn_file_actions_adddup2(
            &actions, request.error_fd >= 0 ? request.error_fd : request.output_fd, 2);
    }
    if (!request.working_folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, request.working_folder.c_str());
    // Nothing of ours beyond the standard three reaches the child (sockets, lock files).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGXFSZ})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.new_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> argv;
    for (const std::string& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const std::string& file = request.argv[0];
    int rc = file.find('/') == std::string::npos
                 ? posix_spawnp(&pid, file.c_str(), &actions, &attr, argv.data(), environ)
                 : posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = "cannot start " + file + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

// After this call nothing else may wait for the pid: the detached thread blocks until the child
// ends and takes its status, which is thrown away.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the zombie stays until we exit, which is harmless.
    }
}

}  // namespace posix

std::unique_ptr<Process> start_native_process(const StartOptions& options, std::string& error) {
    auto argv = posix::program_argv(options.program, args_of(options), error);
    if (!argv) return nullptr;
    posix::SpawnRequest request;
    request.argv = std::move(*argv);
    request.working_folder = options.working_folder;
    pid_t pid = posix::spawn(request, error);
    if (pid < 0) return nullptr;
    return std::make_unique<PosixProcess>(pid);
}

ProcessResult run_and_capture_reporting(const StartOptions& options,
                                        std::chrono::milliseconds limit,
                                        const std::function<void(unsigned long pid)>& on_started) {
    ProcessResult result;
    try {
        auto argv = posix::program_argv(options.program, args_of(options), result.error);
        if (!argv) return result;
        // Standard output and standard error each through a pipe of their own.
        Pipe pipes[2];
        for (Pipe& pipe : pipes) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) {
                result.error = std::string("cannot create a pipe: ") + std::strerror(errno);
                return result;
            }
            pipe.read_end = fds[0];
            pipe.write_end = fds[1];
        }

        posix::SpawnRequest request;
        request.argv = std::move(*argv);
        request.working_folder = options.working_folder;
        request.output_fd = pipes[0].write_end;
        request.error_fd = pipes[1].write_end;
        pid_t pid = posix::spawn(request, result.error);
        // Only the child writes now, so its exit means end of file.
        for (Pipe& pipe : pipes) {
            close(pipe.write_end);
            pipe.write_end = -1;
        }
        if (pid < 0) return result;
        PosixProcess process(pid);
        result.started = true;
        result.pid = process.pid();
        if (on_started) on_started(result.pid);

        capture::wait_reading<int>(process, read_output, pipes[0].read_end, pipes[1].read_end,
                                   limit, result);
    } catch (const std::exception& e) {
        result.error = std::string("cannot run process: ") + e.what();
    }
    return result;
}

void keep_running_past_file_size_limit() {
    // Without this a write past RLIMIT_FSIZE ends the process; ignored, it fails with EFBIG and
    // is reported like any other failed write.
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tarnwick::platform
