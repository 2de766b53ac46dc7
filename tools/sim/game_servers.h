#pragma once
// A farm of simulated game servers answering the GameSpy status query over UDP on loopback.
// One thread serves every socket from a single poll loop, and delayed answers wait in a timer
// queue, so hundreds of servers cost one thread and keep their configured delays exactly.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::sim {

struct SimPlayer {
    std::string name;
    int score = 0;
    int ping = 0;
};

struct GameServerConfig {
    // Address to bind: 127.0.0.1 or any other loopback address (Linux routes all of 127/8), so
    // that servers can differ by address and thereby by country.
    std::string host = "127.0.0.1";
    std::string hostname = "Tarnwick Test Server";
    std::string mapname = "Docks";
    std::string gametype = "dm";
    std::optional<int> numplayers;  // default: the number of players
    int maxplayers = 16;
    std::vector<SimPlayer> players;
    std::string options;
    std::string gamever = "FEAR v1.08";
    std::string gamevariant = "-archcfg Retail";
    std::string gamemode = "AuthV2";
    std::string password = "0";
    std::string linux_server = "0";
    std::vector<std::pair<std::string, std::string>> extra;  // more raw keys, in order

    // Sent byte for byte instead of the built reply.
    std::optional<std::string> raw_reply;
    // Answer with a numplayers value that is not a number.
    bool malformed = false;
    // Pad the reply to this many bytes (over 2048 tests the size limit); 0: no padding.
    std::size_t pad_to = 0;
    std::chrono::milliseconds delay{0};
    // Keep the answers (after any delay) until this is cleared, then send them at once: lets a
    // test decide when a server answers instead of racing a fixed delay.
    bool held = false;
    bool silent = false;
    // Leave this many queries unanswered first, as if they had been lost on the way.
    std::size_t ignore_first = 0;
    // Share (0-1) of queries, and independently of answers, dropped at random as if lost on the
    // way; the same sequence on every run.
    double loss = 0;
    // Send a copy of the answer from another port of the same address before the real one.
    bool wrong_port_first = false;
};

// The reply datagram for a configuration (text converted from UTF-8 to ISO 8859-1).
std::string build_reply(const GameServerConfig& config);

struct SimAddress {
    std::string host;
    int port = 0;
};

class GameServerFarm {
  public:
    GameServerFarm();
    ~GameServerFarm();
    GameServerFarm(const GameServerFarm&) = delete;
    GameServerFarm& operator=(const GameServerFarm&) = delete;

    // Binds a UDP socket on config.host:port (0: any free port) and returns the server's id, or
    // -1 when it cannot bind. Works before and after start().
    int add(GameServerConfig config, int port = 0);
    // Changes a server's answer; the next query sees it. Thread-safe.
    bool update(int id, const std::function<void(GameServerConfig&)>& change);
    std::optional<GameServerConfig> config(int id) const;
    std::optional<SimAddress> address(int id) const;
    std::size_t size() const;
    // Queries received by one server, and by all.
    std::size_t queries(int id) const;
    std::size_t total_queries() const;
    // Ids of the servers in the order their queries were read (queries that arrive together are
    // read in the order the servers were added); the first QUERY_LOG_LIMIT only.
    std::vector<int> query_log() const;
    void clear_query_log();
    static constexpr std::size_t QUERY_LOG_LIMIT = 1000000;

    bool start();
    // Stops the loop and joins it; pending delayed answers are dropped. Safe to call twice.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::sim
