#pragma once
// The system's side of one UDP question: an IPv4 address lookup and a datagram socket tied to
// one peer. BSD sockets on POSIX, Winsock on Windows; the logic of the question itself lives in
// net/udp_exchange.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator==(const Ipv4Endpoint&) const = default;
};

struct SocketError {
    // The system says the peer cannot be found or reached (unresolvable, refused, unreachable,
    // a datagram too large): a missing answer, not a fault.
    bool unreachable = false;
    std::string text;
};

struct Ipv4Lookup {
    enum class Status { found, not_numeric, failed };
    Status status = Status::failed;
    std::uint32_t address = 0;  // when found
    SocketError error;          // when failed
};

// The first IPv4 address of host. numeric_only takes a dotted address without any resolver and
// answers not_numeric for anything else; otherwise the system's resolver is asked, which may
// block for long.
Ipv4Lookup lookup_ipv4(const std::string& host, bool numeric_only);

// A datagram socket connected to one peer, so the system reports an unreachable port instead of
// leaving a silent wait. Closed when destroyed. One thread at a time.
class UdpSocket {
  public:
    enum class Wait { readable, timed_out, failed };
    enum class Receive { datagram, again, failed };

    // Null with error when it cannot be opened or connected.
    static std::unique_ptr<UdpSocket> open(const Ipv4Endpoint& peer, SocketError& error);
    virtual ~UdpSocket() = default;

    // Sends one datagram to the peer.
    virtual bool send(std::string_view bytes, SocketError& error) = 0;
    // Waits until a datagram can be read or the deadline has passed (timed_out, never before it).
    virtual Wait wait_readable(std::chrono::steady_clock::time_point deadline,
                               SocketError& error) = 0;
    // Reads one datagram into buffer. A length beyond size means it did not fit (the rest is
    // lost); it is the real length where the system tells it. source is none when the sender is
    // not an IPv4 address. again: nothing to read after all, or interrupted.
    virtual Receive receive_from(char* buffer, std::size_t size, std::size_t& length,
                                 std::optional<Ipv4Endpoint>& source, SocketError& error) = 0;
};

}  // namespace tarnwick::platform
