// Winsock side of the UDP question used by the server query.
#include "platform/udp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

namespace tarnwick::platform {

namespace {

// Starts Winsock on the first call, once even when several threads ask together. The outcome is
// kept, so a failed start is not tried again.
bool winsock_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        WSADATA data;
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

// The false says that this failure tells nothing about the peer.
const SocketError WINSOCK_NOT_STARTED{false, "Winsock could not start"};

// Errors by which the system says the peer cannot be reached; an ICMP port-unreachable shows
// up as WSAECONNRESET on a UDP socket.
bool is_unreachable_error(int error) {
    switch (error) {
        case WSAECONNREFUSED:
        case WSAECONNRESET:
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
        case WSAENETDOWN:
        case WSAENETRESET:
        case WSAEADDRNOTAVAIL:
        case WSAEMSGSIZE:
            return true;
        default:
            return false;
    }
}

std::string winsock_error(int error) {
    return "Winsock error " + std::to_string(error);
}

// Callers pass the code straight from WSAGetLastError, since a later Winsock call could replace
// it.
SocketError system_error(int error) {
    return {is_unreachable_error(error), winsock_error(error)};
}

// Owns the socket handle: the destructor closes it, and copying is deleted so that it is closed
// once. The methods rely on the handle being connected and non-blocking, as UdpSocket::open leaves
// it.
class WindowsUdpSocket final : public UdpSocket {
  public:
    explicit WindowsUdpSocket(SOCKET s) : s_(s) {}
    ~WindowsUdpSocket() override { closesocket(s_); }
    WindowsUdpSocket(const WindowsUdpSocket&) = delete;
    WindowsUdpSocket& operator=(const WindowsUdpSocket&) = delete;

    bool send(std::string_view bytes, SocketError& error) override {
        if (::send(s_, bytes.data(), static_cast<int>(bytes.size()), 0) != SOCKET_ERROR)
            return true;
        error = system_error(WSAGetLastError());
        return false;
    }

    // Waits in rounds, measuring the time left anew in each, because a poll may come back empty a
    // little early. With 2.3 ms left it polls for 3 ms. Once the deadline has passed it returns
    // timed_out without polling.
    Wait wait_readable(std::chrono::steady_clock::time_point deadline,
                       SocketError& error) override {
        using Clock = std::chrono::steady_clock;
        for (;;) {
            // Rounded up, so the wait never gives up before the deadline.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return Wait::timed_out;
            WSAPOLLFD pfd{s_, POLLRDNORM, 0};
            int ready = WSAPoll(&pfd, 1, static_cast<INT>(left.count()));
            if (ready == SOCKET_ERROR) {
                error = system_error(WSAGetLastError());
                return Wait::failed;
            }
            // Error conditions count as ready too, so readable does not promise a datagram;
            // receive_from finds out which it is.
            if (ready > 0) return Wait::readable;
        }
    }

    // Sets length and source only when it returns datagram. The length may exceed size, so the
    // caller must compare the two before reading that many bytes from the buffer.
    Receive receive_from(char* buffer, std::size_t size, std::size_t& length,
                         std::optional<Ipv4Endpoint>& source, SocketError& error) override {
        sockaddr_in from{};
        int from_length = sizeof from;
        int got = recvfrom(s_, buffer, static_cast<int>(size), 0,
                           reinterpret_cast<sockaddr*>(&from), &from_length);
        if (got == SOCKET_ERROR) {
            int code = WSAGetLastError();
            // Wine signals a port-unreachable report as an error on the socket, not as a
            // failed read; it is only found by asking.
            if (code == WSAEWOULDBLOCK) code = pending_error();
            // Nothing to read, or an interrupted call: the socket is still usable and the caller
            // can wait again.
            if (code == 0 || code == WSAEWOULDBLOCK || code == WSAEINTR) return Receive::again;
            // An oversized datagram did arrive, so it is no failure: with a 512-byte buffer the
            // length becomes 513, which marks it as cut.
            if (code != WSAEMSGSIZE) {
                error = system_error(code);
                return Receive::failed;
            }
            // Too long for the buffer: Winsock keeps the first part and does not tell the rest.
            length = size + 1;
        } else {
            length = static_cast<std::size_t>(got);
        }
        // Cleared first, so that a sender left from an earlier call is not taken for this one when
        // no IPv4 address came back.
        source.reset();
        if (from_length >= static_cast<int>(sizeof from) && from.sin_family == AF_INET)
            source = Ipv4Endpoint{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        return Receive::datagram;
    }

  private:
    // Reading SO_ERROR also clears it, so a report is seen once. If the question itself fails, the
    // 0 makes receive_from return again.
    int pending_error() const {
        int code = 0;
        int size = sizeof code;
        if (getsockopt(s_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) != 0)
            return 0;
        return code;
    }

    SOCKET s_;
};

}  // namespace

Ipv4Lookup lookup_ipv4(const std::string& host, bool numeric_only) {
    Ipv4Lookup lookup;
    if (!winsock_ready()) {
        lookup.error = WINSOCK_NOT_STARTED;
        return lookup;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICHOST refuses a name with EAI_NONAME instead of asking a name server; below, that
    // becomes not_numeric, so the caller can tell a name from a failed lookup.
    hints.ai_flags = numeric_only ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc == 0 && found && found->ai_family == AF_INET &&
        found->ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in address{};
        std::memcpy(&address, found->ai_addr, sizeof address);
        lookup.status = Ipv4Lookup::Status::found;
        lookup.address = ntohl(address.sin_addr.s_addr);
    } else {
        // A success without a usable IPv4 entry is treated as an unknown name, so that status and
        // text do not report error 0.
        if (rc == 0) rc = EAI_NONAME;
        lookup.status = numeric_only && rc == EAI_NONAME ? Ipv4Lookup::Status::not_numeric
                                                         : Ipv4Lookup::Status::failed;
        lookup.error = {true, "cannot resolve " + host + ": " + winsock_error(rc)};
    }
    // Reached from both branches, after the address was copied out of the list.
    if (found) freeaddrinfo(found);
    return lookup;
}

// Returns a socket tied to one peer, or null with error filled in. Failures of the local set-up
// carry false, while a failed connect is classified, since it can mean that no route leads to the
// peer.
std::unique_ptr<UdpSocket> UdpSocket::open(const Ipv4Endpoint& peer, SocketError& error) {
    if (!winsock_ready()) {
        error = WINSOCK_NOT_STARTED;
        return nullptr;
    }
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        error = {false, winsock_error(WSAGetLastError())};
        return nullptr;
    }
    // Takes ownership before the next steps, so their early returns close the handle.
    auto socket = std::make_unique<WindowsUdpSocket>(s);
    // Never blocking: a wait that says readable may hold only an error report, and a blocking
    // read would then wait past any deadline.
    u_long non_blocking = 1;
    if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        error = {false, winsock_error(WSAGetLastError())};
        return nullptr;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(peer.address);
    target.sin_port = htons(peer.port);
    // Connecting a UDP socket sends nothing. It fixes the peer, so that send needs no address,
    // datagrams from other senders are filtered out and unreachable reports reach this socket.
    if (connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        error = system_error(WSAGetLastError());
        return nullptr;
    }
    return socket;
}

}  // namespace tarnwick::platform
