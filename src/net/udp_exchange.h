#pragma once
// One UDP question and its answer: a fresh IPv4 socket per call, the answer taken only from the
// address and port asked, the wait bounded by a time-out counted from the first send.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/udp_socket.h"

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
    // The last send before the answer came: a late resend is the one most likely answered, since
    // a datagram lost on the way is far likelier than a server slower than the resend point.
    std::chrono::steady_clock::time_point sent_at{};
    std::chrono::steady_clock::time_point received_at{};
    std::string error;
};

// Looks a host name up, blocking for as long as the resolver takes.
using NameLookup = std::function<platform::Ipv4Lookup(const std::string& host)>;
// The system's resolver (IPv4 only).
platform::Ipv4Lookup system_name_lookup(const std::string& host);

// Name lookups running at once in the whole process, as many as a search has query lanes. A
// resolver that never answers holds each one until it gives up on its own; meanwhile further
// names wait for a free one within their own time-out and then count as unanswered, so a list
// of such names costs neither threads nor sockets beyond these.
inline constexpr std::size_t MAX_NAME_LOOKUPS = 20;

// Resolves host (dotted IPv4, taken without any lookup, or a name through lookup, the system's
// resolver when empty; given up after timeout), sends payload to host:port and waits up to
// timeout after the send for one datagram of at most max_bytes from exactly that address and
// port; datagrams from elsewhere are dropped and the wait goes on. With sends above one, the
// payload goes out again from the same socket while nothing has come back, the resends spread
// evenly up to half the one time-out (two: at the start and half-way; three: also at a quarter);
// the first answer to any of them is taken.
// The socket is closed on every path. Never throws.
UdpExchangeResult udp_exchange(const std::string& host, int port, std::string_view payload,
                               std::chrono::milliseconds timeout, std::size_t max_bytes,
                               const NameLookup& lookup = {}, int sends = 1);

}  // namespace tarnwick::net
