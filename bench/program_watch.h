#pragma once
// Benchmarks that start a real program and watch it: its output lines with the time each came,
// its memory, its end; and its top-level window's pixels on the X display.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Last: the X headers define macros (Status, None, Bool) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "x11_window_pid.h"

extern char** environ;

namespace tarnwick::bench {

namespace watch_detail {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
}  // namespace watch_detail
using namespace watch_detail;

struct LogLine {
    Clock::time_point at;
    std::string text;
};

class Program {
  public:
    // exe started with arguments, its folders (PUBLIC, WINEPREFIX) in the temporary place.
    Program(const fs::path& public_root, const fs::path& wine, const char* exe = TARNWICK_EXE,
            std::vector<std::string> arguments = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::exit(2);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // The program's own environment, with its folders in the temporary place and no proxy
        // in the way of loopback.
        std::vector<std::string> env{"PUBLIC=" + public_root.string(),
                                     "WINEPREFIX=" + wine.string()};
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view e = *entry;
            if (e.starts_with("PUBLIC=") || e.starts_with("WINEPREFIX=")) continue;
            const auto eq = e.find('=');
            std::string name(e.substr(0, eq));
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            if (name.ends_with("_proxy")) continue;
            env.emplace_back(e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(exe)};
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        started_ = Clock::now();
        if (posix_spawn(&pid_, exe, &actions, nullptr, argv.data(), envp.data()) != 0) {
            std::perror(exe);
            std::exit(2);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] { read_lines(fd); });
    }
    ~Program() {
        kill_now();
        reader_.join();
    }

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }

    // When a line starting with prefix was written, and the line.
    std::optional<LogLine> line(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l.text.rfind(prefix, 0) == 0) return l;
        return std::nullopt;
    }
    std::string output() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& l : lines_) all += l.text + "\n";
        return all;
    }

    // True once the process has ended (reaped), within limit.
    bool wait_exit(Clock::duration limit, Clock::time_point* ended = nullptr) {
        const auto until = Clock::now() + limit;
        for (;;) {
            int status;
            if (pid_ <= 0) return true;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                if (ended) *ended = Clock::now();
                pid_ = -1;
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
    }
    int exit_code() const { return exit_code_; }
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // A memory figure of /proc/PID/status in KiB ("VmHWM": the peak resident size so far,
    // "VmRSS": now); 0 when it cannot be read.
    long memory_kib(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string text;
        while (std::getline(status, text))
            if (text.rfind(field + ":", 0) == 0) return std::atol(text.c_str() + field.size() + 1);
        return 0;
    }

  private:
    void read_lines(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            const auto now = Clock::now();
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back({now, pending.substr(0, end)});
                pending.erase(0, end + 1);
            }
        }
        close(fd);
    }

    pid_t pid_ = -1;
    int exit_code_ = -1;
    Clock::time_point started_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

inline int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// The program's shown top-level window of the themed window's size.
inline std::optional<Window> main_window(Display* display, pid_t pid) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (tarnwick::test::window_pid(display, children[i]) == pid &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.width >= 700)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// A rectangle of the window as the server holds it, 32 bits a pixel, rows packed.
struct Pixels {
    std::vector<std::uint32_t> values;
    bool operator==(const Pixels&) const = default;
};

inline std::optional<Pixels> grab(Display* display, Window window, int x, int y, int width,
                                  int height) {
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Pixels pixels;
    if (image->bits_per_pixel == 32) {
        pixels.values.resize(static_cast<std::size_t>(width) * height);
        for (int row = 0; row < height; ++row)
            std::memcpy(&pixels.values[static_cast<std::size_t>(row) * width],
                        image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                        static_cast<std::size_t>(width) * 4);
    }
    XDestroyImage(image);
    if (pixels.values.empty()) return std::nullopt;
    return pixels;
}

// The whole window as drawn so far.
inline std::optional<Pixels> grab_window(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    return grab(display, window, 0, 0, attributes.width, attributes.height);
}

}  // namespace tarnwick::bench
