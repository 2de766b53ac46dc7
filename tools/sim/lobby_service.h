#pragma once
// The simulator's community lobby: the lobby endpoint (GET and POST on one path) with accounts of
// player names and CD keys, presence that lapses when a player stops logging in, a message board
// that stores posts with HTML character references as a real board does, refusals (wrong
// credentials, posting too often, banned words), and switches that make an action answer with a
// chosen status or body, late, or not at all. Received requests are recorded with their fields
// in order.
//
//   LobbyService lobby(LobbyServiceConfig::demo());
//   lobby.attach(server);          // before the server listens
//   ...
//   lobby.release();               // before server.stop(): ends any held-back answer
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::sim {

struct LobbyAccount {
    std::string name;
    std::string cd_key;
};

struct LobbyBoardMessage {
    std::int64_t timestamp = 0;
    std::string player;
    std::string message;  // as stored: special characters already as references
};

// How a refused login is answered.
enum class LobbyRefusalStyle {
    http_401,    // 401 with {"status":"error","message":...}
    http_403,    // 403 with {"status":"error","message":...}
    status_200,  // 200 with {"status":"error","message":...}
};

struct LobbyServiceConfig {
    std::string path = "/api/lobby.php";
    std::vector<LobbyAccount> accounts;
    // Always in the lobby (they never lapse), listed first.
    std::vector<std::string> resident_players;
    std::vector<LobbyBoardMessage> messages;

    LobbyRefusalStyle refusal_style = LobbyRefusalStyle::http_403;
    std::string refusal_message = "Player name and CD key do not match.";

    // A player who has not logged in for this long has left.
    std::chrono::seconds presence_lifetime{180};
    // One post per player in this time.
    std::chrono::seconds post_interval{60};
    std::size_t max_message_length = 120;
    // Posts holding one of these (any letter case) are refused.
    std::vector<std::string> banned_words = {"cheat"};
    // The board keeps this many posts.
    std::size_t max_messages = 50;

    // Unix seconds; the system clock when empty.
    std::function<std::int64_t()> clock;

    // A few players and posts, and the account "Wraith" / "DEMO-CDKEY-0000-0000".
    static LobbyServiceConfig demo();
};

// What an action answers instead of its normal answer (for tests and demos).
struct LobbyFault {
    std::optional<int> status;           // answer with this status ...
    std::optional<std::string> body;     // ... and this body (text/html when not JSON)
    std::chrono::milliseconds delay{0};  // hold the answer back this long first
    bool drop = false;                   // break the connection instead of answering
    int times = -1;                      // how many requests it applies to; -1: all

    static LobbyFault answer(int status, std::string body) {
        LobbyFault fault;
        fault.status = status;
        fault.body = std::move(body);
        return fault;
    }
    static LobbyFault delayed(std::chrono::milliseconds delay) {
        LobbyFault fault;
        fault.delay = delay;
        return fault;
    }
    static LobbyFault dropped() {
        LobbyFault fault;
        fault.drop = true;
        return fault;
    }
};

struct LobbyRequest {
    std::string method;  // "GET" or "POST"
    std::string action;
    std::vector<std::pair<std::string, std::string>> fields;  // query or form, in order

    std::optional<std::string> field(const std::string& name) const;
    bool has_field(const std::string& name) const { return field(name).has_value(); }
};

class LobbyService {
  public:
    explicit LobbyService(LobbyServiceConfig config = {});
    ~LobbyService();
    LobbyService(const LobbyService&) = delete;
    LobbyService& operator=(const LobbyService&) = delete;

    // Registers GET and POST handlers for config.path. The service must outlive the server's
    // handling of requests.
    void attach(httplib::Server& server);
    // Ends held-back answers at once and makes later delays none; call before stopping the
    // server so its worker threads can finish.
    void release();

    // Faults per action ("login", "get_lobby", ...); an empty action applies to every action
    // without a fault of its own.
    void set_fault(const std::string& action, LobbyFault fault);
    void clear_faults();

    void set_refusal_style(LobbyRefusalStyle style, std::optional<std::string> message = {});
    void add_account(LobbyAccount account);

    std::vector<LobbyRequest> requests() const;
    std::vector<LobbyRequest> requests(const std::string& action) const;
    void clear_requests();
    // Whether a request's player name and CD key are those of an account.
    bool credentials_match(const LobbyRequest& request) const;

    // Who is in the lobby now (residents first, then by first login).
    std::vector<std::string> players() const;
    std::vector<LobbyBoardMessage> messages() const;

  private:
    void handle(const httplib::Request& request, httplib::Response& response);
    bool apply_fault(const std::string& action, httplib::Response& response);
    void answer(const LobbyRequest& request, httplib::Response& response);
    std::int64_t now() const;
    bool credentials_match_locked(const LobbyRequest& request) const;
    void drop_lapsed_locked(std::int64_t now);

    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    LobbyServiceConfig config_;
    std::map<std::string, LobbyFault> faults_;
    std::vector<LobbyRequest> requests_;
    // Logged-in players in order of arrival, with the time of their last login.
    std::vector<std::pair<std::string, std::int64_t>> present_;
    std::map<std::string, std::int64_t> last_post_;
};

// What a board stores for a post: <, >, &, " and ' as character references.
std::string escape_lobby_text(const std::string& text);

}  // namespace tarnwick::sim
