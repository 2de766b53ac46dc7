// Winsock side of the UDP question-and-answer used by the server query.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/udp_exchange.h"
#include "platform/call_with_deadline.h"

namespace tarnwick::net {

namespace {

// Winsock must be started before any other socket call, name lookups included. The first caller
// starts it while others wait in call_once; the outcome is remembered, so a failed start is not
// tried again.
bool winsock_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        WSADATA data;
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

// Closes the socket on every way out of the exchange, early returns and exceptions included.
// Copying is forbidden because two guards would close the same handle.
class SocketGuard {
  public:
    explicit SocketGuard(SOCKET s) : s_(s) {}
    ~SocketGuard() {
        if (s_ != INVALID_SOCKET) closesocket(s_);
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    SOCKET get() const { return s_; }

  private:
    SOCKET s_;
};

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
        // Reported when a datagram is too long, to send or for the receive buffer. Listing it here
        // turns it into no_answer rather than failed.
        case WSAEMSGSIZE:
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

std::string winsock_error(int error) {
    return "Winsock error " + std::to_string(error);
}

// One IPv4 address for host; rc is getaddrinfo's result.
struct Lookup {
    int rc = EAI_FAIL;
    sockaddr_in address{};
};

// Takes the first address the resolver returns. No service is passed, so the port in the result
// still has to be filled in by the caller.
Lookup lookup_ipv4(const std::string& host, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    Lookup lookup;
    lookup.rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // A success without a usable IPv4 address is turned into EAI_NONAME, so rc 0 guarantees that
    // address was filled.
    if (lookup.rc == 0 && found && found->ai_addrlen >= sizeof lookup.address)
        std::memcpy(&lookup.address, found->ai_addr, sizeof lookup.address);
    else if (lookup.rc == 0)
        lookup.rc = EAI_NONAME;
    if (found) freeaddrinfo(found);
    return lookup;
}

// A dotted address is taken as it is; a name is looked up on a helper thread that is given up at
// the deadline, since a resolver may wait on a DNS server far longer than the query may take.
std::optional<Lookup> resolve(const std::string& host,
                              std::chrono::steady_clock::time_point deadline) {
    Lookup numeric = lookup_ipv4(host, AI_NUMERICHOST);
    // EAI_NONAME here means that host is not a dotted address. Any other outcome, success or
    // error, is final and needs no helper thread.
    if (numeric.rc != EAI_NONAME) return numeric;
    // The lambda holds its own copy of host, because the helper may still be running after this
    // function has returned.
    return platform::call_with_deadline([host] { return lookup_ipv4(host, 0); }, deadline);
}

}  // namespace

// Sends one datagram and waits for one reply from the same address and port. The timeout applies
// twice, first to the lookup and then, counted anew from the send, to the answer: with 3000 ms, a
// lookup that takes 2900 ms still leaves the server its full 3000 ms. Problems with the peer come
// back as no_answer, local ones as failed, and standard exceptions are turned into failed as well.
UdpExchangeResult udp_exchange(const std::string& host, int port, std::string_view payload,
                               std::chrono::milliseconds timeout, std::size_t max_bytes) {
    using Status = UdpExchangeResult::Status;
    using Clock = std::chrono::steady_clock;
    try {
        if (port < 0 || port > 65535) return with_error(Status::failed, "port must be 0-65535");
        if (!winsock_ready()) return with_error(Status::failed, "Winsock could not start");

        auto lookup = resolve(host, Clock::now() + timeout);
        if (!lookup) return with_error(Status::no_answer, "timed out looking up " + host);
        if (lookup->rc != 0)
            return with_error(Status::no_answer,
                              "cannot resolve " + host + ": " + winsock_error(lookup->rc));
        sockaddr_in target = lookup->address;
        target.sin_port = htons(static_cast<u_short>(port));

        SocketGuard sock(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        if (sock.get() == INVALID_SOCKET)
            return with_error(Status::failed, winsock_error(WSAGetLastError()));
        // Connecting a UDP socket sends nothing. It fixes the peer, so send needs no address and
        // Winsock can report ICMP errors for that peer on this socket.
        if (connect(sock.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            int error = WSAGetLastError();
            return with_error(is_unreachable_error(error) ? Status::no_answer : Status::failed,
                              winsock_error(error));
        }

        UdpExchangeResult result;
        // Taken before the send, so that a quick reply cannot appear to arrive earlier than the
        // question left.
        result.sent_at = Clock::now();
        if (send(sock.get(), payload.data(), static_cast<int>(payload.size()), 0) == SOCKET_ERROR) {
            int error = WSAGetLastError();
            return with_error(is_unreachable_error(error) ? Status::no_answer : Status::failed,
                              winsock_error(error));
        }

        const auto deadline = result.sent_at + timeout;
        // The extra byte reveals a reply over the limit. With max_bytes 1400, a reply of 1401
        // bytes fits the buffer and is refused by the size check below, while a longer one makes
        // recvfrom fail with WSAEMSGSIZE; both end as no_answer.
        std::vector<char> buffer(max_bytes + 1);
        for (;;) {
            // Computed anew on each round, so ignored datagrams do not extend the wait. Rounding
            // up turns 0.4 ms into 1 ms; rounding down would give 0 and end the wait early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return with_error(Status::no_answer, "timed out");
            WSAPOLLFD pfd{sock.get(), POLLRDNORM, 0};
            int ready = WSAPoll(&pfd, 1, static_cast<INT>(left.count()));
            if (ready == SOCKET_ERROR)
                return with_error(Status::failed, winsock_error(WSAGetLastError()));
            // Only the check at the top of the loop decides that time is up.
            if (ready == 0) continue;

            // A positive poll result can also stand for a socket error, which recvfrom then
            // returns as its own.
            sockaddr_in source{};
            int source_length = sizeof source;
            int got = recvfrom(sock.get(), buffer.data(), static_cast<int>(buffer.size()), 0,
                               reinterpret_cast<sockaddr*>(&source), &source_length);
            // Read straight after the receive, so the checks below do not count towards the round
            // trip.
            auto arrived = Clock::now();
            if (got == SOCKET_ERROR) {
                int error = WSAGetLastError();
                // Too long for the buffer: over the limit, and no answer.
                return with_error(is_unreachable_error(error) ? Status::no_answer : Status::failed,
                                  winsock_error(error));
            }
            if (source_length < static_cast<int>(sizeof source) || source.sin_family != AF_INET ||
                source.sin_addr.s_addr != target.sin_addr.s_addr ||
                source.sin_port != target.sin_port)
                continue;  // not from the server asked
            if (static_cast<std::size_t>(got) > max_bytes)
                return with_error(Status::no_answer, "datagram larger than the limit");
            result.status = Status::answered;
            // Copied by length, so null bytes in the reply survive. An empty datagram from the
            // server counts as an answer with no bytes.
            result.bytes.assign(buffer.data(), static_cast<std::size_t>(got));
            result.received_at = arrived;
            return result;
        }
    } catch (const std::exception& e) {
        return with_error(Status::failed, e.what());
    }
}

}  // namespace tarnwick::net
