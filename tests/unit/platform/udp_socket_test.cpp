// The system's UDP socket against a UDP server on 127.0.0.1 run by the test: the wait ends at
// its deadline and not before, datagrams too long for the buffer say so, and a closed port is
// reported as unreachable instead of costing the whole wait.
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host.h"
#include "udp_loopback.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Server = test::LoopbackUdpServer;

constexpr std::uint32_t LOOPBACK = 0x7F000001;

// Sends each question back unchanged after delay. The delay is captured by value because the
// responder is called after this function has returned.
Server::Responder echo(std::chrono::milliseconds delay = 0ms) {
    return [=](const std::string& question) { return Server::Reply{question, delay}; };
}

// Returns null when the socket cannot be opened. A gtest ASSERT cannot be used in a function that
// returns a value, so the failure is noted here and each caller must stop itself with
// ASSERT_TRUE(socket).
std::unique_ptr<UdpSocket> open_to(int port) {
    SocketError error;
    auto socket = UdpSocket::open({LOOPBACK, static_cast<std::uint16_t>(port)}, error);
    EXPECT_TRUE(socket) << error.text;
    return socket;
}

TEST(UdpSocket, LookupTakesDottedAddressesAndNamesFromTheHostsFile) {
    struct Case {
        const char* host;
        bool numeric_only;
        Ipv4Lookup::Status status;
    };
    // "localhost" comes from the hosts file; nothing leaves the machine.
    const Case cases[] = {
        {"127.0.0.1", true, Ipv4Lookup::Status::found},
        {"127.0.0.1", false, Ipv4Lookup::Status::found},
        {"localhost", true, Ipv4Lookup::Status::not_numeric},
        {"localhost", false, Ipv4Lookup::Status::found},
    };
    for (const Case& c : cases) {
        const Ipv4Lookup lookup = lookup_ipv4(c.host, c.numeric_only);
        EXPECT_EQ(lookup.status, c.status)
            << c.host << " " << c.numeric_only << ": " << lookup.error.text;
        // The address means something only for a lookup that succeeded, so the not_numeric case
        // leaves it unchecked.
        if (c.status == Ipv4Lookup::Status::found) {
            EXPECT_EQ(lookup.address, LOOPBACK) << c.host;
        }
    }
}

