/*
 * Sends one datagram and waits for a reply from the endpoint asked, turning each outcome into a
 * status. The host is resolved first, then a socket is opened for that endpoint, the payload is
 * sent, and a loop receives until the right sender answers, an error occurs or the deadline
 * passes. The lookup and the wait for the reply each get the full timeout, so with 2000 ms a call
 * can take about 4 seconds.
 */
#include "net/udp_exchange.h"

#include <exception>
#include <optional>
#include <vector>

#include "platform/call_with_deadline.h"
#include "platform/udp_socket.h"

namespace tarnwick::net {

namespace {

using Status = UdpExchangeResult::Status;

UdpExchangeResult with_error(Status status, std::string text) {
    // Both time points stay at their defaults here, even when the payload was already sent.
    UdpExchangeResult result;
    result.status = status;
    result.error = std::move(text);
    return result;
}

// A missing answer when the system says the peer cannot be found or reached; a fault otherwise.
UdpExchangeResult with_error(const platform::SocketError& error) {
    return with_error(error.unreachable ? Status::no_answer : Status::failed, error.text);
}

// A dotted address is taken as it is; a name is looked up on a helper thread that is given up at
// the deadline, since a resolver may wait on a DNS server far longer than the query may take.
std::optional<platform::Ipv4Lookup> resolve(const std::string& host,
                                            std::chrono::steady_clock::time_point deadline) {
    platform::Ipv4Lookup numeric = platform::lookup_ipv4(host, true);
    if (numeric.status != platform::Ipv4Lookup::Status::not_numeric) return numeric;
    // host is captured by value because the helper thread may still be running after this function
    // has returned.
    return platform::call_with_deadline([host] { return platform::lookup_ipv4(host, false); },
                                        deadline);
}

}  // namespace

UdpExchangeResult udp_exchange(const std::string& host, int port, std::string_view payload,
                               std::chrono::milliseconds timeout, std::size_t max_bytes) {
    using Clock = std::chrono::steady_clock;
    using Socket = platform::UdpSocket;
    try {
        if (port < 0 || port > 65535) return with_error(Status::failed, "port must be 0-65535");

        auto lookup = resolve(host, Clock::now() + timeout);
        if (!lookup) return with_error(Status::no_answer, "timed out looking up " + host);
        if (lookup->status != platform::Ipv4Lookup::Status::found) return with_error(lookup->error);
        const platform::Ipv4Endpoint target{lookup->address, static_cast<std::uint16_t>(port)};

        platform::SocketError error;
        std::unique_ptr<Socket> socket = Socket::open(target, error);
        if (!socket) return with_error(error);

        UdpExchangeResult result;
        // Taken before the send, so the span from sent_at to received_at includes the send call.
        result.sent_at = Clock::now();
        if (!socket->send(payload, error)) return with_error(error);

        const auto deadline = result.sent_at + timeout;
        // The spare byte tells an oversized datagram from one that just fits: with max_bytes 48
        // the buffer holds 49, and a length of 49 is refused below.
        std::vector<char> buffer(max_bytes + 1);
        for (;;) {
            switch (socket->wait_readable(deadline, error)) {
                case Socket::Wait::timed_out:
                    return with_error(Status::no_answer, "timed out");
                case Socket::Wait::failed:
                    return with_error(Status::failed, error.text);
                case Socket::Wait::readable:
                    break;
            }
            std::size_t length = 0;
            std::optional<platform::Ipv4Endpoint> source;
            const Socket::Receive received =
                socket->receive_from(buffer.data(), buffer.size(), length, source, error);
            const auto arrived = Clock::now();
            // Waits again with the same deadline, so repeated wake-ups do not stretch the
            // time-out.
            if (received == Socket::Receive::again) continue;
            if (received == Socket::Receive::failed) return with_error(error);
            // An empty source also differs from target, so a datagram without a known sender is
            // dropped.
            if (source != target) continue;  // not from the server asked
            if (length > max_bytes)
                return with_error(Status::no_answer, "datagram larger than the limit");
            result.status = Status::answered;
            result.bytes.assign(buffer.data(), length);
            result.received_at = arrived;
            return result;
        }
    } catch (const std::exception& e) {
        return with_error(Status::failed, e.what());
    }
}

}  // namespace tarnwick::net
