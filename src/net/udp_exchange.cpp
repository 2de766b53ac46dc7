#include "net/udp_exchange.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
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

// The process's MAX_NAME_LOOKUPS places for lookups. A place is held until its lookup has
// really ended, not just until its caller stopped waiting.
class LookupPlaces {
  public:
    bool take(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!free_cv_.wait_until(lock, deadline, [this] { return busy_ < MAX_NAME_LOOKUPS; }))
            return false;
        ++busy_;
        return true;
    }
    void give_back() {
        {
            std::lock_guard lock(mutex_);
            --busy_;
        }
        free_cv_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable free_cv_;
    std::size_t busy_ = 0;
};

// Never destroyed: a lookup given up on may still end while the process exits.
LookupPlaces& lookup_places() {
    static LookupPlaces* places = new LookupPlaces;
    return *places;
}

struct PlaceHeld {
    PlaceHeld() = default;
    PlaceHeld(const PlaceHeld&) = delete;
    PlaceHeld& operator=(const PlaceHeld&) = delete;
    ~PlaceHeld() { lookup_places().give_back(); }
};

// A dotted address is taken as it is; a name is looked up on a helper thread that is given up at
// the deadline, since a resolver may wait on a DNS server far longer than the query may take.
// The helper keeps its place until the resolver returns; with none free by the deadline the
// name is not looked up at all.
std::optional<platform::Ipv4Lookup> resolve(const std::string& host,
                                            std::chrono::steady_clock::time_point deadline,
                                            const NameLookup& lookup) {
    platform::Ipv4Lookup numeric = platform::lookup_ipv4(host, true);
    if (numeric.status != platform::Ipv4Lookup::Status::not_numeric) return numeric;
    if (!lookup_places().take(deadline)) return std::nullopt;
    std::shared_ptr<PlaceHeld> place;
    try {
        place = std::make_shared<PlaceHeld>();
    } catch (...) {
        lookup_places().give_back();
        throw;
    }
    NameLookup resolver = lookup ? lookup : NameLookup(system_name_lookup);
    return platform::call_with_deadline(
        [host, resolver = std::move(resolver), place = std::move(place)] { return resolver(host); },
        deadline);
}

}  // namespace

platform::Ipv4Lookup system_name_lookup(const std::string& host) {
    return platform::lookup_ipv4(host, false);
}

UdpExchangeResult udp_exchange(const std::string& host, int port, std::string_view payload,
                               std::chrono::milliseconds timeout, std::size_t max_bytes,
                               const NameLookup& lookup, int sends) {
    using Clock = std::chrono::steady_clock;
    using Socket = platform::UdpSocket;
    try {
        if (port < 0 || port > 65535) return with_error(Status::failed, "port must be 0-65535");

        auto found = resolve(host, Clock::now() + timeout, lookup);
        if (!found) return with_error(Status::no_answer, "timed out looking up " + host);
        if (found->status != platform::Ipv4Lookup::Status::found) return with_error(found->error);
        const platform::Ipv4Endpoint target{found->address, static_cast<std::uint16_t>(port)};

        platform::SocketError error;
        std::unique_ptr<Socket> socket = Socket::open(target, error);
        if (!socket) return with_error(error);

        UdpExchangeResult result;
        result.sent_at = Clock::now();
        if (!socket->send(payload, error)) return with_error(error);

        const auto first_sent = result.sent_at;
        const auto deadline = first_sent + timeout;
        const int total_sends = std::max(sends, 1);
        int sent = 1;
        // When the next send is due; the deadline once every send has gone out. The resends are
        // spread over the first half, so the last one still has half the time-out for its answer.
        auto next_send = [&] {
            return sent >= total_sends ? deadline
                                       : first_sent + timeout * sent / (2 * (total_sends - 1));
        };
        std::vector<char> buffer(max_bytes + 1);
        for (;;) {
            const auto wake = next_send();
            switch (socket->wait_readable(wake, error)) {
                case Socket::Wait::timed_out:
                    if (wake >= deadline) return with_error(Status::no_answer, "timed out");
                    result.sent_at = Clock::now();
                    if (!socket->send(payload, error)) return with_error(error);
                    ++sent;
                    continue;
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
            if (received == Socket::Receive::again) continue;
            if (received == Socket::Receive::failed) return with_error(error);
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