TEST(UdpSocket, WaitEndsAtTheDeadlineAndNotBefore) {
    // A responder that returns nullopt sends no reply, so the deadline is what ends each wait.
    Server server([](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(server.ok()) << server.error();
    auto socket = open_to(server.port());
    ASSERT_TRUE(socket);
    SocketError error;
    ASSERT_TRUE(socket->send("anyone?", error)) << error.text;

    // 0 ms must return without blocking, and 1 ms shows up a wait that rounds its remaining time
    // down and wakes early.
    for (auto limit : {0ms, 1ms, 250ms}) {
        const auto started = Clock::now();
        const auto deadline = started + limit;
        EXPECT_EQ(socket->wait_readable(deadline, error), UdpSocket::Wait::timed_out)
            << limit.count() << " ms: " << error.text;
        const auto ended = Clock::now();
        // The lower bound is exact, while the upper one allows 500 ms for a busy machine.
        EXPECT_GE(ended, deadline) << limit.count() << " ms";
        EXPECT_LT(ended - started, limit + 500ms) << limit.count() << " ms";
    }
    // A deadline already behind us ends the wait at once.
    const auto started = Clock::now();
    EXPECT_EQ(socket->wait_readable(started - 1s, error), UdpSocket::Wait::timed_out);
    EXPECT_LT(Clock::now() - started, 100ms);
}

TEST(UdpSocket, AnswerWakesTheWaitAndArrivesWhole) {
    Server server(echo(50ms));
    ASSERT_TRUE(server.ok()) << server.error();
    auto socket = open_to(server.port());
    ASSERT_TRUE(socket);
    SocketError error;
    const std::string question = "\\info\\xserverquery";
    ASSERT_TRUE(socket->send(question, error)) << error.text;

    const auto started = Clock::now();
    ASSERT_EQ(socket->wait_readable(started + 5s, error), UdpSocket::Wait::readable) << error.text;
    // The reply is due after 50 ms and the deadline is 5 s away, so ending within 4 s shows that
    // the datagram woke the wait.
    EXPECT_LT(Clock::now() - started, 4s);
    char buffer[64];
    std::size_t length = 0;
    std::optional<Ipv4Endpoint> source;
    ASSERT_EQ(socket->receive_from(buffer, sizeof buffer, length, source, error),
              UdpSocket::Receive::datagram)
        << error.text;
    // The buffer is not zero-terminated, so the text is built from length.
    EXPECT_EQ(std::string(buffer, length), question);
    EXPECT_EQ(source, (Ipv4Endpoint{LOOPBACK, static_cast<std::uint16_t>(server.port())}));
}

TEST(UdpSocket, DatagramLongerThanTheBufferIsReportedAsLonger) {
    Server server(echo());
    ASSERT_TRUE(server.ok()) << server.error();
    auto socket = open_to(server.port());
    ASSERT_TRUE(socket);
    SocketError error;
    // 100 bytes are echoed into a buffer of 10, so most of the datagram cannot fit.
    const std::string question(100, 'q');
    ASSERT_TRUE(socket->send(question, error)) << error.text;
    ASSERT_EQ(socket->wait_readable(Clock::now() + 5s, error), UdpSocket::Wait::readable);
    char buffer[10];
    std::size_t length = 0;
    std::optional<Ipv4Endpoint> source;
    ASSERT_EQ(socket->receive_from(buffer, sizeof buffer, length, source, error),
              UdpSocket::Receive::datagram)
        << error.text;
    // A length above the buffer's size is the sign of a cut datagram, not a count of usable bytes.
    // A caller has to compare the two before reading, as the next check does by taking just the
    // first 10 bytes.
    EXPECT_GT(length, sizeof buffer);
    EXPECT_EQ(std::string(buffer, sizeof buffer), question.substr(0, sizeof buffer));
}

TEST(UdpSocket, ClosedPortIsUnreachableWithoutWaitingOut) {
    // Nothing listens on this port, so the send itself succeeds and the refusal comes back later
    // as an error on the socket.
    auto socket = open_to(Server::closed_port());
    ASSERT_TRUE(socket);
    SocketError error;
    ASSERT_TRUE(socket->send("anyone?", error)) << error.text;
    const auto started = Clock::now();
    const auto deadline = started + 2s;
    // The system's report arrives as something to read, and reading it gives the error without
    // blocking. Wine reports the port only after a second datagram, as a resend does.
    UdpSocket::Wait wait = socket->wait_readable(started + 500ms, error);
    if (wait == UdpSocket::Wait::timed_out) {
        ASSERT_TRUE(socket->send("anyone?", error)) << error.text;
        // The second wait runs to the overall deadline and not for a fresh period, so the resend
        // does not extend the two seconds.
        wait = socket->wait_readable(deadline, error);
    }
    if (test::ON_WINDOWS && wait == UdpSocket::Wait::timed_out)
        GTEST_SKIP() << "no port-unreachable report reached the socket (Wine passes none on)";
    // An error waiting on the socket counts as readable; receive_from is what tells it apart from
    // a datagram.
    ASSERT_EQ(wait, UdpSocket::Wait::readable) << error.text;
    char buffer[16];
    std::size_t length = 0;
    std::optional<Ipv4Endpoint> source;
    EXPECT_EQ(socket->receive_from(buffer, sizeof buffer, length, source, error),
              UdpSocket::Receive::failed);
    EXPECT_TRUE(error.unreachable) << error.text;
    EXPECT_FALSE(error.text.empty());
    // Finishing before the deadline is the point of the report: a caller can give up on a dead
    // port early.
    EXPECT_LT(Clock::now() - started, 2s);
}

}  // namespace
}  // namespace tarnwick::platform
