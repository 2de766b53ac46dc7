// The server query over Winsock against a UDP server on 127.0.0.1 run by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/udp_exchange.h"
#include "services/discovery/gamespy2.h"
#include "udp_loopback.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Server = test::LoopbackUdpServer;
using Status = net::UdpExchangeResult::Status;

const std::string REPLY =
    "\\hostname\\J\xF6rg's Den\\gamever\\FEAR v1.08\\numplayers\\2\\maxplayers\\16"
    "\\ping\\999\\ip\\6.6.6.6\\player_0\\Ann\\score_0\\12\\ping_0\\40\\player_1\\Bo\\score_1\\3";

// Anything but the exact query bytes gets no reply, so each test that expects an answer also
// checks what was sent. The lambda captures by copy because the server calls it after this
// function has returned.
Server::Responder answer(std::string bytes, std::chrono::milliseconds delay = 0ms,
                         bool stray_copy_first = false) {
    return [=](const std::string& question) -> std::optional<Server::Reply> {
        if (question != GAMESPY_QUERY) return std::nullopt;
        return Server::Reply{bytes, delay, stray_copy_first};
    };
}

TEST(UdpQueryWindows, QueryReadsTheServerAndMeasuresPing) {
    Server server(answer(REPLY, 60ms));
    ASSERT_TRUE(server.ok()) << server.error();
    auto record = query_gamespy2("127.0.0.1", server.port());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get_text("hostname"), "J\xC3\xB6rg's Den");  // read as ISO 8859-1
    EXPECT_EQ(record->get_text("ip"), "127.0.0.1");
    EXPECT_EQ(record->get_int("port"), server.port());
    // At least 60 shows that the server's delay was measured, and below 999 shows that the number
    // claimed in the reply was not used.
    EXPECT_GE(*record->get_int("ping"), 60);
    EXPECT_LT(*record->get_int("ping"), 999);
    EXPECT_EQ(record->players().size(), 2u);
    EXPECT_EQ(server.questions(), 1u);
}

TEST(UdpQueryWindows, AnswerFromAnotherPortIsIgnoredAndTheRealOneTaken) {
    Server server(answer(REPLY, 50ms, true));
    ASSERT_TRUE(server.ok()) << server.error();
    auto record = query_gamespy2("127.0.0.1", server.port());
    ASSERT_TRUE(record);
    // Both copies hold the same bytes, so only the time tells them apart.
    EXPECT_GE(*record->get_int("ping"), 50) << "the early copy from the other port was taken";
}

TEST(UdpQueryWindows, AnswerSizeAndContentDecideWhetherItCounts) {
    struct Case {
        const char* name;
        std::string reply;
        bool answered;
    };
    // These 14 bytes leave the value of x open, so the filler completes a well-formed reply: 2034
    // letters make 2048 bytes and 2035 make 2049.
    const std::string padded = "\\hostname\\S\\x\\";
    // The noise case gives its length because its first byte is zero, which would otherwise end
    // the string at once.
    const Case cases[] = {
        {"larger than 2048 bytes", padded + std::string(2049 - padded.size(), 'p'), false},
        {"exactly 2048 bytes", padded + std::string(2048 - padded.size(), 'p'), true},
        {"malformed count", "\\hostname\\S\\numplayers\\two", false},
        {"empty datagram", "", true},
        {"binary noise", std::string("\0\xff\\\\\x01", 5), true},
    };
    for (const Case& c : cases) {
        Server server(answer(c.reply));
        ASSERT_TRUE(server.ok()) << server.error();
        EXPECT_EQ(query_gamespy2("127.0.0.1", server.port(), 1s).has_value(), c.answered) << c.name;
    }
}

TEST(UdpQueryWindows, SilentServerCostsTheTimeOutAndNothingElse) {
    Server server([](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(server.ok()) << server.error();
    const auto started = Clock::now();
    EXPECT_FALSE(query_gamespy2("127.0.0.1", server.port(), 300ms));
    const auto took = Clock::now() - started;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 1500ms);
    // With no answer to end the wait early, every planned resend goes out.
    EXPECT_EQ(server.questions(), std::size_t(GAMESPY_QUERY_SENDS));
}

TEST(UdpQueryWindows, ClosedPortAndBadPortGiveNoAnswerWithoutHanging) {
    const auto started = Clock::now();
    // Sent as the query sends it: Wine reports the closed port only on the resend, and reading
    // that report must not block.
    auto closed = net::udp_exchange("127.0.0.1", Server::closed_port(), GAMESPY_QUERY, 2s, 2048, {},
                                    GAMESPY_QUERY_SENDS);
    EXPECT_EQ(closed.status, Status::no_answer) << closed.error;
    EXPECT_LT(Clock::now() - started, 3s);
    // 70000 is above 65535, the highest UDP port.
    EXPECT_FALSE(query_gamespy2("127.0.0.1", 70000, 100ms));
    // A port that cannot be used is reported as failed, unlike the closed port above, which counts
    // as no answer.
    EXPECT_EQ(net::udp_exchange("127.0.0.1", -1, "x", 100ms, 16).status, Status::failed);
}

TEST(UdpQueryWindows, NameFromTheHostsFileReachesTheServer) {
    Server server(answer(REPLY));
    ASSERT_TRUE(server.ok()) << server.error();
    // "localhost" never leaves the machine.
    auto result = net::udp_exchange("localhost", server.port(), GAMESPY_QUERY, 2s, 2048);
    EXPECT_EQ(result.status, Status::answered) << result.error;
    // The exchange hands back the raw bytes, with F6 still unconverted.
    EXPECT_EQ(result.bytes, REPLY);
}

}  // namespace
}  // namespace tarnwick
