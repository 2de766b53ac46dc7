#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/instance_channel.h"
#include "platform/platform.h"

namespace tarnwick::platform {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char ACK = '1';

// A folder of ours that no one else may enter or have changed: made 0700 when missing, refused
// when it is a link, another user's, or open to others.
bool private_folder(const fs::path& folder, std::string& error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        error = folder.string() + ": not a folder that only this user can reach";
        return false;
    }
    return true;
}

// The session's runtime folder when it is a private one of ours, else the temporary folder.
fs::path channel_base() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        struct stat info {};
        if (::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0)
            return runtime;
    }
    return temp_folder();
}

// The socket's address: a short name from the instance's name and folder (a socket's path is
// limited to about a hundred bytes), in the user's private folder.
bool socket_address(const std::string& name, const fs::path& folder, sockaddr_un& address,
                    std::string& error) {
    const fs::path dir = channel_base() / ("tarnwick-" + std::to_string(::geteuid()));
    if (!private_folder(dir, error)) return false;
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name + '\n' + fs::absolute(folder).lexically_normal().string()) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char file[32];
    std::snprintf(file, sizeof file, "%016llx.sock", static_cast<unsigned long long>(hash));
    const std::string path = (dir / file).string();
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = path + ": too long for a socket's address";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool wait_ready(int fd, short events, Clock::time_point deadline) {
    pollfd p{fd, events, 0};
    while (true) {
        const int n = ::poll(&p, 1, remaining_ms(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

class SocketChannel : public InstanceChannel {
  public:
    SocketChannel(int fd, std::string path, std::function<void(std::string)> on_message)
        : fd_(fd), path_(std::move(path)), on_message_(std::move(on_message)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~SocketChannel() override {
        stop_ = true;
        thread_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer < 0) continue;
            take(peer);
            ::close(peer);
        }
    }
    // One sender's text: from this user only, whole within the size and time bounds.
    void take(int peer) {
        ucred cred{};
        socklen_t size = sizeof cred;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
            cred.uid != ::geteuid())
            return;
        const auto deadline = Clock::now() + INSTANCE_MESSAGE_READ_LIMIT;
        std::string text;
        char buffer[256];
        while (!stop_) {
            if (!wait_ready(peer, POLLIN, deadline)) return;
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) return;
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > INSTANCE_MESSAGE_MAX_BYTES) return;
        }
        if (stop_) return;
        (void)::send(peer, &ACK, 1, MSG_NOSIGNAL);
        on_message_(std::move(text));
    }

    int fd_;
    std::string path_;
    std::function<void(std::string)> on_message_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::string instance_channel_address(const std::string& name, const std::filesystem::path& folder) {
    sockaddr_un address{};
    std::string error;
    return socket_address(name, folder, address, error) ? address.sun_path : "";
}

std::unique_ptr<InstanceChannel> open_instance_channel(
    const std::string& name, const std::filesystem::path& folder,
    std::function<void(std::string text)> on_message, std::string& error) {
    sockaddr_un address{};
    if (!socket_address(name, folder, address, error)) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    // Only the lock's holder gets here: a socket left by a run that was killed is stale.
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 4) != 0) {
        error = std::string(address.sun_path) + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SocketChannel>(fd, address.sun_path, std::move(on_message));
}

bool send_to_instance(const std::string& name, const std::filesystem::path& folder,
                      const std::string& text, std::chrono::milliseconds limit,
                      std::string& error) {
    if (text.size() > INSTANCE_MESSAGE_MAX_BYTES) {
        error = "the text is too long";
        return false;
    }
    sockaddr_un address{};
    if (!socket_address(name, folder, address, error)) return false;
    const auto deadline = Clock::now() + limit;
    // The running instance may still be starting: its socket comes a moment after its lock.
    while (true) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const bool sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) ==
                                  static_cast<ssize_t>(text.size()) &&
                              ::shutdown(fd, SHUT_WR) == 0;
            char ack = 0;
            const bool taken = sent && wait_ready(fd, POLLIN, deadline) &&
                               ::recv(fd, &ack, 1, 0) == 1 && ack == ACK;
            ::close(fd);
            if (taken) return true;
            error = "the running instance did not take the text";
            return false;
        }
        error = std::string(address.sun_path) + ": " + std::strerror(errno);
        ::close(fd);
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace tarnwick::platform
