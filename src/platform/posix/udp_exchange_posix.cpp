#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "net/udp_exchange.h"
#include "platform/call_with_deadline.h"

namespace tarnwick::net {

namespace {

class SocketGuard {
  public:
    explicit SocketGuard(int fd) : fd_(fd) {}
    ~SocketGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Errors by which the system says the peer or the network cannot be reached: a missing answer,
// not a fault.
bool is_unreachable_error(int error) {
    switch (error) {
        case ECONNREFUSED:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
        case EADDRNOTAVAIL:
        case EMSGSIZE:
            return true;
        default:
            return false;
    }
}

UdpExchangeResult with_error(UdpExchangeResult::Status status, std::string text) {
    UdpExchangeResult result;
    result.status = status;
    result.error = std::move(text);
    return result;
}

// One IPv4 address for host; rc is getaddrinfo's result.
struct Lookup {
    int rc = EAI_FAIL;
    sockaddr_in address{};
};

Lookup lookup_ipv4(const std::string& host, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    Lookup lookup;
    lookup.rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (lookup.rc == 0 && found && found->ai_addrlen >= sizeof lookup.address)
        std::memcpy(&lookup.address, found->ai_addr, sizeof lookup.address);
    else if (lookup.rc == 0)
        lookup.rc = EAI_NONAME;
    if (found) ::freeaddrinfo(found);
    return lookup;
}

// A dotted address is taken as it is; a name is looked up on a helper thread that is given up at
// the deadline, since a resolver may wait on a DNS server far longer than the query may take.
std::optional<Lookup> resolve(const std::string& host,
                              std::chrono::steady_clock::time_point deadline) {
    Lookup numeric = lookup_ipv4(host, AI_NUMERICHOST);
    if (numeric.rc != EAI_NONAME) return numeric;
    return platform::call_with_deadline([host] { return lookup_ipv4(host, 0); }, deadline);
}

}  // namespace

UdpExchangeResult udp_exchange(const std::string& host, int port, std::string_view payload,
                               std::chrono::milliseconds timeout, std::size_t max_bytes) {
    using Status = UdpExchangeResult::Status;
    using Clock = std::chrono::steady_clock;
    try {
        if (port < 0 || port > 65535) return with_error(Status::failed, "port must be 0-65535");

        auto lookup = resolve(host, Clock::now() + timeout);
        if (!lookup) return with_error(Status::no_answer, "timed out looking up " + host);
        if (lookup->rc != 0) return with_error(Status::no_answer, ::gai_strerror(lookup->rc));
        sockaddr_in target = lookup->address;
        target.sin_port = htons(static_cast<uint16_t>(port));

        SocketGuard sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (sock.get() < 0) return with_error(Status::failed, std::strerror(errno));
        // Connecting lets the system report an unreachable port instead of a silent wait; the
        // source is still checked below.
        if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            int error = errno;
            return with_error(is_unreachable_error(error) ? Status::no_answer : Status::failed,
                              std::strerror(error));
        }

        UdpExchangeResult result;
        result.sent_at = Clock::now();
        ssize_t sent = ::send(sock.get(), payload.data(), payload.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            int error = errno;
            return with_error(is_unreachable_error(error) ? Status::no_answer : Status::failed,
                              std::strerror(error));
        }

        const auto deadline = result.sent_at + timeout;
        std::vector<char> buffer(max_bytes + 1);
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return with_error(Status::no_answer, "timed out");
            pollfd pfd{sock.get(), POLLIN, 0};
            int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready < 0) {
                if (errno == EINTR) continue;
                return with_error(Status::failed, std::strerror(errno));
            }
            if (ready == 0) continue;  // the deadline check above ends the wait

            sockaddr_in source{};
            socklen_t source_length = sizeof source;
            // MSG_TRUNC makes the call return the datagram's real length.
            ssize_t got = ::recvfrom(sock.get(), buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&source), &source_length);
            auto arrived = Clock::now();
            if (got < 0) {
                int error = errno;
                if (error == EINTR || error == EAGAIN) continue;
                return with_error(is_unreachable_error(error) ? Status::no_answer : Status::failed,
                                  std::strerror(error));
            }
            if (source_length < sizeof source || source.sin_family != AF_INET ||
                source.sin_addr.s_addr != target.sin_addr.s_addr ||
                source.sin_port != target.sin_port)
                continue;  // not from the server asked
            if (static_cast<std::size_t>(got) > max_bytes)
                return with_error(Status::no_answer, "datagram larger than the limit");
            result.status = Status::answered;
            result.bytes.assign(buffer.data(), static_cast<std::size_t>(got));
            result.received_at = arrived;
            return result;
        }
    } catch (const std::exception& e) {
        return with_error(Status::failed, e.what());
    }
}

}  // namespace tarnwick::net
