/*
 * Logs the player in and out of the lobby, fetches its player list and message board, and posts
 * messages. Fetches, posts and log_in() go to the runner, while join_lobby() and logout_lobby() do
 * their network work on the calling thread. Workers share a constant Core and hold OwnerState only
 * weakly; what they find goes through post() to the dispatcher, which applies it if the controller
 * still exists. So the state needs no lock, as long as the dispatcher runs its work on the owner's
 * thread and the controller's methods are called there.
 */
#include "services/lobby/lobby_controller.h"

#include <algorithm>
#include <set>
#include <utility>

#include "services/core/log.h"
#include "services/core/text_trim.h"
#include "services/lobby/lobby_login.h"

namespace tarnwick {

namespace {

constexpr std::string_view LOBBY_SECTION = "Advanced";
constexpr std::string_view LOBBY_URL_KEY = "lobby_url";

constexpr std::string_view URL_NOT_CONFIGURED_TEXT = "Lobby URL not configured.";
constexpr std::string_view LOGIN_SUCCESS_TEXT = "Lobby connection successful.";
constexpr std::string_view CONNECTION_ERROR_TEXT = "Lobby Connection Error.";
// Follows a player's name directly, hence the leading space; the next one follows a number.
constexpr std::string_view JOINED_SUFFIX = " has joined the Lobby";
constexpr std::string_view MANY_JOINED_SUFFIX = " players have joined the Lobby";
constexpr std::string_view POSTING_TEXT = "Posting...";
// For a worker that could not be started; POST_CONNECTION_ERROR_TEXT is for one that used up its
// attempts.
constexpr std::string_view POST_NOT_STARTED_TEXT = "Posting failed.";
constexpr std::string_view POSTED_TEXT = "Message posted.";
constexpr std::string_view POST_CONNECTION_ERROR_TEXT = "Connection error.";
constexpr std::string_view POST_UNKNOWN_ERROR_TEXT = "Unknown error";

// Wall time rather than a steady clock, so it can jump either way; post_message() allows for a
// step back.
double wall_clock_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Filled by the constructor and constant afterwards, so workers read it without a lock. They share
// ownership, which lets it outlive the controller. The callbacks may be empty and are tested
// before use.
struct LobbyController::Core {
    std::shared_ptr<ConfigManager> config;
    // Trimmed; empty means that no lobby is configured, and then no request is sent.
    std::string lobby_url;
    StatusCallback status_callback;
    UiCallback ui_callback;
    IconCallback icon_callback;
    NotificationCallback notification_callback;
    SummaryCallback summary_callback;
    Dispatcher dispatcher;
    Sleeper sleeper;
    Clock clock;
    Runner runner;
    LobbyTimeouts timeouts;
    LobbyPolicy policy;
    LoginStartCallback login_started;
    // When set, it gets the whole login report and takes the place of the texts and icons of
    // tell_login().
    LoginCallback login_ended;
    ListCallback list_fetched;
};

// What the owner's thread sees. Its lifetime doubles as a sign of life: workers hold weak
// references and stop or drop their results once it is gone.
struct LobbyController::OwnerState {
    std::vector<std::string> players;
    // An answer came: from then on every change is news, also after an empty lobby.
    bool has_players_list = false;
    std::vector<LobbyMessage> messages;
    // Empty again after the next fetch that succeeds.
    std::string board_problem;
    // Zero means that nothing has been posted yet, so no wait applies.
    double last_post_time = 0;
    // Clock time at which the post now on its way was started; none when no post is.
    std::optional<double> post_started_at;
};

namespace {

using Core = LobbyController::Core;
using OwnerState = LobbyController::OwnerState;
using CorePtr = std::shared_ptr<const Core>;
using OwnerRef = std::weak_ptr<OwnerState>;

// Runs apply on the owner's thread if the controller still exists then.
void post(const CorePtr& core, const OwnerRef& owner, std::function<void(OwnerState&)> apply) {
    // Without a dispatcher there is no way to the owner's thread, and the result is dropped.
    if (!core || !core->dispatcher) return;
    try {
        core->dispatcher([owner, apply = std::move(apply)] {
            // Tested when the work runs, not when it is queued, since the controller may go in
            // between. The lock also keeps the state alive until apply returns.
            auto state = owner.lock();
            if (!state) return;
            // A throwing callback is logged here, so that it does not unwind into whatever loop
            // runs the dispatcher's work.
            try {
                apply(*state);
            } catch (const std::exception& e) {
                log_line(std::string("Lobby update failed: ") + e.what());
            }
        });
    } catch (const std::exception& e) {
        log_line(std::string("Cannot hand a lobby result over: ") + e.what());
    }
}

void post_status(const CorePtr& core, const OwnerRef& owner, std::string text) {
    post(core, owner, [core, text = std::move(text)](OwnerState&) {
        if (core->status_callback) core->status_callback(text);
    });
}

void post_icon(const CorePtr& core, const OwnerRef& owner, std::string_view icon) {
    // Copied into a string, because the lambda may run after the viewed characters have gone.
    post(core, owner, [core, icon = std::string(icon)](OwnerState&) {
        if (core->icon_callback) core->icon_callback(icon);
    });
}

void pause(const Core& core, std::chrono::milliseconds duration) {
    if (core.sleeper) core.sleeper(duration);
}

// Gives no name when there is no configuration or when the name is empty or still the placeholder.
// Callers then decide between LOBBY_UNKNOWN_PLAYER and doing nothing.
std::optional<std::string> profile_player_name(const Core& core) {
    if (!core.config) return std::nullopt;
    auto name = core.config->get_ingame_player_name();
    if (name && (name->empty() || *name == core.policy.placeholder_name)) return std::nullopt;
    return name;
}

std::optional<std::string> player_cd_key(const Core& core) {
    return core.config ? core.config->get_cd_key() : std::nullopt;
}

// False when the work could not be started.
bool start_worker(const CorePtr& core, std::function<void()> work) {
    // True means only that the runner took the work. Depending on the runner, the work may already
    // be finished when this returns, or not yet begun.
    try {
        if (!core->runner) {
            log_line("Cannot start a lobby worker: no runner");
            return false;
        }
        core->runner(std::move(work));
        return true;
    } catch (const std::exception& e) {
        log_line(std::string("Cannot start a lobby worker: ") + e.what());
        return false;
    }
}

void send_logout(const Core& core, const std::optional<std::string>& name) {
    // Without a real profile name nothing is sent: a logout under the fallback name would not
    // speak for this player.
    if (core.lobby_url.empty() || !name) return;
    send_lobby_logout(core.lobby_url, name, core.timeouts.logout);
}

// The controller's own words for a login's end: status texts and the lobby icon.
void tell_login(const CorePtr& core, const OwnerRef& owner, const LoginReport& report,
                bool silent) {
    if (report.stopped == LoginReport::Stop::no_url) {
        post_status(core, owner, std::string(URL_NOT_CONFIGURED_TEXT));
        post_icon(core, owner, LOBBY_ICON_OFFLINE);
        return;
    }
    switch (report.answer.kind) {
        case LoginAnswerKind::accepted:
            // silent holds back only the success text; the icon still changes, and failures are
            // told either way.
            if (!silent) post_status(core, owner, std::string(LOGIN_SUCCESS_TEXT));
            post_icon(core, owner, LOBBY_ICON_ONLINE);
            return;
        case LoginAnswerKind::refused:
        case LoginAnswerKind::invalid_credentials:
            post_status(core, owner, report.answer.refusal_text());
            post_icon(core, owner, LOBBY_ICON_OFFLINE);
            return;
        // Neither text nor icon changes here, so the last known state stays on show.
        case LoginAnswerKind::other_status:
            return;
        case LoginAnswerKind::not_json_object:
        case LoginAnswerKind::no_answer:
            post_status(core, owner, std::string(CONNECTION_ERROR_TEXT));
            post_icon(core, owner, LOBBY_ICON_OFFLINE);
            return;
    }
}

// Checks what the login needs, sends it with retries, reports the outcome to the owner and, if the
// policy asks, logs out after a failure. It blocks the calling thread through all attempts and
// pauses; only the reports go through the dispatcher.
LoginResult join(const CorePtr& core, const OwnerRef& owner, bool silent) {
    try {
        if (!core) return LoginResult::error;
        const LobbyPolicy& policy = core->policy;
        // Kept apart from report.player_name, which may be the fallback: the login can go out
        // under that name, but the logout below needs the real one.
        const std::optional<std::string> profile_name = profile_player_name(*core);
        const std::optional<std::string> cd_key = player_cd_key(*core);
        LoginReport report;
        report.player_name = profile_name.value_or(std::string(LOBBY_UNKNOWN_PLAYER));

        // The first match wins, so with both the name and the URL missing the report says no_name.
        // The name and key are demanded only when the policy says so.
        if (policy.login_needs_profile && !profile_name)
            report.stopped = LoginReport::Stop::no_name;
        else if (policy.login_needs_profile && (!cd_key || cd_key->empty()))
            report.stopped = LoginReport::Stop::no_cd_key;
        else if (core->lobby_url.empty())
            report.stopped = LoginReport::Stop::no_url;

        if (report.stopped == LoginReport::Stop::none) {
            // Only a login that is not silent announces its start; its end is reported in both
            // cases, with silent passed along.
            if (!silent && core->login_started)
                post(core, owner,
                     [core, name = report.player_name](OwnerState&) { core->login_started(name); });
            LoginAttempts how;
            how.attempts = policy.login_attempts;
            how.timeout = core->timeouts.login;
            how.pause = LOBBY_LOGIN_RETRY_PAUSE;
            how.sleeper = core->sleeper;
            // An answer with another status is tried again without delay; the other answers asked
            // about here wait for the pause first.
            how.retry = [](const net::HttpResponse&, const LoginAnswer& answer) {
                return answer.kind == LoginAnswerKind::other_status ? LoginRetry::at_once
                                                                    : LoginRetry::after_pause;
            };
            // Nobody to report to: a late login would only undo the exit logout.
            how.abandoned = [owner] { return owner.expired(); };
            const LoginExchange exchange =
                send_login_attempts(core->lobby_url, report.player_name, cd_key, how);
            // The controller has gone, so there is nobody to tell; no logout is sent from here
            // either.
            if (exchange.abandoned) return LoginResult::error;
            report.answer = exchange.answer;
            report.result = report.answer.result();
        }

        // One or the other: an owner that handles login_ended words the outcome itself.
        if (core->login_ended)
            post(core, owner,
                 [core, report, silent](OwnerState&) { core->login_ended(report, silent); });
        else
            tell_login(core, owner, report, silent);

        if (report.stopped == LoginReport::Stop::none) {
            const LoginAnswerKind kind = report.answer.kind;
            // other_status belongs to neither group, so it leads to no logout and no log line
            // here.
            const bool refused =
                kind == LoginAnswerKind::refused || kind == LoginAnswerKind::invalid_credentials;
            const bool unreachable =
                kind == LoginAnswerKind::not_json_object || kind == LoginAnswerKind::no_answer;
            if ((refused || unreachable) && policy.logout_after_failed_login)
                send_logout(*core, profile_name);
            if (unreachable) log_line("Lobby connection error: " + report.answer.reason);
        }
        return report.result;
    } catch (const std::exception& e) {
        log_line(std::string("Lobby login failed: ") + e.what());
        return LoginResult::error;
    }
}

// Runs on the calling thread and returns when the request is over. It needs only Core, so it does
// not depend on the owner state.
void logout(const CorePtr& core) {
    try {
        if (!core || core->lobby_url.empty()) return;
        send_logout(*core, profile_player_name(*core));
    } catch (const std::exception& e) {
        log_line(std::string("Lobby logout failed: ") + e.what());
    }
}

// The names of list that are not in other, each once, in list's order, leaving out own_name.
std::vector<std::string> names_missing_from(const std::vector<std::string>& list,
                                            const std::set<std::string>& other,
                                            const std::string& own_name) {
    // For the list A, B, A, C with C in other and B as own_name, the result is just A: told lets a
    // repeated name through once.
    std::vector<std::string> missing;
    std::set<std::string> told;
    for (const auto& name : list)
        if (name != own_name && !other.count(name) && told.insert(name).second)
            missing.push_back(name);
    return missing;
}

// On the owner's thread: notices for who else came and went, then the new list. The player's
// own arrival is no news to the player. A burst of changes is told in one line and one notice,
// so that a huge answer cannot flood the interface with texts, sounds and notices.
void apply_lobby_update(const Core& core, OwnerState& state, std::vector<std::string> players,
                        const std::string& own_name) {
    // Compared as sets, so a new order or a repeated name counts as no change. From A, B to B, C
    // the news is that C joined and A left.
    const std::set<std::string> before(state.players.begin(), state.players.end());
    const std::set<std::string> after(players.begin(), players.end());
    // The first list gives no notices, since everybody on it would seem to have just arrived.
    if (state.has_players_list && before != after) {
        const std::vector<std::string> joined = names_missing_from(players, before, own_name);
        const std::vector<std::string> left = names_missing_from(state.players, after, own_name);
        // Exactly the limit is still told name by name; one more turns the whole group into a
        // single line and a single notice.
        if (joined.size() > LOBBY_NOTICES_PER_UPDATE) {
            if (core.status_callback)
                core.status_callback(std::to_string(joined.size()) +
                                     std::string(MANY_JOINED_SUFFIX));
            if (core.summary_callback)
                core.summary_callback(std::string(LOBBY_NOTICE_JOIN), joined.size());
        } else {
            for (const auto& name : joined) {
                if (core.status_callback) core.status_callback(name + std::string(JOINED_SUFFIX));
                if (core.notification_callback)
                    core.notification_callback(std::string(LOBBY_NOTICE_JOIN), name);
            }
        }
        // Those who leave get notices but no status text, in contrast to those who join.
        if (left.size() > LOBBY_NOTICES_PER_UPDATE) {
            if (core.summary_callback)
                core.summary_callback(std::string(LOBBY_NOTICE_LEAVE), left.size());
        } else {
            for (const auto& name : left)
                if (core.notification_callback)
                    core.notification_callback(std::string(LOBBY_NOTICE_LEAVE), name);
        }
    }
    // Replaced only now, because left was worked out from the old list. A callback above that asks
    // for lobby_players() still sees that old list.
    state.players = std::move(players);
    state.has_players_list = true;
    // Called even when nothing changed, after the new list is in place.
    if (core.ui_callback) core.ui_callback();
}

// The board stays as it was; the panel says why nothing new came.
void post_board_problem(const CorePtr& core, const OwnerRef& owner, const std::string& reason) {
    post(core, owner, [core, reason](OwnerState& state) {
        // Only the reason is replaced, as the prefix, the reason and a full stop; an empty reason
        // reads as "no answer".
        state.board_problem =
            std::string(BOARD_PROBLEM_PREFIX) + (reason.empty() ? "no answer" : reason) + ".";
        if (core->ui_callback) core->ui_callback();
    });
}

// Fetches the board on a worker, independent of the player list. The attempts end with the first
// good answer or with one that is JSON but no message list; after the last failure the final
// reason goes to the board.
void start_fetch_messages(const CorePtr& core, const OwnerRef& owner) {
    if (!core || core->lobby_url.empty()) return;
    start_worker(core, [core, owner] {
        try {
            std::string reason;
            for (int attempt = 1; attempt <= LOBBY_MESSAGES_ATTEMPTS; ++attempt) {
                // Looked at before each request, so a closed controller costs at most the one
                // already under way.
                if (owner.expired()) return;
                LobbyMessagesAnswer answer = read_lobby_messages_answer(
                    send_get_messages(core->lobby_url, core->timeouts.messages));
                switch (answer.kind) {
                    case LobbyFetchKind::ok:
                        post(core, owner,
                             [core, messages = std::move(answer.messages)](OwnerState& state) {
                                 state.messages = messages;
                                 // A good answer takes back the problem an earlier fetch left.
                                 state.board_problem.clear();
                                 if (core->ui_callback) core->ui_callback();
                             });
                        return;
                    case LobbyFetchKind::wrong_json:
                        // Not tried again: the server did answer, only with something other than
                        // messages.
                        post_board_problem(core, owner, "the answer is not a message list");
                        return;
                    case LobbyFetchKind::other_status:
                        // The next attempt follows at once, while the cases below wait first.
                        break;
                    case LobbyFetchKind::not_json:
                    case LobbyFetchKind::no_answer:
                        // No pause after the last attempt, where it would only delay the report.
                        if (attempt < LOBBY_MESSAGES_ATTEMPTS)
                            pause(*core, LOBBY_MESSAGES_RETRY_PAUSE);
                        break;
                }
                // Overwritten on each round, so the board shows why the last attempt failed.
                reason = answer.reason;
            }
            post_board_problem(core, owner, reason);
        } catch (const std::exception& e) {
            log_line(std::string("Lobby messages fetch failed: ") + e.what());
        }
    });
}

void post_list_fetched(const CorePtr& core, const OwnerRef& owner, LobbyListFetch fetch) {
    if (!core->list_fetched) return;
    post(core, owner, [core, fetch](OwnerState&) { core->list_fetched(fetch); });
}

// Fetches the player list on a worker and tells list_fetched how it ended: no_lobby, updated or
// failed. Once the owner is gone, the fetch ends without a report.
void start_fetch_list(const CorePtr& core, const OwnerRef& owner) {
    if (!core) return;
    // Goes to a worker of its own, so a slow or failing board does not hold up the list.
    if (core->policy.messages_with_list) start_fetch_messages(core, owner);
    if (core->lobby_url.empty()) {
        post_list_fetched(core, owner, LobbyListFetch::no_lobby);
        return;
    }
    const bool started = start_worker(core, [core, owner] {
        try {
            // A policy with zero attempts skips the loop and ends as failed.
            const int attempts = core->policy.list_attempts;
            for (int attempt = 1; attempt <= attempts; ++attempt) {
                if (owner.expired()) return;
                LobbyPlayersAnswer answer = read_lobby_players_answer(
                    send_get_lobby(core->lobby_url, core->timeouts.lobby_list));
                switch (answer.kind) {
                    case LobbyFetchKind::ok: {
                        // Read here: the profile is a file, the owner's thread must not wait.
                        std::string own_name =
                            profile_player_name(*core).value_or(std::string(LOBBY_UNKNOWN_PLAYER));
                        post(core, owner,
                             [core, players = std::move(answer.players),
                              own_name = std::move(own_name)](OwnerState& state) mutable {
                                 // The new list and its notices come before the updated report, in
                                 // the same piece of work, so the listener already sees the new
                                 // players.
                                 apply_lobby_update(*core, state, std::move(players), own_name);
                                 if (core->list_fetched)
                                     core->list_fetched(LobbyListFetch::updated);
                             });
                        return;
                    }
                    case LobbyFetchKind::other_status:
                        break;
                    // Unlike the message fetch, a wrong form of JSON is tried again here.
                    case LobbyFetchKind::wrong_json:
                    case LobbyFetchKind::not_json:
                    case LobbyFetchKind::no_answer:
                        if (attempt < attempts) pause(*core, LOBBY_LIST_RETRY_PAUSE);
                        break;
                }
            }
        } catch (const std::exception& e) {
            log_line(std::string("Lobby list fetch failed: ") + e.what());
        }
        // Reached when the attempts are used up or an exception was logged; the good answer and
        // the lost owner returned earlier.
        post_list_fetched(core, owner, LobbyListFetch::failed);
    });
    // No worker is there to report, so the failure is posted from here and the listener does not
    // wait in vain.
    if (!started) post_list_fetched(core, owner, LobbyListFetch::failed);
}

// Whatever way the post worker ends, the owner learns that no post is on its way any more.
struct PostEndReport {
    // References, not copies: the object must not outlive post_worker()'s arguments, which holds
    // for a local there.
    const CorePtr& core;
    const OwnerRef& owner;
    // Runs on each way out, early returns and caught exceptions included. It is queued after the
    // results of the post, so with a dispatcher that keeps order last_post_time is set before the
    // post stops counting as under way, and no second post slips in between.
    ~PostEndReport() {
        post(core, owner, [](OwnerState& state) { state.post_started_at.reset(); });
    }
};

// Sends one message, with retries for failed attempts only. The name and key are read once, before
// the first attempt, and may be absent; they are passed on as they are.
void post_worker(const CorePtr& core, const OwnerRef& owner, const std::string& text) {
    PostEndReport report{core, owner};
    try {
        const std::optional<std::string> name = profile_player_name(*core);
        const std::optional<std::string> cd_key = player_cd_key(*core);
        for (int attempt = 1; attempt <= LOBBY_POST_ATTEMPTS; ++attempt) {
            if (owner.expired()) return;
            const PostAnswer answer = read_post_answer(
                send_post_message(core->lobby_url, name, cd_key, text, core->timeouts.post));
            switch (answer.kind) {
                case PostAnswerKind::posted: {
                    // The wait for the next post counts from the answer, not from when the player
                    // sent the message. The time is taken on the worker, so a delay in the
                    // dispatcher does not lengthen it.
                    const double posted_at = core->clock ? core->clock() : wall_clock_seconds();
                    post(core, owner, [core, owner, posted_at](OwnerState& state) {
                        if (core->status_callback) core->status_callback(std::string(POSTED_TEXT));
                        state.last_post_time = posted_at;
                        // Fetched anew, so the board shows the message as the server has it.
                        start_fetch_messages(core, owner);
                    });
                    return;
                }
                // The server gave a definite no, so the same message is not sent again.
                case PostAnswerKind::refused:
                    post_status(
                        core, owner,
                        "Failed: " + answer.message.value_or(std::string(POST_UNKNOWN_ERROR_TEXT)));
                    return;
                case PostAnswerKind::failed:
                    if (attempt < LOBBY_POST_ATTEMPTS) {
                        // The number is that of the attempt that just failed: after the first it
                        // says 1 of the total.
                        post_status(core, owner,
                                    "Posting failed, retrying (" + std::to_string(attempt) + "/" +
                                        std::to_string(LOBBY_POST_ATTEMPTS) + ")...");
                        pause(*core, LOBBY_POST_RETRY_PAUSE);
                    } else {
                        post_status(core, owner, std::string(POST_CONNECTION_ERROR_TEXT));
                    }
                    break;
            }
        }
    } catch (const std::exception& e) {
        log_line(std::string("Lobby post failed: ") + e.what());
    }
}

}  // namespace

LobbyController::LobbyController(std::shared_ptr<ConfigManager> config_manager, Hooks hooks,
                                 LobbyPolicy policy, LobbyTimeouts timeouts, Dispatcher dispatcher,
                                 Runner runner, Sleeper sleeper)
    : owner_(std::make_shared<OwnerState>()) {
    // Filled while still private to the constructor, then handed to core_, after which nobody
    // changes it.
    auto core = std::make_shared<Core>();
    try {
        core->config = std::move(config_manager);
        if (core->config) {
            // Read once: a URL changed in the configuration later does not reach this controller.
            const std::string url = core->config->get(LOBBY_SECTION, LOBBY_URL_KEY).value_or("");
            core->lobby_url = std::string(trim_unicode_space(url));
        }
        core->status_callback = std::move(hooks.status);
        core->ui_callback = std::move(hooks.repaint);
        core->icon_callback = std::move(hooks.icon);
        core->notification_callback = std::move(hooks.notice);
        core->summary_callback = std::move(hooks.summary);
        core->login_started = std::move(hooks.login_started);
        core->login_ended = std::move(hooks.login_ended);
        core->list_fetched = std::move(hooks.list_fetched);
        core->policy = std::move(policy);
        core->timeouts = timeouts;
        core->dispatcher = std::move(dispatcher);
        core->sleeper = std::move(sleeper);
        core->clock = wall_clock_seconds;
        core->runner = std::move(runner);
    } catch (const std::exception& e) {
        // What was moved in before the exception stays and the rest keeps its defaults. core_ is
        // set in either case, so the methods can use it without a test for null.
        log_line(std::string("Lobby client set-up failed: ") + e.what());
    }
    core_ = std::move(core);
}

// Dropping owner_ expires every worker's token: their later results are discarded.
LobbyController::~LobbyController() = default;

void LobbyController::set_clock(Clock clock) {
    // A changed copy replaces the old Core, because running workers may be reading that one; they
    // go on with the clock they started with.
    auto core = std::make_shared<Core>(*core_);
    core->clock = clock ? std::move(clock) : Clock(wall_clock_seconds);
    core_ = std::move(core);
}

const std::string& LobbyController::lobby_url() const {
    return core_->lobby_url;
}

void LobbyController::set_status(const std::string& text) {
    // Goes through the dispatcher like the workers' texts and not straight to the callback.
    post_status(core_, owner_, text);
}

// Blocks until the login is over, pauses included; log_in() does the same on a worker.
LoginResult LobbyController::join_lobby(bool silent) {
    return join(core_, owner_, silent);
}

void LobbyController::log_in(bool silent, std::function<void(LoginResult)> done) {
    // The worker gets copies and not this, since the controller may be destroyed while it runs.
    CorePtr core = core_;
    OwnerRef owner = owner_;
    // done runs through the dispatcher and only if the controller still exists. It is queued after
    // the reports that join() posted.
    auto report = [core, owner, done = std::move(done)](LoginResult result) {
        post(core, owner, [done, result](OwnerState&) {
            if (done) done(result);
        });
    };
    // A worker that cannot start takes the same path, so done still hears of an error, and not
    // from inside this call.
    if (!start_worker(core, [core, owner, silent, report] { report(join(core, owner, silent)); }))
        report(LoginResult::error);
}

void LobbyController::start_up(bool silent, std::function<void(LoginResult)> after_login) {
    // The result is posted only while the owner state lives, that is while this controller does.
    log_in(silent, [this, after_login = std::move(after_login)](LoginResult result) {
        if (after_login) after_login(result);
        // The list is fetched after a failed login too.
        fetch_lobby_list();
    });
}

void LobbyController::logout_lobby() {
    // Blocks until the logout request is over, which suits an exit, where a worker might not get
    // to finish.
    logout(core_);
}

void LobbyController::fetch_lobby_list() {
    start_fetch_list(core_, owner_);
}

void LobbyController::fetch_lobby_messages() {
    start_fetch_messages(core_, owner_);
}

// Refuses the text while another post is under way or the interval since the last one has not
// passed, and otherwise hands it to a worker. A true result means only that sending has begun; how
// it ended arrives later as status text.
OpResult LobbyController::post_message(const std::string& text) {
    try {
        const double now = core_->clock ? core_->clock() : wall_clock_seconds();
        auto wait_text = [now](double since) {
            const double elapsed = std::max(0.0, now - since);
            // Cut to whole seconds: an interval of 60 with 12.5 seconds gone gives 47. It stops at
            // 0, and a clock set back counts as no time gone.
            const int wait = static_cast<int>(std::max(0.0, LOBBY_POST_INTERVAL_SECONDS - elapsed));
            return "Please wait " + std::to_string(wait) + " seconds.";
        };
        // A post still on its way will most likely start the wait: a second one now would be
        // sent as well, before the first answer could hold it back.
        if (owner_->post_started_at) return {false, wait_text(*owner_->post_started_at)};
        // Negative if the clock was set back since the last post; the test below then lets the
        // message through.
        const double elapsed = now - owner_->last_post_time;
        // A clock that went back does not hold the player up.
        if (owner_->last_post_time > 0 && elapsed >= 0 && elapsed < LOBBY_POST_INTERVAL_SECONDS)
            return {false, wait_text(owner_->last_post_time)};
        CorePtr core = core_;
        OwnerRef owner = owner_;
        // Set first: a runner may do the work before start_worker returns.
        owner_->post_started_at = now;
        if (!start_worker(core, [core, owner, text] { post_worker(core, owner, text); })) {
            // No worker ran, so no PostEndReport will clear this; left set, it would block further
            // posts.
            owner_->post_started_at.reset();
            return {false, std::string(POST_NOT_STARTED_TEXT)};
        }
        return {true, std::string(POSTING_TEXT)};
    } catch (const std::exception& e) {
        log_line(std::string("Lobby post failed: ") + e.what());
        return {false, std::string(POST_NOT_STARTED_TEXT)};
    }
}

const std::vector<std::string>& LobbyController::lobby_players() const {
    // A reference into the owner state: read it on the owner's thread, and copy it if it must
    // survive the next update.
    return owner_->players;
}

const std::vector<LobbyMessage>& LobbyController::lobby_messages() const {
    return owner_->messages;
}

const std::string& LobbyController::lobby_board_problem() const {
    return owner_->board_problem;
}

double LobbyController::last_post_time() const {
    return owner_->last_post_time;
}

bool LobbyController::post_in_progress() const {
    // Turns false when the worker's end report is applied, slightly after the worker itself is
    // done.
    return owner_->post_started_at.has_value();
}

// Lets other code log in and out without holding the controller. It keeps the Core of this moment,
// so a clock set later does not reach it.
LobbyController::Link LobbyController::link() const {
    Link link;
    link.core_ = core_;
    link.owner_ = owner_;
    return link;
}

LoginResult LobbyController::Link::join_lobby(bool silent) const {
    // A link without a core is allowed for: join() then returns an error, and logout() does
    // nothing.
    return join(core_, owner_, silent);
}

void LobbyController::Link::logout_lobby() const {
    logout(core_);
}

}  // namespace tarnwick
