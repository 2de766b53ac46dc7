#pragma once
// What both main windows do beside the server list, without a window: the lobby presence (the
// start-up login, the heartbeat, the logout), the start-up update check, and the settings round
// trip after the settings dialog. It works over the browser's settings store, the one store a
// window uses. A window makes one beside its browser, turns what it tells into widgets or paint,
// and runs the heartbeat's timer on the period it is told.
//
// Interface thread only. Work runs through the runner; results come back through the dispatcher
// and are dropped once the session is gone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/browser/server_browser.h"
#include "services/core/async.h"
#include "services/lobby/lobby_controller.h"
#include "services/updates/update_manager.h"

namespace tarnwick {

class ConfigManager;

// The lobby heartbeat once the player is logged in.
inline constexpr int HEARTBEAT_PERIOD_MS = 300'000;
// The heartbeat of a window that starts it before the start-up login has succeeded.
inline constexpr int HEARTBEAT_RETRY_PERIOD_MS = 60'000;

// Where the two windows' sessions differ.
struct SessionPolicy {
    LobbyPolicy lobby;
    LobbyTimeouts lobby_timeouts;
    // The heartbeat's period until a start-up login succeeds; none: it starts with that success.
    std::optional<int> heartbeat_before_login_ms;
    // The start-up login shows no text of its own.
    bool silent_start_up = true;
    // The update check of a lobby start-up: this long after its player list came; none: one
    // check at start, before the login.
    std::optional<std::chrono::milliseconds> update_check_after_lobby_list;
};

class BrowserSession {
  public:
    // What happened, for the window to show; each runs on the interface thread, any may be
    // empty.
    struct Events {
        // The lobby client's own texts, notices and lists.
        LobbyController::Hooks lobby;
        // A login ended: a lobby start-up's (start_up) or the heartbeat's.
        std::function<void(LoginResult result, bool start_up)> logged_in;
        // The heartbeat runs from now with this period (a new count), or stops (none).
        std::function<void(std::optional<int> period_ms)> heartbeat;
        // What an update check found; none when it failed.
        std::function<void(const std::optional<std::vector<UpdateComponent>>& updates)>
            updates_checked;
    };

    // updates: the update manager the window's dialogs share (none: no checks).
    BrowserSession(ServerBrowser& browser, SessionPolicy policy,
                   std::shared_ptr<UpdateManager> updates, Events events, Dispatcher post,
                   Runner runner, Sleeper sleeper = real_sleeper());
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // The window's one settings store: the browser's.
    ConfigManager& settings() const { return *settings_; }
    const std::shared_ptr<ConfigManager>& settings_store() const { return settings_; }
    LobbyController& lobby() { return *lobby_; }
    const LobbyController& lobby() const { return *lobby_; }
    const std::shared_ptr<UpdateManager>& updates() const { return updates_; }

    // ---- Lobby presence ----
    // The window's start: the heartbeat as the policy says, then (without the check after the
    // lobby list) the player list and the update check, then the lobby start-up.
    void start();
    // The lobby start-up (again, after a refresh or a game): the login, then the player list;
    // a successful login sets the heartbeat to HEARTBEAT_PERIOD_MS.
    void start_lobby();
    // A heartbeat tick: a silent login, skipped while the previous one still runs (a login may
    // retry for about a minute).
    void heartbeat();
    bool heartbeat_login_running() const { return heartbeat_login_running_; }
    // The heartbeat's period now; none while it does not run.
    std::optional<int> heartbeat_period_ms() const { return heartbeat_period_ms_; }
    // The window is going: the heartbeat stops (told), a waiting update check is dropped and no
    // later one waits.
    void stop();
    // The logout, sent from a worker; on_sent runs on the interface thread once it was sent or
    // failed, while the session lives.
    void log_out(std::function<void()> on_sent);
    // The logout at the end of the program: nothing waits for it.
    void log_out_at_exit();

    // ---- Updates ----
    // Checks for updates in the background (silently); told through updates_checked.
    void check_updates();
    // The same after delay; replaces a check still waiting.
    void check_updates_after(std::chrono::milliseconds delay);

    // ---- The settings round trip ----
    // Before the settings dialog opens: what its end is compared with.
    void settings_opening();
    // After it closed (having written the file through a store of its own): the settings and the
    // friends are read again. True when the interface restarts: the dialog asked for it, or it
    // changed the window the interface style opens.
    bool settings_closed(bool restart_asked);

  private:
    void set_heartbeat(std::optional<int> period_ms);
    void after_start_up_login(LoginResult result);
    void on_lobby_list(LobbyListFetch fetch);

    // First: the dispatcher below is made with it.
    Lifetime lifetime_;
    ServerBrowser& browser_;
    std::shared_ptr<ConfigManager> settings_;
    SessionPolicy policy_;
    std::shared_ptr<UpdateManager> updates_;
    Events events_;
    Dispatcher post_;
    Runner runner_;
    Sleeper sleeper_;
    std::unique_ptr<LobbyController> lobby_;

    std::optional<int> heartbeat_period_ms_;
    bool heartbeat_login_running_ = false;
    bool stopped_ = false;
    // What waits for the player list fetch now running.
    std::vector<std::function<void()>> after_lobby_list_;
    // Counts the delayed update checks, so that a replaced or dropped one is told apart.
    std::uint64_t update_wait_ = 0;
    std::string style_before_settings_;
};

}  // namespace tarnwick
