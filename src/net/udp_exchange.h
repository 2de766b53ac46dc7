#pragma once
// One UDP question and its answer: a fresh IPv4 socket per call, the answer taken only from the
// address and port asked, the wait bounded by a time-out counted from the send.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::net {

struct UdpExchangeResult {
    enum class Status {
        answered,   // bytes holds the datagram
        no_answer,  // time-out, or the system reported an error on the socket (unreachable,
                    // unresolvable, datagram larger than the limit)
        failed,     // anything unexpected; error says what
    };
    Status status = Status::no_answer;
    std::string bytes;
    std::chrono::steady_clock::time_point sent_at{};
    std::chrono::steady_clock::time_point received_at{};
    std::string error;
};

// Resolves host (dotted IPv4, taken without any lookup, or a name, IPv4 only; a name lookup is
// given up after timeout), sends payload to host:port and waits up to
// timeout after the send for one datagram of at most max_bytes from exactly that address and
// port; datagrams from elsewhere are dropped and the wait goes on. The socket is closed on every
// path. Never throws.
UdpExchangeResult udp_exchange(const std::string& host, int port, std::string_view payload,
                               std::chrono::milliseconds timeout, std::size_t max_bytes);

}  // namespace tarnwick::net
