// The session beside the browser, without a window, against the simulator's lobby and update
// site on loopback: the start-up of each window's presence and its heartbeat, the update check
// after the lobby list, the end of the session, the logout and the settings round trip.
#include "services/browser/browser_session.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lobby_service.h"
#include "services/classic_window/classic_window_logic.h"
#include "services/fear_window/fear_window_logic.h"
#include "services/settings/config_manager.h"
#include "test_support.h"
#include "update_service.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using Periods = std::vector<std::optional<int>>;

class BrowserSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::write_text(public_.data_folder() / "Profiles" / "Profile000.gdb",
                         test::profile_bytes(test::LOBBY_PLAYER));
        test::give_cd_key(wine_.path(), test::LOBBY_CD_KEY);
        sim::LobbyServiceConfig config;
        config.accounts = {{test::LOBBY_PLAYER, test::LOBBY_CD_KEY}};
        lobby_ = std::make_unique<sim::LobbyService>(config);
        lobby_->attach(server_);
        updates_.attach(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        ASSERT_TRUE(test::wait_for([this] { return server_.is_running(); }));
        const std::string base = "http://127.0.0.1:" + std::to_string(port_);
        test::write_loopback_config(
            public_.data_folder(),
            {{"lobby_url", base + "/api/lobby.php"},
             {"update_check_url", base + sim::UpdateService::MANIFEST_PATH}});
        browser_ = std::make_unique<ServerBrowser>(std::make_shared<ConfigManager>(),
                                                   BrowserPolicy{}, Runner{}, queue_.dispatcher());
    }

    void TearDown() override {
        session_.reset();
        threads_.join();
        lobby_->release();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    BrowserSession& make_session(SessionPolicy policy, Runner runner = test::inline_runner()) {
        BrowserSession::Events events;
        events.heartbeat = [this](std::optional<int> period) { periods_.push_back(period); };
        events.logged_in = [this](LoginResult result, bool start_up) {
            logins_.emplace_back(result, start_up);
        };
        events.updates_checked = [this](const std::optional<std::vector<UpdateComponent>>&) {
            ++checks_told_;
        };
        UpdateManagerOptions options;
        options.sleeper = manager_sleeper_.sleeper();
        auto manager = std::make_shared<UpdateManager>(*browser_->config(), queue_.dispatcher(),
                                                       std::move(options));
        session_ = std::make_unique<BrowserSession>(*browser_, std::move(policy), manager,
                                                    std::move(events), queue_.dispatcher(),
                                                    std::move(runner), sleeper_.sleeper());
        return *session_;
    }

    // A runner that keeps the work until the test runs it.
    Runner held_runner() {
        return [this](std::function<void()> work) { held_.push_back(std::move(work)); };
    }
    // Runs the held work and what it posts, and the work that starts, until none is left.
    void run_held() {
        while (!held_.empty() || queue_.pending() > 0) {
            while (!held_.empty()) {
                auto work = std::move(held_.front());
                held_.pop_front();
                work();
            }
            queue_.drain();
        }
    }

    std::size_t count(const std::string& action) const { return lobby_->requests(action).size(); }

    test::TempPublicFolder public_;
    test::TempFolder wine_;
    test::ScopedEnv wineprefix_{"WINEPREFIX", wine_.path().string()};
    httplib::Server server_;
    std::unique_ptr<sim::LobbyService> lobby_;
    sim::UpdateService updates_;
    std::thread thread_;
    int port_ = 0;

    test::ManualDispatcher queue_;
    test::RecordingSleeper sleeper_;
    test::RecordingSleeper manager_sleeper_;
    std::deque<std::function<void()>> held_;
    Periods periods_;
    std::vector<std::pair<LoginResult, bool>> logins_;
    int checks_told_ = 0;
    std::unique_ptr<ServerBrowser> browser_;
    std::unique_ptr<BrowserSession> session_;
    // Last, so that workers still running are joined before what they report into goes.
    test::JoinedThreads threads_;
};

