/*
 * Runs a window's background dealings with the lobby and the update check, keeping slow work off
 * the interface thread. Work goes out through the runner, and its results return through a
 * dispatcher bound to the session's lifetime, so the flags and counters here are touched on one
 * thread and need no lock. Starting leads to a login, whose end may change the heartbeat and queue
 * an update check until the player list arrives. Stopping is final: it ends the heartbeat and
 * invalidates checks still waiting.
 */
#include "services/browser/browser_session.h"

#include <exception>
#include <utility>

#include "services/config_window/config_window_logic.h"
#include "services/core/log.h"
#include "services/settings/config_manager.h"

namespace tarnwick {

namespace {

constexpr const char* UI_STYLE_SECTION = "General";
constexpr const char* UI_STYLE_KEY = "ui_style";
constexpr const char* UI_STYLE_DEFAULT = "FEAR";

std::string ui_style(const ConfigManager& settings) {
    return settings.get(UI_STYLE_SECTION, UI_STYLE_KEY, UI_STYLE_DEFAULT)
        .value_or(UI_STYLE_DEFAULT);
}

}  // namespace

BrowserSession::BrowserSession(ServerBrowser& browser, SessionPolicy policy,
                               std::shared_ptr<UpdateManager> updates, Events events,
                               Dispatcher post, Runner runner, Sleeper sleeper)
    : browser_(browser),
      settings_(browser.config()),
      policy_(std::move(policy)),
      updates_(std::move(updates)),
      events_(std::move(events)),
      post_(guarded(std::move(post), lifetime_)),
      runner_(std::move(runner)),
      sleeper_(std::move(sleeper)) {
    LobbyController::Hooks hooks = events_.lobby;
    // The controller gets this wrapper instead of the window's own hook, which on_lobby_list calls
    // from events_. If neither the window nor the policy needs the list, the hook stays empty.
    if (hooks.list_fetched || policy_.update_check_after_lobby_list)
        hooks.list_fetched = [this](LobbyListFetch fetch) { on_lobby_list(fetch); };
    lobby_ = std::make_unique<LobbyController>(settings_, std::move(hooks), policy_.lobby,
                                               policy_.lobby_timeouts, post_, runner_, sleeper_);
}

// From here on the guarded dispatcher drops results still on their way, whose closures hold a
// pointer to this session.
BrowserSession::~BrowserSession() {
    lifetime_.end();
}

void BrowserSession::start() {
    if (stopped_) return;
    set_heartbeat(policy_.heartbeat_before_login_ms);
    if (!policy_.update_check_after_lobby_list) {
        lobby_->fetch_lobby_list();
        check_updates();
    }
    start_lobby();
}

void BrowserSession::start_lobby() {
    lobby_->start_up(policy_.silent_start_up,
                     [this](LoginResult result) { after_start_up_login(result); });
}

// The update check is queued after a failed login as well; only the heartbeat depends on success.
// The window hears of the login even after a stop.
void BrowserSession::after_start_up_login(LoginResult result) {
    if (result == LoginResult::success && !stopped_) set_heartbeat(HEARTBEAT_PERIOD_MS);
    // The list the lobby client fetches next.
    if (policy_.update_check_after_lobby_list && !stopped_)
        after_lobby_list_.push_back(
            [this] { check_updates_after(*policy_.update_check_after_lobby_list); });
    if (events_.logged_in) events_.logged_in(result, true);
}

void BrowserSession::on_lobby_list(LobbyListFetch fetch) {
    if (events_.lobby.list_fetched) events_.lobby.list_fetched(fetch);
    std::vector<std::function<void()>> waiting;
    // Emptied before the calls, so each waiter runs once, and one that queues another does not
    // change the vector being walked.
    waiting.swap(after_lobby_list_);
    for (auto& then : waiting) then();
}

void BrowserSession::heartbeat() {
    if (heartbeat_login_running_) {
        log_line("Lobby heartbeat skipped: the previous one is still running.");
        return;
    }
    // Raised before the login is asked for, so that a completion running inside log_in could still
    // lower it.
    heartbeat_login_running_ = true;
    lobby_->log_in(true, [this](LoginResult result) {
        heartbeat_login_running_ = false;
        if (events_.logged_in) events_.logged_in(result, false);
    });
}

void BrowserSession::set_heartbeat(std::optional<int> period_ms) {
    heartbeat_period_ms_ = period_ms;
    if (events_.heartbeat) events_.heartbeat(period_ms);
}

void BrowserSession::stop() {
    if (stopped_) return;
    stopped_ = true;
    // Makes the number held by a delayed check stale, so it does nothing when it wakes.
    ++update_wait_;
    after_lobby_list_.clear();
    // Only a running heartbeat is reported as stopped.
    if (heartbeat_period_ms_) set_heartbeat(std::nullopt);
}

// Runs on_sent whether the logout succeeds, throws or cannot be started. In the last case it is
// called directly, before this method returns.
void BrowserSession::log_out(std::function<void()> on_sent) {
    // From a worker, so that the window does not hang while the lobby is slow to answer.
    auto done = [on_sent = std::move(on_sent)] {
        if (on_sent) on_sent();
    };
    try {
        // The worker holds its own copies of the link and the dispatcher and does not touch the
        // session, which may be gone before the lobby answers.
        runner_([link = lobby_->link(), post = post_, done] {
            try {
                link.logout_lobby();
            } catch (const std::exception& e) {
                log_line(std::string("Lobby logout failed: ") + e.what());
            } catch (...) {
                log_line("Lobby logout failed.");
            }
            post(done);
        });
    } catch (const std::exception& e) {
        log_line(std::string("Lobby logout not started: ") + e.what());
        done();
    }
}

void BrowserSession::log_out_at_exit() {
    // Only the lobby client's own copy of what it needs goes to the worker.
    start_exit_work([link = lobby_->link()] { link.logout_lobby(); });
}

// Does nothing without a manager or a runner. The copied shared pointer keeps the manager alive
// for the worker even if the session ends first.
void BrowserSession::check_updates() {
    std::shared_ptr<UpdateManager> manager = updates_;
    if (!manager || !runner_) return;
    try {
        runner_([manager, post = post_, this] {
            std::optional<std::vector<UpdateComponent>> found;
            try {
                found = manager->check_for_updates(true);
            } catch (const std::exception& e) {
                // One that threw leaves what the window shows as it is.
                log_line(std::string("Update check failed: ") + e.what());
                return;
            } catch (...) {
                log_line("Update check failed.");
                return;
            }
            // The worker only carries the session pointer; it is used inside the posted function,
            // which the lifetime guards. An empty result is passed on too.
            post([this, found = std::move(found)] {
                if (events_.updates_checked) events_.updates_checked(found);
            });
        });
    } catch (const std::exception& e) {
        log_line(std::string("Update check not started: ") + e.what());
    }
}

void BrowserSession::check_updates_after(std::chrono::milliseconds delay) {
    if (!runner_ || stopped_) return;
    // Each delayed check takes the next number. If check 1 still sleeps when check 2 is asked for,
    // 1 no longer equals update_wait_ on waking and only 2 goes on.
    const std::uint64_t wait = ++update_wait_;
    try {
        runner_([sleeper = sleeper_, delay, post = post_, wait, this] {
            sleeper(delay);
            post([this, wait] {
                if (wait == update_wait_) check_updates();
            });
        });
    } catch (const std::exception& e) {
        log_line(std::string("Update check not started: ") + e.what());
    }
}

// Must run before the dialog can save, or settings_closed would compare the new style with itself.
void BrowserSession::settings_opening() {
    style_before_settings_ = ui_style(*settings_);
}

bool BrowserSession::settings_closed(bool restart_asked) {
    // Comes before the comparison, which needs the saved style, and happens even when a restart
    // was already asked for.
    browser_.reread_settings();
    // Only a change of the window the style opens restarts; "FEAR" saved as "modern" is none.
    return restart_asked ||
           config_window::ui_style_changed(style_before_settings_, ui_style(*settings_));
}

}  // namespace tarnwick
