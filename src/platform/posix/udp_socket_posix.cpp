/*
 * Exchanges UDP datagrams with one IPv4 peer. A host becomes an address in lookup_ipv4,
 * UdpSocket::open connects a socket to it, and after a send the caller pairs wait_readable with
 * receive_from until a datagram arrives or the deadline passes. Addresses and ports are in host
 * byte order at the interface and are swapped only around system calls. Failures are reported
 * through SocketError, whose first field says whether the peer or network could not be reached.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::platform {

namespace {

// Errors by which the system says the peer or the network cannot be reached.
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

SocketError system_error(int error) {
    return {is_unreachable_error(error), std::strerror(error)};
}

class PosixUdpSocket final : public UdpSocket {
  public:
    explicit PosixUdpSocket(int fd) : fd_(fd) {}
    ~PosixUdpSocket() override { ::close(fd_); }
    // The object owns fd_ and closes it, so a copy would close the same descriptor twice.
    PosixUdpSocket(const PosixUdpSocket&) = delete;
    PosixUdpSocket& operator=(const PosixUdpSocket&) = delete;

    bool send(std::string_view bytes, SocketError& error) override {
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0) return true;
        error = system_error(errno);
        return false;
    }

    Wait wait_readable(std::chrono::steady_clock::time_point deadline,
                       SocketError& error) override {
        using Clock = std::chrono::steady_clock;
        for (;;) {
            // Rounded up, so poll never gives up before the deadline.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            // An expired poll and one interrupted by a signal both loop back here, so this check
            // alone decides a timeout and signals do not lengthen the wait.
            if (left.count() <= 0) return Wait::timed_out;
            pollfd pfd{fd_, POLLIN, 0};
            int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
            if (ready > 0) return Wait::readable;
            if (ready < 0 && errno != EINTR) {
                error = system_error(errno);
                return Wait::failed;
            }
        }
    }

    Receive receive_from(char* buffer, std::size_t size, std::size_t& length,
                         std::optional<Ipv4Endpoint>& source, SocketError& error) override {
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        // MSG_TRUNC makes the call return the datagram's real length.
        ssize_t got = ::recvfrom(fd_, buffer, size, MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &from_length);
        if (got < 0) {
            const int code = errno;
            // A readable socket can still have nothing to read, for example when Linux drops a
            // datagram with a bad checksum. MSG_DONTWAIT turns that into "again" where a blocking
            // call could outlast the deadline.
            if (code == EINTR || code == EAGAIN || code == EWOULDBLOCK) return Receive::again;
            error = system_error(code);
            return Receive::failed;
        }
        // May exceed size: a 600-byte datagram read into 512 bytes gives length 600 with 512 bytes
        // stored. Compare the two before using the buffer.
        length = static_cast<std::size_t>(got);
        // Cleared first, so that a sender left from an earlier call cannot pass for this one.
        source.reset();
        if (from_length >= sizeof from && from.sin_family == AF_INET)
            source = Ipv4Endpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        return Receive::datagram;
    }

  private:
    int fd_;
};

}  // namespace

Ipv4Lookup lookup_ipv4(const std::string& host, bool numeric_only) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = numeric_only ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    Ipv4Lookup lookup;
    if (rc == 0 && found && found->ai_family == AF_INET &&
        found->ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in address{};
        std::memcpy(&address, found->ai_addr, sizeof address);
        lookup.status = Ipv4Lookup::Status::found;
        lookup.address = ntohl(address.sin_addr.s_addr);
    } else {
        // Success without a usable IPv4 entry is treated as an unknown name.
        if (rc == 0) rc = EAI_NONAME;
        // With numeric_only, a name such as "localhost" gives not_numeric, which tells it apart
        // from a lookup that really failed.
        lookup.status = numeric_only && rc == EAI_NONAME ? Ipv4Lookup::Status::not_numeric
                                                         : Ipv4Lookup::Status::failed;
        lookup.error = {true, ::gai_strerror(rc)};
    }
    if (found) ::freeaddrinfo(found);
    return lookup;
}

std::unique_ptr<UdpSocket> UdpSocket::open(const Ipv4Endpoint& peer, SocketError& error) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = {false, std::strerror(errno)};
        return nullptr;
    }
    // The object takes over fd before connect, so the failure return below closes it.
    auto socket = std::make_unique<PosixUdpSocket>(fd);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(peer.address);
    target.sin_port = htons(peer.port);
    // Connecting a UDP socket sends nothing. It fixes the peer, so send needs no address, and lets
    // the system report a refused port as an error on a later call.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        error = system_error(errno);
        return nullptr;
    }
    return socket;
}

}  // namespace tarnwick::platform