// The themed window: the heartbeat every minute from the start, every five once the start-up
// login was taken; the player list and the update check at once, before the login.
TEST_F(BrowserSessionTest, ThemedHeartbeatSlowsOnlyWhenTheStartUpLoginIsTaken) {
    struct Case {
        const char* name;
        const char* cd_key;
        Periods periods;
        LoginResult result;
    };
    const Case cases[] = {
        {"taken",
         test::LOBBY_CD_KEY,
         {HEARTBEAT_RETRY_PERIOD_MS, HEARTBEAT_PERIOD_MS},
         LoginResult::success},
        {"refused", "WRONG-KEY", {HEARTBEAT_RETRY_PERIOD_MS}, LoginResult::auth_failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::give_cd_key(wine_.path(), c.cd_key);
        lobby_->clear_requests();
        periods_.clear();
        logins_.clear();
        checks_told_ = 0;
        const std::size_t manifests = updates_.manifest_requests();
        BrowserSession& session = make_session(fear::session_policy());
        session.start();
        queue_.drain();
        EXPECT_EQ(periods_, c.periods);
        EXPECT_EQ(session.heartbeat_period_ms(), c.periods.back());
        ASSERT_EQ(logins_.size(), 1u);
        EXPECT_EQ(logins_[0], std::make_pair(c.result, true));
        EXPECT_GE(count("get_lobby"), 1u);
        EXPECT_EQ(updates_.manifest_requests(), manifests + 1);
        EXPECT_EQ(checks_told_, 1);
    }

    // A heartbeat's own successful login does not slow it: only the start-up's does.
    test::give_cd_key(wine_.path(), test::LOBBY_CD_KEY);
    session_->heartbeat();
    queue_.drain();
    EXPECT_EQ(logins_.back(), std::make_pair(LoginResult::success, false));
    EXPECT_EQ(periods_, Periods{HEARTBEAT_RETRY_PERIOD_MS});
}

// A login may retry for about a minute: a tick while the last one runs sends nothing.
TEST_F(BrowserSessionTest, HeartbeatTickWhileTheLastLoginRunsIsSkipped) {
    BrowserSession& session = make_session(fear::session_policy(), threads_.runner());
    lobby_->set_fault("login", sim::LobbyFault::delayed(300ms));
    session.heartbeat();
    EXPECT_TRUE(session.heartbeat_login_running());
    session.heartbeat();
    ASSERT_TRUE(test::wait_for([&] {
        queue_.drain();
        return !session.heartbeat_login_running();
    }));
    EXPECT_EQ(count("login"), 1u);
    session.heartbeat();
    ASSERT_TRUE(test::wait_for([&] {
        queue_.drain();
        return !session.heartbeat_login_running();
    }));
    EXPECT_EQ(count("login"), 2u);
    EXPECT_EQ(logins_.size(), 2u);
}

// The classic window: no heartbeat until a login was taken (then every five minutes, counted
// anew by each lobby start-up); the update check comes SILENT_UPDATE_DELAY_MS after each
// start-up's player list.
TEST_F(BrowserSessionTest, ClassicHeartbeatAndUpdateCheckFollowTheLobbyStartUp) {
    BrowserSession& session = make_session(classic::session_policy());
    session.start();
    queue_.drain();
    EXPECT_EQ(periods_, (Periods{std::nullopt, HEARTBEAT_PERIOD_MS}));
    EXPECT_EQ(count("get_lobby"), 1u);
    EXPECT_EQ(sleeper_.pauses, std::vector<std::chrono::milliseconds>{
                                   std::chrono::milliseconds(classic::SILENT_UPDATE_DELAY_MS)});
    EXPECT_EQ(updates_.manifest_requests(), 1u);
    EXPECT_EQ(checks_told_, 1);

    test::give_cd_key(wine_.path(), "WRONG-KEY");
    session.start_lobby();
    queue_.drain();
    // A refused login leaves the heartbeat as it was; the check still follows the list.
    EXPECT_EQ(periods_, (Periods{std::nullopt, HEARTBEAT_PERIOD_MS}));
    EXPECT_EQ(logins_.back(), std::make_pair(LoginResult::auth_failed, true));
    EXPECT_EQ(updates_.manifest_requests(), 2u);
}

// The window is going: the heartbeat stops, a check still waiting is dropped, a later start
// does nothing, and a result that comes once the session is gone is not told.
TEST_F(BrowserSessionTest, StopEndsTheHeartbeatAndDropsWaitingWork) {
    BrowserSession& session = make_session(fear::session_policy(), held_runner());
    session.start();
    run_held();
    ASSERT_EQ(session.heartbeat_period_ms(), HEARTBEAT_PERIOD_MS);
    const int told = checks_told_;

    session.check_updates_after(1000ms);
    // A second wait replaces the first: one check.
    session.check_updates_after(1000ms);
    run_held();
    EXPECT_EQ(checks_told_, told + 1);

    session.check_updates_after(1000ms);
    session.stop();
    EXPECT_EQ(periods_.back(), std::nullopt);
    EXPECT_EQ(session.heartbeat_period_ms(), std::nullopt);
    const std::size_t manifests = updates_.manifest_requests();
    run_held();
    EXPECT_EQ(updates_.manifest_requests(), manifests);
    EXPECT_EQ(checks_told_, told + 1);
    session.start();
    run_held();
    EXPECT_EQ(periods_.back(), std::nullopt);

    session.check_updates();
    ASSERT_EQ(held_.size(), 1u);
    held_.front()();
    held_.clear();
    session_.reset();
    queue_.drain();
    EXPECT_EQ(checks_told_, told + 1);

    // A lobby start-up that ends after the stop starts no check after its list.
    BrowserSession& classic_session = make_session(classic::session_policy(), held_runner());
    classic_session.start();
    classic_session.stop();
    classic_session.check_updates_after(1000ms);
    const std::size_t before = updates_.manifest_requests();
    run_held();
    EXPECT_EQ(updates_.manifest_requests(), before);
    EXPECT_EQ(checks_told_, told + 1);
}

TEST_F(BrowserSessionTest, LogOutTellsOnceSentAndNotAfterTheSessionIsGone) {
    BrowserSession& session = make_session(classic::session_policy(), held_runner());
    int sent = 0;
    session.log_out([&] { ++sent; });
    run_held();
    EXPECT_EQ(count("logout"), 1u);
    EXPECT_EQ(sent, 1);

    session.log_out([&] { ++sent; });
    ASSERT_EQ(held_.size(), 1u);
    held_.front()();
    held_.clear();
    session_.reset();
    queue_.drain();
    EXPECT_EQ(count("logout"), 2u);
    EXPECT_EQ(sent, 1);
}

// The settings dialog writes the file through a store of its own; afterwards the window's store
// and its friends are read again, and the interface restarts only when asked or when the style
// now opens the other window.
TEST_F(BrowserSessionTest, SettingsRoundTripRereadsAndDecidesTheRestart) {
    struct Case {
        const char* before;
        const char* after;
        bool asked;
        bool restart;
    };
    const Case cases[] = {
        {"FEAR", "FEAR", false, false},    {"FEAR", "modern", false, false},
        {"FEAR", "legacy", false, true},   {"legacy", "Legacy", false, false},
        {"legacy", "modern", false, true}, {"modern", "modern", true, true},
        {"legacy", "legacy", true, true},
    };
    BrowserSession& session = make_session(fear::session_policy());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after + (c.asked ? ", asked" : ""));
        ASSERT_TRUE(session.settings().set("General", "ui_style", c.before));
        session.settings_opening();
        {
            ConfigManager dialog;
            ASSERT_TRUE(dialog.set("General", "ui_style", c.after));
            ASSERT_TRUE(dialog.set("Friends", "friend_names", c.after));
        }
        EXPECT_EQ(session.settings_closed(c.asked), c.restart);
        EXPECT_EQ(session.settings().get("General", "ui_style").value_or(""), c.after);
        EXPECT_EQ(browser_->friends().names(), std::vector<std::string>{c.after});
    }
}

}  // namespace
}  // namespace tarnwick
