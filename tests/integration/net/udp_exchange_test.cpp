// One UDP question to a simulated game server on loopback, by address and by name.
#include "net/udp_exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "game_servers.h"

namespace tarnwick::net {
namespace {

using namespace std::chrono_literals;

TEST(UdpExchange, DottedAddressAndNameBothReachTheServer) {
    sim::GameServerFarm farm;
    const int id = farm.add({});
    ASSERT_GE(id, 0);
    ASSERT_TRUE(farm.start());
    const int port = farm.address(id)->port;
    // "localhost" comes from the hosts file; nothing leaves the machine.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        UdpExchangeResult result = udp_exchange(host, port, "\\info\\xserverquery", 2s, 2048);
        EXPECT_EQ(result.status, UdpExchangeResult::Status::answered)
            << host << ": " << result.error;
        EXPECT_NE(result.bytes.find("Tarnwick Test Server"), std::string::npos) << host;
    }
    farm.stop();
}

}  // namespace
}  // namespace tarnwick::net
