#pragma once
// The windows' lobby client: login (also the presence heartbeat), logout, the player list with
// join/leave notices of other players, the message board and posting. Where the two windows
// differ (attempts, what a login needs, its texts) a policy and callbacks say so.
//
// Threads: the owner (the interface thread) creates and destroys the controller and reads its
// lists; results reach it only through the dispatcher, and the lists are replaced whole there.
// The fetches and the post run through the runner, one piece of work per call. join_lobby and
// logout_lobby block and are meant for the caller's own background thread; a caller whose thread
// may outlive the controller takes link() and calls those on the copy instead.
//
// Lifetime: workers share the settings store and the controller's fixed parts, never the
// controller itself. Every call posted to the owner checks a token that only the controller
// holds, so a result that arrives after the controller is gone is dropped; workers also stop
// retrying once it is gone.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/core/async.h"
#include "services/core/result.h"
#include "services/lobby/lobby_protocol.h"
#include "services/settings/config_manager.h"

namespace tarnwick {

// Time-outs, attempts and pauses of each lobby call.
inline constexpr std::chrono::milliseconds LOBBY_LOGIN_TIMEOUT{10000};
inline constexpr int LOBBY_LOGIN_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds LOBBY_LOGIN_RETRY_PAUSE{2000};
inline constexpr std::chrono::milliseconds LOBBY_LOGOUT_TIMEOUT{2000};
inline constexpr std::chrono::milliseconds LOBBY_LIST_TIMEOUT{5000};
inline constexpr int LOBBY_LIST_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds LOBBY_LIST_RETRY_PAUSE{1000};
inline constexpr std::chrono::milliseconds LOBBY_MESSAGES_TIMEOUT{5000};
inline constexpr int LOBBY_MESSAGES_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds LOBBY_MESSAGES_RETRY_PAUSE{1000};
inline constexpr std::chrono::milliseconds LOBBY_POST_TIMEOUT{10000};
inline constexpr int LOBBY_POST_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds LOBBY_POST_RETRY_PAUSE{1000};
// A player may post once a minute.
inline constexpr double LOBBY_POST_INTERVAL_SECONDS = 60.0;
// More arrivals (or departures) than this in one list update are told as one summary: a lobby
// answer may add thousands of names at once.
inline constexpr std::size_t LOBBY_NOTICES_PER_UPDATE = 5;

// Name sent when the profile has none.
inline constexpr std::string_view LOBBY_UNKNOWN_PLAYER = "UnknownPlayer";
inline constexpr std::string_view LOBBY_ICON_ONLINE = "online";
inline constexpr std::string_view LOBBY_ICON_OFFLINE = "offline";
inline constexpr std::string_view BOARD_PROBLEM_PREFIX = "Message board not loaded: ";
inline constexpr std::string_view LOBBY_NOTICE_JOIN = "join";
inline constexpr std::string_view LOBBY_NOTICE_LEAVE = "leave";

// Per-request time-outs; tests shorten them, the program keeps the defaults.
struct LobbyTimeouts {
    std::chrono::milliseconds login = LOBBY_LOGIN_TIMEOUT;
    std::chrono::milliseconds logout = LOBBY_LOGOUT_TIMEOUT;
    std::chrono::milliseconds lobby_list = LOBBY_LIST_TIMEOUT;
    std::chrono::milliseconds messages = LOBBY_MESSAGES_TIMEOUT;
    std::chrono::milliseconds post = LOBBY_POST_TIMEOUT;
};

// Where the windows' lobby clients differ; the defaults are the themed window's.
struct LobbyPolicy {
    int login_attempts = LOBBY_LOGIN_ATTEMPTS;
    int list_attempts = LOBBY_LIST_ATTEMPTS;
    // This name counts as none (a profile never set up), besides the empty one.
    std::string placeholder_name;
    // No login is sent without the player's name and CD key. Otherwise an unnamed player logs in
    // as LOBBY_UNKNOWN_PLAYER and a missing key is left out.
    bool login_needs_profile = false;
    // A refused login, or a lobby that never answered, is followed by a logout.
    bool logout_after_failed_login = true;
    // The message board is fetched with the player list.
    bool messages_with_list = true;
};

// What a login came to, for a window that words it itself.
struct LoginReport {
    enum class Stop { none, no_name, no_cd_key, no_url };
    // Why no login was sent; none when one was.
    Stop stopped = Stop::none;
    std::string player_name;
    // The last attempt's answer.
    LoginAnswer answer;
    LoginResult result = LoginResult::error;
};

enum class LobbyListFetch { updated, failed, no_lobby };

class LobbyController {
  public:
    using StatusCallback = std::function<void(const std::string& text)>;
    using UiCallback = std::function<void()>;
    // "online" or "offline".
    using IconCallback = std::function<void(const std::string& icon)>;
    // ("join" or "leave", player name).
    using NotificationCallback =
        std::function<void(const std::string& kind, const std::string& player)>;
    // ("join" or "leave", how many): one notice for more than LOBBY_NOTICES_PER_UPDATE.
    using SummaryCallback = std::function<void(const std::string& kind, std::size_t count)>;
    // Current time in seconds.
    using Clock = std::function<double()>;
    // Before the first request of a login that is not silent: the name it sends.
    using LoginStartCallback = std::function<void(const std::string& player)>;
    // The end of each login that someone still waits for, and whether it was silent.
    using LoginCallback = std::function<void(const LoginReport& report, bool silent)>;
    // The end of each player-list fetch.
    using ListCallback = std::function<void(LobbyListFetch fetch)>;

    // What the controller tells its owner, each on the owner's thread; any may be empty.
    struct Hooks {
        StatusCallback status;
        UiCallback repaint;
        IconCallback icon;
        NotificationCallback notice;
        SummaryCallback summary;
        // With a login callback the controller shows no login text or icon of its own.
        LoginStartCallback login_started;
        LoginCallback login_ended;
        ListCallback list_fetched;
    };

    // The one way to make the lobby client. lobby_url is read from the store once, here. Without
    // a runner no fetch or post can start. Never throws.
    LobbyController(std::shared_ptr<ConfigManager> config_manager, Hooks hooks, LobbyPolicy policy,
                    LobbyTimeouts timeouts, Dispatcher dispatcher, Runner runner,
                    Sleeper sleeper = real_sleeper());
    ~LobbyController();
    LobbyController(const LobbyController&) = delete;
    LobbyController& operator=(const LobbyController&) = delete;

    // Replaces the clock (tests); affects work started later.
    void set_clock(Clock clock);

    const std::string& lobby_url() const;

    // Passes text to the status callback through the owner's thread.
    void set_status(const std::string& text);

    // Blocking; for a background thread. Up to about 58 s when the lobby does not answer.
    LoginResult join_lobby(bool silent = false);
    // Logs in on a worker; done gets the result on the owner's thread (error when no worker
    // could start). The presence heartbeat.
    void log_in(bool silent, std::function<void(LoginResult)> done);
    // A window's lobby start-up (and its refresh): logs in on a worker, tells after_login the
    // result on the owner's thread, then fetches the player list.
    void start_up(bool silent, std::function<void(LoginResult)> after_login);
    // Blocking, up to the 2-s time-out; failures are ignored. Sends nothing without a name.
    void logout_lobby();

    // Start workers and return at once; fetch_lobby_list also starts fetch_lobby_messages when
    // the policy says so.
    void fetch_lobby_list();
    void fetch_lobby_messages();

    // Owner's thread. Refused with "Please wait N seconds." within a minute of the last
    // successful post, and while an earlier post is still on its way (N counted from its
    // start); otherwise (true, "Posting...") and the post goes on in a worker.
    OpResult post_message(const std::string& text);

    // Owner's thread only.
    const std::vector<std::string>& lobby_players() const;
    const std::vector<LobbyMessage>& lobby_messages() const;
    // Why the last message fetch brought no board ("Message board not loaded: ..."); empty
    // after a board was read.
    const std::string& lobby_board_problem() const;
    // Seconds of the clock at the last successful post; 0 before any.
    double last_post_time() const;
    // True from an accepted post_message until its worker has reported its end.
    bool post_in_progress() const;

    struct Core;
    struct OwnerState;

    // A copy of what login and logout need, usable from a thread that may outlive the
    // controller: its reports are dropped once the controller is gone.
    class Link {
      public:
        LoginResult join_lobby(bool silent = false) const;
        void logout_lobby() const;

      private:
        friend class LobbyController;
        std::shared_ptr<const Core> core_;
        std::weak_ptr<OwnerState> owner_;
    };
    Link link() const;

  private:
    std::shared_ptr<const Core> core_;
    std::shared_ptr<OwnerState> owner_;
};

}  // namespace tarnwick
