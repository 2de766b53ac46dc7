// The lobby client and the lobby protocol against the simulator's lobby on loopback.
#include <gtest/gtest.h>

#include <httplib.h>
#include <optional>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "lobby_service.h"
#include "services/lobby/lobby_controller.h"
#include "services/lobby/lobby_protocol.h"
#include "services/lobby/lobby_text.h"
#include "services/settings/config_manager.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Drives the lobby controller and the protocol functions over real HTTP against a simulated lobby
// that can be told to answer wrongly, late or not at all. The fixture writes the key, the profile
// and the URL to disk, and builds controllers whose work runs inline or on threads. Their
// callbacks wait in a manual dispatcher, so a test acts, drains, and then compares the recorded
// callbacks and pauses with the requests the lobby kept. The clock is a plain number the tests
// move by hand.
constexpr const char* SECRET_KEY = "SECRET-KEY-7Q4Z-9X2M";

// Callbacks of the owner, recorded in the order the dispatcher ran them.
struct Recorder {
    std::vector<std::string> statuses;
    std::vector<std::string> icons;
    // Kind ("join" or "leave") and player name, one entry per announced player.
    std::vector<std::pair<std::string, std::string>> notices;
    // Kind and number of players, used in place of notices when many change at once.
    std::vector<std::pair<std::string, std::size_t>> summaries;
    int repaints = 0;
};

// Each test gets its own server, folders and recorder. Settings are files on disk, so a test that
// changes the lobby URL does so before it makes its controller, while the profile may change under
// a living one.
class LobbyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        set_cd_key(SECRET_KEY);
        set_profile_name(test::LOBBY_PLAYER);

        sim::LobbyServiceConfig config;
        // The same name and key that were just written to disk, so a login succeeds unless a test
        // changes one side or sets a fault.
        config.accounts = {{test::LOBBY_PLAYER, SECRET_KEY}};
        // Message texts are in the board's stored form, with HTML references, so that tests can
        // tell stored text from decoded text.
        config.messages = {{1709672820, "Halcyon", "Tom &amp; Jerry"},
                           {1709672880, "Ember", "&lt;3"}};
        config.post_interval = 0s;  // the client's own wait is under test here
        lobby_ = std::make_unique<sim::LobbyService>(config);
        lobby_->attach(server_);
        // Binding is separate from listening so that the port is known here, before the thread
        // starts and before the URL is written.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // A failed bind gives no positive port. The assertion then leaves SetUp before a thread
        // exists.
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // httplib's stop() acts on a running server, so a test that ended before the loop began
        // could leave TearDown waiting for the thread.
        ASSERT_TRUE(test::wait_for([this] { return server_.is_running(); }));
        set_lobby_url(url());
    }

    void TearDown() override {
        lobby_->release();
        // Workers are joined while the server still runs, so a request they have under way can
        // still be answered.
        threads_.join();
        server_.stop();
        // TearDown also runs when SetUp stopped early, and then there is no thread to join.
        if (thread_.joinable()) thread_.join();
    }

    // Valid only after SetUp has bound the port.
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/api/lobby.php";
    }
    void set_lobby_url(const std::string& lobby_url) {
        test::write_text(public_.data_folder() / "launcher_config.ini",
                         "[Advanced]\nlobby_url = " + lobby_url + "\n");
    }
    void set_cd_key(const std::string& key) { test::give_cd_key(wine_.path(), key); }
    void remove_cd_key() { test::take_cd_key(wine_.path()); }
    void set_profile_name(const std::string& name) {
        test::write_text(public_.data_folder() / "Profiles" / "Profile000.gdb",
                         test::profile_bytes(name));
    }
    void remove_profile() { fs::remove_all(public_.data_folder() / "Profiles"); }

    // The hooks that report into recorded_.
    LobbyController::Hooks recording_hooks() {
        LobbyController::Hooks hooks;
        // No lock is needed in these callbacks: they run when the dispatcher is drained, which the
        // tests do on their own thread.
        hooks.status = [this](const std::string& text) { recorded_.statuses.push_back(text); };
        hooks.repaint = [this] { ++recorded_.repaints; };
        hooks.icon = [this](const std::string& icon) { recorded_.icons.push_back(icon); };
        hooks.notice = [this](const std::string& kind, const std::string& name) {
            recorded_.notices.emplace_back(kind, name);
        };
        hooks.summary = [this](const std::string& kind, std::size_t count) {
            recorded_.summaries.emplace_back(kind, count);
        };
        return hooks;
    }

    // A controller over a fresh settings store, reporting into recorded_ through dispatcher_.
    std::unique_ptr<LobbyController> make_controller(bool inline_work = true,
                                                     LobbyController::Hooks hooks = {},
                                                     LobbyPolicy policy = {},
                                                     LobbyTimeouts timeouts = {}) {
        LobbyController::Hooks recording = recording_hooks();
        // Only these three callbacks are taken from the caller. The others stay the recording
        // ones, so a test with its own login callbacks can still check that no status or icon
        // came.
        if (hooks.login_started || hooks.login_ended || hooks.list_fetched) {
            recording.login_started = std::move(hooks.login_started);
            recording.login_ended = std::move(hooks.login_ended);
            recording.list_fetched = std::move(hooks.list_fetched);
        }
        // Every call makes a new ConfigManager, so a new controller starts from the files as they
        // are at that moment.
        auto controller = std::make_unique<LobbyController>(
            std::make_shared<ConfigManager>(), std::move(recording), std::move(policy), timeouts,
            dispatcher_.dispatcher(), inline_work ? test::inline_runner() : threads_.runner(),
            sleeper_.sleeper());
        // The lambda reads the member on each call, so a test moves time by changing clock_ after
        // the controller is made.
        controller->set_clock([this] { return clock_; });
        return controller;
    }

    Fields fields_of(const std::string& action, std::size_t index = 0) const {
        auto requests = lobby_->requests(action);
        // An index past the end gives empty fields, so a missing request fails the comparison
        // instead of reading out of range.
        return index < requests.size() ? requests[index].fields : Fields{};
    }
    std::size_t count(const std::string& action) const { return lobby_->requests(action).size(); }

    test::TempPublicFolder public_;
    test::TempFolder wine_;
    // Initialised from wine_, which must therefore be declared before it.
    test::ScopedEnv wineprefix_{"WINEPREFIX", wine_.path().string()};
    httplib::Server server_;
    std::unique_ptr<sim::LobbyService> lobby_;
    std::thread thread_;
    int port_ = 0;

    test::ManualDispatcher dispatcher_;
    test::RecordingSleeper sleeper_;
    Recorder recorded_;
    // Far above 0, the last_post_time() of a controller with no accepted post, so the minute wait
    // does not hold back a first post.
    double clock_ = 1'700'000'000.0;
    // Last, so workers still running are joined before anything they report into goes.
    test::JoinedThreads threads_;
};

TEST_F(LobbyTest, AcceptedLoginSendsTheFormInOrderAndGoesOnline) {
    auto controller = make_controller();
    EXPECT_EQ(controller->join_lobby(), LoginResult::success);
    // Until the drain the callbacks are only queued, so recorded_ would still be empty.
    dispatcher_.drain();
    EXPECT_EQ(recorded_.statuses, std::vector<std::string>{"Lobby connection successful."});
    EXPECT_EQ(recorded_.icons, std::vector<std::string>{"online"});
    // Fields is a vector of pairs, so this also fixes the order of the form fields.
    EXPECT_EQ(
        fields_of("login"),
        (Fields{{"action", "login"}, {"username", test::LOBBY_PLAYER}, {"cdkey", SECRET_KEY}}));
    EXPECT_EQ(lobby_->players(), std::vector<std::string>{test::LOBBY_PLAYER});

    // The heartbeat's silent login changes only the icon.
    recorded_ = {};
    // The argument makes the login silent: the result and the icon stay the same, the status line
    // is left alone.
    EXPECT_EQ(controller->join_lobby(true), LoginResult::success);
    dispatcher_.drain();
    EXPECT_TRUE(recorded_.statuses.empty());
    EXPECT_EQ(recorded_.icons, std::vector<std::string>{"online"});
    // Covers both logins, as the requests were not cleared in between: success sends no logout.
    EXPECT_EQ(count("logout"), 0u);
}

// A refusal is a final answer: one login, the reason on the status line, the offline icon, then a
// logout. Each case uses a new controller, so nothing carries over from the one before.
TEST_F(LobbyTest, RefusedLoginShowsTheReasonLogsOutAndStops) {
    struct Case {
        const char* name;
        sim::LobbyRefusalStyle style;
        std::optional<std::string> fault_body;  // replaces the lobby's own refusal
        // Used only when fault_body is set, which is why the first three cases leave it 0.
        int fault_status;
        std::string expected_status;
    };
    // The lobby's own message wins whatever the HTTP status. Without one the status decides: 200
    // gives "Login failed.", while 401 and 403 give "Invalid credentials", whether or not the body
    // is JSON.
    const Case cases[] = {
        {"200 with message", sim::LobbyRefusalStyle::status_200, {}, 0, "Banned until Friday"},
        {"401 with message", sim::LobbyRefusalStyle::http_401, {}, 0, "Banned until Friday"},
        {"403 with message", sim::LobbyRefusalStyle::http_403, {}, 0, "Banned until Friday"},
        {"200 without message", {}, R"({"status":"denied"})", 200, "Login failed."},
        {"403 without JSON", {}, "<html><body>Forbidden</body></html>", 403, "Invalid credentials"},
        {"401 JSON without message", {}, R"({"status":"error"})", 401, "Invalid credentials"},
    };
    // The key no longer matches the account, so the simulator itself refuses in the cases without
    // a fault.
    set_cd_key("WRONG-KEY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the counts below start from zero and an earlier fault cannot
        // answer in place of the refusal style.
        lobby_->clear_requests();
        lobby_->clear_faults();
        lobby_->set_refusal_style(c.style, "Banned until Friday");
        if (c.fault_body)
            lobby_->set_fault("login", sim::LobbyFault::answer(c.fault_status, *c.fault_body));
        recorded_ = {};
        auto controller = make_controller();
        EXPECT_EQ(controller->join_lobby(), LoginResult::auth_failed);
        dispatcher_.drain();
        EXPECT_EQ(recorded_.statuses, std::vector<std::string>{c.expected_status});
        EXPECT_EQ(recorded_.icons, std::vector<std::string>{"offline"});
        EXPECT_EQ(count("login"), 1u);
        // The logout names the player but does not carry the key.
        EXPECT_EQ(fields_of("logout"),
                  (Fields{{"action", "logout"}, {"username", test::LOBBY_PLAYER}}));
        EXPECT_TRUE(sleeper_.pauses.empty());
    }
}

// A 500 is neither a refusal nor a lost connection. The login is tried five times without a pause
// and ends in error, but no status, icon or logout follows.
TEST_F(LobbyTest, OtherStatusesAreRetriedAtOnceAndLeaveTheStatusAlone) {
    lobby_->set_fault("login", sim::LobbyFault::answer(500, std::string("Internal Server Error")));
    auto controller = make_controller();
    EXPECT_EQ(controller->join_lobby(), LoginResult::error);
    dispatcher_.drain();
    EXPECT_EQ(count("login"), 5u);
    EXPECT_TRUE(sleeper_.pauses.empty());
    EXPECT_TRUE(recorded_.statuses.empty());
    EXPECT_TRUE(recorded_.icons.empty());
    EXPECT_EQ(count("logout"), 0u);
}

// A time-out, a dropped connection and a 200 that is not JSON are treated alike: five tries with
// pauses between them, then one status, the offline icon and one logout.
TEST_F(LobbyTest, UnreachableLobbyIsTriedFiveTimesWithPausesThenLogsOut) {
    struct Case {
        const char* name;
        sim::LobbyFault fault;
    };
    const Case cases[] = {
        {"time-out", sim::LobbyFault::delayed(400ms)},
        {"dropped connection", sim::LobbyFault::dropped()},
        {"200 not JSON", sim::LobbyFault::answer(200, std::string("<html>maintenance</html>"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lobby_->clear_requests();
        lobby_->set_fault("login", c.fault);
        recorded_ = {};
        // The sleeper belongs to the fixture and outlives each case's controller, so the pauses of
        // the previous case must go.
        sleeper_.pauses.clear();
        LobbyTimeouts timeouts;
        timeouts.login = 100ms;
        auto controller = make_controller(true, {}, {}, timeouts);

        // The capture spans only the join, so the checks below see what the login printed and
        // nothing from the drain.
        testing::internal::CaptureStdout();
        EXPECT_EQ(controller->join_lobby(), LoginResult::error);
        const std::string out = testing::internal::GetCapturedStdout();
        dispatcher_.drain();

        EXPECT_EQ(count("login"), 5u);
        // Five attempts have four gaps between them, and no pause follows the last attempt.
        EXPECT_EQ(sleeper_.pauses, std::vector<std::chrono::milliseconds>(4, 2000ms));
        EXPECT_EQ(recorded_.statuses, std::vector<std::string>{"Lobby Connection Error."});
        EXPECT_EQ(recorded_.icons, std::vector<std::string>{"offline"});
        EXPECT_EQ(count("logout"), 1u);
        EXPECT_NE(out.find("Lobby connection error: "), std::string::npos) << out;
        // The error line is printed while the key is part of the request, so the test checks that
        // the key did not get into it.
        EXPECT_EQ(out.find(SECRET_KEY), std::string::npos) << out;
    }
}

TEST_F(LobbyTest, MissingKeyOrNameLeavesFieldsOut) {
    remove_cd_key();
    auto controller = make_controller();
    // The form simply lacks the cdkey field, and the lobby refuses it. The refusal counts as
    // auth_failed, like a wrong key.
    EXPECT_EQ(controller->join_lobby(), LoginResult::auth_failed);
    EXPECT_EQ(fields_of("login"), (Fields{{"action", "login"}, {"username", test::LOBBY_PLAYER}}));

    // No profile: the login names "UnknownPlayer", and no logout is sent for nobody.
    lobby_->clear_requests();
    // The controller is kept, so this also shows that the name is read again for each login.
    remove_profile();
    EXPECT_EQ(controller->join_lobby(), LoginResult::auth_failed);
    EXPECT_EQ(fields_of("login"), (Fields{{"action", "login"}, {"username", "UnknownPlayer"}}));
    EXPECT_EQ(count("logout"), 0u);
    // An explicit logout is held back too, not just the one that follows a refused login.
    controller->logout_lobby();
    EXPECT_EQ(count("logout"), 0u);
}

TEST_F(LobbyTest, MissingLobbyUrlReportsAndSendsNothing) {
    // Must come before make_controller(), whose ConfigManager would otherwise start from the
    // working URL.
    set_lobby_url("");
    auto controller = make_controller();
    // The login is silent, yet the missing URL is still reported, as no later heartbeat could put
    // it right.
    EXPECT_EQ(controller->join_lobby(true), LoginResult::error);
    controller->fetch_lobby_list();
    controller->logout_lobby();
    dispatcher_.drain();
    // A single status for three calls: the list fetch and the logout find no URL either but say
    // nothing.
    EXPECT_EQ(recorded_.statuses, std::vector<std::string>{"Lobby URL not configured."});
    EXPECT_EQ(recorded_.icons, std::vector<std::string>{"offline"});
    EXPECT_TRUE(lobby_->requests().empty());
}

// Each new list is compared with the one before it. The very first list has no predecessor and
// announces nobody.
TEST_F(LobbyTest, LobbyUpdatesNotifyArrivalsAndDeparturesOnce) {
    auto controller = make_controller();
    // The recorder is emptied just before each fetch, so every check below concerns a single
    // update.
    auto fetch_with = [&](const std::string& list) {
        lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, list));
        recorded_ = {};
        controller->fetch_lobby_list();
        dispatcher_.drain();
    };
    fetch_with(R"(["A","B"])");  // first list: nothing to compare with
    EXPECT_TRUE(recorded_.notices.empty());
    EXPECT_EQ(controller->lobby_players(), (std::vector<std::string>{"A", "B"}));
    fetch_with(R"(["A","B"])");
    EXPECT_TRUE(recorded_.notices.empty());
    EXPECT_TRUE(recorded_.statuses.empty());
    // C arrives twice in the same list and B is gone. C is announced once, though the stored list
    // keeps both entries.
    fetch_with(R"(["A","C","C"])");
    EXPECT_EQ(recorded_.notices,
              (std::vector<std::pair<std::string, std::string>>{{"join", "C"}, {"leave", "B"}}));
    // B's departure gave a notice above but adds no line here: only arrivals reach the status.
    EXPECT_EQ(recorded_.statuses, std::vector<std::string>{"C has joined the Lobby"});
    EXPECT_EQ(controller->lobby_players(), (std::vector<std::string>{"A", "C", "C"}));
    EXPECT_GE(recorded_.repaints, 1);
    // Each fetch of the list also reloaded the board.
    EXPECT_EQ(count("get_messages"), 3u);
    // No fault is set for get_messages, so the board holds the two messages from SetUp.
    EXPECT_EQ(controller->lobby_messages().size(), 2u);
}

// An empty lobby is a list like any other: whoever comes next is news.
TEST_F(LobbyTest, ArrivalsAfterAnEmptyLobbyAreAnnounced) {
    auto controller = make_controller();
    auto fetch_with = [&](const std::string& list) {
        lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, list));
        recorded_ = {};
        controller->fetch_lobby_list();
        dispatcher_.drain();
    };
    // The first list is empty and announces nothing, but it must still count as received. If an
    // empty stored list meant "no list yet", A's arrival below would go untold.
    fetch_with("[]");
    EXPECT_TRUE(recorded_.notices.empty());
    fetch_with(R"(["A"])");
    EXPECT_EQ(recorded_.notices, (std::vector<std::pair<std::string, std::string>>{{"join", "A"}}));
    EXPECT_EQ(recorded_.statuses, std::vector<std::string>{"A has joined the Lobby"});
    fetch_with("[]");
    EXPECT_EQ(recorded_.notices,
              (std::vector<std::pair<std::string, std::string>>{{"leave", "A"}}));
}

// The player's own arrival (the list after the start-up login) and departure are no news.
TEST_F(LobbyTest, OwnNameIsNeverAnnounced) {
    auto controller = make_controller();
    auto fetch_with = [&](const std::string& list) {
        lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, list));
        recorded_ = {};
        controller->fetch_lobby_list();
        dispatcher_.drain();
    };
    fetch_with(R"(["A","B"])");
    // The player's own name arrives. It is kept in the list of players but causes neither notice
    // nor status.
    fetch_with(R"(["A","B","Wraith"])");
    EXPECT_TRUE(recorded_.notices.empty());
    EXPECT_TRUE(recorded_.statuses.empty());
    EXPECT_EQ(controller->lobby_players(), (std::vector<std::string>{"A", "B", "Wraith"}));
    // B and the player both leave while C arrives. Only B and C are told, so the own name is
    // skipped among departures as well.
    fetch_with(R"(["A","C"])");
    EXPECT_EQ(recorded_.notices,
              (std::vector<std::pair<std::string, std::string>>{{"join", "C"}, {"leave", "B"}}));
    EXPECT_EQ(recorded_.statuses, std::vector<std::string>{"C has joined the Lobby"});

    // Without a profile the lobby knows the player as "UnknownPlayer".
    remove_profile();
    // A and C were in the previous list, so the placeholder is the only change, and it now counts
    // as the own name.
    fetch_with(R"(["A","C","UnknownPlayer"])");
    EXPECT_TRUE(recorded_.notices.empty());
}

// Builds a JSON list that starts with "A": a count of 0 gives ["A"], and prefix "N" with 2 gives
// ["A","N0","N1"]. "A" is in every list, so two lists differ only in the numbered names. The
// prefix is not escaped and must not contain quotes.
std::string names_json(const std::string& prefix, int count) {
    std::string json = "[\"A\"";
    for (int i = 0; i < count; ++i) json += ",\"" + prefix + std::to_string(i) + "\"";
    return json + "]";
}

// A burst of arrivals or departures is told once; a handful is told name by name.
TEST_F(LobbyTest, ManyChangesInOneUpdateGiveOneSummary) {
    struct Case {
        int arrivals;
        std::size_t notices;  // one per name, or none when summarised
        std::vector<std::string> statuses;
        std::vector<std::pair<std::string, std::size_t>> summaries;
    };
    // The limit lies between 5 and 6: five arrivals give five notices and five status lines, six
    // give one line and one summary. The 2000 case shows that the form stays the same for a very
    // large change.
    const Case cases[] = {
        {5,
         5,
         {"N0 has joined the Lobby", "N1 has joined the Lobby", "N2 has joined the Lobby",
          "N3 has joined the Lobby", "N4 has joined the Lobby"},
         {}},
        {6, 0, {"6 players have joined the Lobby"}, {{"join", 6}}},
        {2000, 0, {"2000 players have joined the Lobby"}, {{"join", 2000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arrivals);
        auto controller = make_controller();
        // The first list of a new controller, which announces nothing and gives the next one
        // something to be compared with.
        lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, names_json("N", 0)));
        controller->fetch_lobby_list();
        dispatcher_.drain();

        recorded_ = {};
        lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, names_json("N", c.arrivals)));
        controller->fetch_lobby_list();
        dispatcher_.drain();
        // The extra one is "A", which names_json() puts in front.
        EXPECT_EQ(controller->lobby_players().size(), static_cast<std::size_t>(c.arrivals) + 1);
        EXPECT_EQ(recorded_.notices.size(), c.notices);
        EXPECT_EQ(recorded_.statuses, c.statuses);
        EXPECT_EQ(recorded_.summaries, c.summaries);

        // They all leave again: departures have notices only, no status line.
        recorded_ = {};
        lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, names_json("N", 0)));
        controller->fetch_lobby_list();
        dispatcher_.drain();
        EXPECT_TRUE(recorded_.statuses.empty());
        // The same limit holds for departures: up to five are told by name, more are summed up.
        if (c.arrivals > 5) {
            EXPECT_TRUE(recorded_.notices.empty());
            EXPECT_EQ(recorded_.summaries, (std::vector<std::pair<std::string, std::size_t>>{
                                               {"leave", static_cast<std::size_t>(c.arrivals)}}));
        } else {
            EXPECT_EQ(recorded_.notices.size(), static_cast<std::size_t>(c.arrivals));
            EXPECT_TRUE(recorded_.summaries.empty());
        }
    }
}

// A failed fetch must not empty what the player already sees. Whether and how it is retried
// depends on the kind of failure.
TEST_F(LobbyTest, FetchFailuresKeepTheOldLists) {
    auto controller = make_controller();
    // A good fetch first, so there are lists to lose. It loads both the players and the board.
    controller->fetch_lobby_list();
    dispatcher_.drain();
    ASSERT_EQ(controller->lobby_messages().size(), 2u);
    EXPECT_EQ(controller->lobby_messages()[0],
              (LobbyMessage{1709672820, "Halcyon", "Tom &amp; Jerry"}));
    // The controller keeps the text as the lobby sent it, and decoding is a separate step for
    // whoever shows it.
    EXPECT_EQ(decode_html_references(controller->lobby_messages()[0].message), "Tom & Jerry");

    struct Case {
        const char* name;
        const char* action;
        sim::LobbyFault fault;
        // Attempts expected, counted as requests for the action under test only.
        std::size_t requests;
        std::size_t pauses;
    };
    // A 200 with an unusable body is tried five times with four pauses, and an array of numbers
    // counts as unusable. A 500 or 503 is tried five times without a pause. A JSON object sent for
    // the board is taken as an answer and not retried.
    const Case cases[] = {
        // A JSON object instead of the array: the board stays, no second try.
        {"messages object", "get_messages",
         sim::LobbyFault::answer(200, std::string(R"({"error":"db down"})")), 1, 0},
        {"messages not JSON", "get_messages", sim::LobbyFault::answer(200, std::string("<html>")),
         5, 4},
        {"messages 503", "get_messages", sim::LobbyFault::answer(503, std::string("busy")), 5, 0},
        {"list of numbers", "get_lobby", sim::LobbyFault::answer(200, std::string("[1,2]")), 5, 4},
        {"list 500", "get_lobby", sim::LobbyFault::answer(500, std::string("[]")), 5, 0},
    };
    // Copies, since auto drops references. The comparisons below are therefore with the earlier
    // state, not with the controller's own lists.
    const auto players = controller->lobby_players();
    const auto messages = controller->lobby_messages();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the fault of the previous case, which may be for the other action.
        lobby_->clear_faults();
        lobby_->clear_requests();
        lobby_->set_fault(c.action, c.fault);
        sleeper_.pauses.clear();
        if (std::string(c.action) == "get_messages")
            controller->fetch_lobby_messages();
        else
            controller->fetch_lobby_list();
        dispatcher_.drain();
        EXPECT_EQ(count(c.action), c.requests);
        // List and board fetches pause 1000 ms, half as long as the login. A count of 0 makes an
        // empty vector, meaning no pause at all.
        EXPECT_EQ(sleeper_.pauses, std::vector<std::chrono::milliseconds>(c.pauses, 1000ms));
        EXPECT_EQ(controller->lobby_messages(), messages);
        EXPECT_EQ(controller->lobby_players(), players);
    }
}

// Runner{} is an empty function, so there is nothing to start work with. The fetches then do
// nothing, and the post has to say so in its return value, as no later callback would.
TEST_F(LobbyTest, WithoutARunnerNothingStartsAndThePostIsRefusedAtOnce) {
    auto controller = std::make_unique<LobbyController>(
        std::make_shared<ConfigManager>(), LobbyController::Hooks{}, LobbyPolicy{}, LobbyTimeouts{},
        dispatcher_.dispatcher(), Runner{}, sleeper_.sleeper());
    controller->fetch_lobby_list();
    controller->fetch_lobby_messages();
    const OpResult posted = controller->post_message("hello");
    EXPECT_FALSE(posted.success);
    EXPECT_EQ(posted.message, "Posting failed.");
    // A refused post does not hold the next one back.
    EXPECT_FALSE(controller->post_in_progress());
    dispatcher_.drain();
    // One sum is enough, because counts cannot cancel each other out.
    EXPECT_EQ(count("get_lobby") + count("get_messages") + count("post_message"), 0u);
}

TEST_F(LobbyTest, PostingStartsTheMinuteWaitOnlyWhenAccepted) {
    auto controller = make_controller();
    OpResult first = controller->post_message("<b>Tom & 'Jerry'</b>");
    // Success here only means that the post was taken on. The lobby's verdict comes through the
    // status after the drain.
    EXPECT_TRUE(first.success);
    EXPECT_EQ(first.message, "Posting...");
    dispatcher_.drain();
    EXPECT_EQ(recorded_.statuses, std::vector<std::string>{"Message posted."});
    // Exact comparison of doubles is fine here: the time is taken from the hand-set clock, which
    // has not moved.
    EXPECT_EQ(controller->last_post_time(), clock_);
    // The text is sent as typed. The references seen further down are put in by the lobby's side.
    EXPECT_EQ(fields_of("post_message"), (Fields{{"action", "post_message"},
                                                 {"username", test::LOBBY_PLAYER},
                                                 {"cdkey", SECRET_KEY},
                                                 {"message", "<b>Tom & 'Jerry'</b>"}}));
    // The board stores references, and the refetched board shows the text as typed.
    ASSERT_EQ(controller->lobby_messages().size(), 3u);
    EXPECT_EQ(controller->lobby_messages().back().message,
              "&lt;b&gt;Tom &amp; &#039;Jerry&#039;&lt;/b&gt;");
    EXPECT_EQ(decode_html_references(controller->lobby_messages().back().message),
              "<b>Tom & 'Jerry'</b>");

    struct Step {
        // Seconds added to the clock before this step, on top of those of the earlier steps.
        double advance;
        bool accepted;
        std::string text;
    };
    // The wait is 60 s and the remainder is cut to whole seconds. After 15.5 s, 44.5 remain and 44
    // is shown. At 59.75 s, 0.25 remains, which shows as 0 but is still refused. At exactly 60 s
    // the post is accepted. Halves and quarters are exact in a double, so the limit is hit
    // precisely.
    const Step steps[] = {
        {0.0, false, "Please wait 60 seconds."},
        {15.5, false, "Please wait 44 seconds."},
        {44.25, false, "Please wait 0 seconds."},
        {0.25, true, "Posting..."},
    };
    for (const auto& step : steps) {
        clock_ += step.advance;
        lobby_->clear_requests();
        OpResult result = controller->post_message("again");
        EXPECT_EQ(result.success, step.accepted);
        EXPECT_EQ(result.message, step.text);
        // A held-back post is turned away by the controller and never reaches the lobby.
        EXPECT_EQ(count("post_message"), step.accepted ? 1u : 0u);
    }
}

// Two quick posts: the second must not be sent while the first is still on its way.
TEST_F(LobbyTest, SecondPostWhileTheFirstIsOnItsWayIsHeldBack) {
    auto controller = make_controller(/*inline_work=*/false);
    // Read by the post's worker thread.
    auto now = std::make_shared<std::atomic<double>>(clock_);
    // Replaces the fixture's clock, since clock_ is a plain double and must not be changed while a
    // worker reads it.
    controller->set_clock([now] { return now->load(); });
    // Drains while it waits: the answer is handed over through the dispatcher, so without draining
    // the post would stay in progress.
    auto settle = [&] {
        return test::wait_for([&] {
            dispatcher_.drain();
            return !controller->post_in_progress();
        });
    };

    // Keeps the first post under way long enough for the second to be tried.
    lobby_->set_fault("post_message", sim::LobbyFault::delayed(300ms));
    EXPECT_TRUE(controller->post_message("one").success);
    EXPECT_TRUE(controller->post_in_progress());
    *now = clock_ + 2.5;
    OpResult second = controller->post_message("two");
    EXPECT_FALSE(second.success);
    // While a post is under way the wait already counts from its start: 2.5 s later 57.5 s remain,
    // cut to 57.
    EXPECT_EQ(second.message, "Please wait 57 seconds.");
    ASSERT_TRUE(settle());
    EXPECT_EQ(count("post_message"), 1u);
    // Once accepted, the wait counts from the answer, not from the start. The clock had moved on
    // by 2.5 s in between.
    EXPECT_EQ(controller->last_post_time(), clock_ + 2.5);
    // The board reload the post started.
    ASSERT_TRUE(test::wait_for([&] {
        dispatcher_.drain();
        return controller->lobby_messages().size() == 3;
    }));

    // A post the lobby refuses holds the next one back only until its answer is in.
    *now = clock_ + 100;
    lobby_->clear_requests();
    lobby_->set_fault("post_message",
                      sim::LobbyFault::answer(200, std::string(R"({"status":"error"})")));
    EXPECT_TRUE(controller->post_message("three").success);
    // The clock is well past the minute, so the only thing that can hold "four" back is "three",
    // whose answer has not been drained yet.
    EXPECT_FALSE(controller->post_message("four").success);
    ASSERT_TRUE(settle());
    // The refusal has no message field, so a fixed text stands in for the reason.
    EXPECT_EQ(recorded_.statuses.back(), "Failed: Unknown error");
    // Taken on although the clock has not moved, so the refusal of "three" started no wait. The
    // fault is still set and "five" is refused as well, but only its sending matters here.
    EXPECT_TRUE(controller->post_message("five").success);
    ASSERT_TRUE(settle());
    ASSERT_EQ(count("post_message"), 2u);
    // Checks which texts went out: the count of two alone would not rule out "four".
    EXPECT_EQ(lobby_->requests("post_message")[0].field("message"), "three");
    EXPECT_EQ(lobby_->requests("post_message")[1].field("message"), "five");
}

TEST_F(LobbyTest, RefusedPostReportsTheReasonWithoutRetryOrWait) {
    auto controller = make_controller();
    EXPECT_TRUE(controller->post_message("selling a cheat, cheap").success);
    dispatcher_.drain();
    EXPECT_EQ(recorded_.statuses,
              std::vector<std::string>{"Failed: Message refused: it contains a banned word."});
    EXPECT_EQ(count("post_message"), 1u);
    // Still the value from before any post, so a refused text can be corrected and sent again at
    // once.
    EXPECT_EQ(controller->last_post_time(), 0.0);
    // The board is reloaded only after an accepted post.
    EXPECT_EQ(count("get_messages"), 0u);

    // Refused without a reason, and by HTTP status with a JSON body.
    recorded_ = {};
    lobby_->set_fault("post_message",
                      sim::LobbyFault::answer(429, std::string(R"({"status":"slow_down"})")));
    // Taken on with the clock unmoved, right after a refusal. The 429 that follows carries JSON
    // without a message, so it is a refusal with no reason rather than a failure to retry.
    EXPECT_TRUE(controller->post_message("hello").success);
    dispatcher_.drain();
    EXPECT_EQ(recorded_.statuses, std::vector<std::string>{"Failed: Unknown error"});
    EXPECT_TRUE(sleeper_.pauses.empty());
}

// A post that gets no answer is retried, unlike one that is refused, and the status line counts
// the attempts.
TEST_F(LobbyTest, PostThatCannotBeDeliveredIsRetriedWithProgress) {
    lobby_->set_fault("post_message", sim::LobbyFault::dropped());
    auto controller = make_controller();
    EXPECT_TRUE(controller->post_message("hello").success);
    dispatcher_.drain();
    // The first four failures each announce a retry. The fifth has none to announce and ends with
    // the error.
    EXPECT_EQ(recorded_.statuses, (std::vector<std::string>{
                                      "Posting failed, retrying (1/5)...",
                                      "Posting failed, retrying (2/5)...",
                                      "Posting failed, retrying (3/5)...",
                                      "Posting failed, retrying (4/5)...",
                                      "Connection error.",
                                  }));
    EXPECT_EQ(sleeper_.pauses, std::vector<std::chrono::milliseconds>(4, 1000ms));
    EXPECT_EQ(count("post_message"), 5u);
    // No wait is started for a post that never arrived, so the player may try again at once.
    EXPECT_EQ(controller->last_post_time(), 0.0);
}

TEST_F(LobbyTest, CdKeyNeverReachesStandardOutput) {
    // Captures the whole life of the controller. The inner block ends that life before the output
    // is read, so anything printed on the way out is included.
    testing::internal::CaptureStdout();
    {
        auto controller = make_controller();
        controller->join_lobby();
        controller->post_message("hi");
        lobby_->set_fault("", sim::LobbyFault::dropped());
        controller->join_lobby();
        controller->fetch_lobby_list();
        // More than the 60 s wait after the first post, so the second one is really attempted
        // instead of being turned away early.
        clock_ += 100;
        controller->post_message("hi again");
        controller->logout_lobby();
        dispatcher_.drain();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(SECRET_KEY), std::string::npos) << out;
}

TEST_F(LobbyTest, WorkOnRealThreadsReachesTheOwnerThroughTheDispatcher) {
    auto controller = make_controller(/*inline_work=*/false);
    lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, std::string(R"(["A"])")));
    controller->fetch_lobby_list();
    // Workers only queue their results. The controller's lists change during the drain, so
    // draining has to be part of the wait. List and board arrive separately, and both are awaited.
    ASSERT_TRUE(test::wait_for([&] {
        dispatcher_.drain();
        return !controller->lobby_players().empty() && !controller->lobby_messages().empty();
    }));
    EXPECT_EQ(controller->lobby_players(), std::vector<std::string>{"A"});
    EXPECT_TRUE(controller->post_message("from a thread").success);
    // The post's acceptance and the board reload after it are two steps. The third message on the
    // board shows that both are done.
    ASSERT_TRUE(test::wait_for([&] {
        dispatcher_.drain();
        return controller->last_post_time() > 0 && controller->lobby_messages().size() == 3;
    }));
}

TEST_F(LobbyTest, ResultsArrivingAfterTheOwnerIsGoneAreDropped) {
    // The queue and the sleeper are shared with the workers, which may outlive this test's
    // fixture members.
    auto queue = std::make_shared<test::ManualDispatcher>();
    // Shared for the same reason as the queue: a late callback may still count after the test has
    // returned.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Takes any arguments, so one lambda fits hooks with different parameters.
    auto counting = [calls](auto&&...) { ++*calls; };
    auto store = std::make_shared<ConfigManager>();
    // Expires once the last holder of the store lets go. It serves at the end as the sign that no
    // worker is left.
    std::weak_ptr<ConfigManager> store_in_use = store;
    LobbyController::Hooks hooks;
    hooks.status = counting;
    hooks.repaint = counting;
    hooks.icon = counting;
    hooks.notice = counting;
    // Built by hand because make_controller() would tie the controller to fixture members through
    // the clock, the hooks and the dispatcher.
    auto controller = std::make_unique<LobbyController>(
        std::move(store), std::move(hooks), LobbyPolicy{}, LobbyTimeouts{},
        [queue](std::function<void()> call) { queue->dispatcher()(std::move(call)); },
        threads_.runner(), [](std::chrono::milliseconds) {});
    lobby_->set_fault("get_lobby", sim::LobbyFault::delayed(300ms));
    lobby_->set_fault("get_messages", sim::LobbyFault::delayed(300ms));
    controller->fetch_lobby_list();
    // Waits until the request has reached the lobby, so that the controller goes away while the
    // answer is still due.
    ASSERT_TRUE(test::wait_for([&] { return count("get_lobby") == 1; }));
    // Taken while the controller exists. The link can be used after it, as a caller's own thread
    // would do.
    std::optional<LobbyController::Link> link = controller->link();
    controller.reset();

    // The worker does hand in its result. It has to be dropped when the queue runs, not by never
    // being queued.
    ASSERT_TRUE(test::wait_for([&] { return queue->pending() >= 1; }));
    queue->drain();
    EXPECT_EQ(*calls, 0);

    // A caller's thread holding the link: no new login for a gone window, but the exit
    // logout still goes out.
    EXPECT_EQ(link->join_lobby(), LoginResult::error);
    EXPECT_EQ(count("login"), 0u);
    link->logout_lobby();
    EXPECT_EQ(fields_of("logout"),
              (Fields{{"action", "logout"}, {"username", test::LOBBY_PLAYER}}));
    // The link may hold the store too, so it is let go before waiting for the store to expire.
    link.reset();
    // The workers end on their own; wait for them so none is still running at exit.
    ASSERT_TRUE(test::wait_for([&] {
        // Queued calls may themselves keep things alive, so they are run while waiting.
        queue->drain();
        return store_in_use.expired();
    }));
    EXPECT_EQ(*calls, 0);
}

TEST_F(LobbyTest, ProtocolHelpersBuildTheRequests) {
    // The action is joined with "?" when the URL has no query yet, and with "&" when it has one.
    EXPECT_EQ(lobby_action_url("https://x.test/api/lobby.php", "get_lobby"),
              "https://x.test/api/lobby.php?action=get_lobby");
    EXPECT_EQ(lobby_action_url("https://x.test/lobby?site=2", "get_messages"),
              "https://x.test/lobby?site=2&action=get_messages");

    // A lobby URL that already has a query keeps it.
    lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, std::string(R"(["Z"])")));
    auto players = read_lobby_players_answer(send_get_lobby(url() + "?site=2", 2000ms));
    EXPECT_EQ(players.kind, LobbyFetchKind::ok);
    EXPECT_EQ(players.players, std::vector<std::string>{"Z"});
    // The query's own field comes first and the action is added after it.
    EXPECT_EQ(fields_of("get_lobby"), (Fields{{"site", "2"}, {"action", "get_lobby"}}));

    auto messages = read_lobby_messages_answer(send_get_messages(url(), 2000ms));
    ASSERT_EQ(messages.kind, LobbyFetchKind::ok);
    EXPECT_EQ(messages.messages.size(), 2u);

    // Message objects with fields missing or of the wrong kind.
    net::HttpResponse response;
    // Filled in by hand, so that the reader is tested without the simulator, which would not send
    // such objects.
    response.status = 200;
    response.body =
        R"([{}, {"timestamp": "soon", "player": 7, "message": null}, 3,
            {"timestamp": 1.9e9, "player": "P", "message": "m"}])";
    auto odd = read_lobby_messages_answer(response);
    ASSERT_EQ(odd.kind, LobbyFetchKind::ok);
    // Four elements come in and three come out: the bare number 3 is not an object and is left
    // out.
    ASSERT_EQ(odd.messages.size(), 3u);
    // A missing timestamp reads as 0, while one of the wrong kind, as in the next entry, reads as
    // no time at all. Name and text fall back to "Unknown" and an empty string in both.
    EXPECT_EQ(odd.messages[0], (LobbyMessage{0, "Unknown", ""}));
    EXPECT_EQ(odd.messages[1], (LobbyMessage{std::nullopt, "Unknown", ""}));
    // A timestamp written as a floating-point number is accepted and converted to whole seconds:
    // 1.9e9 gives 1900000000.
    EXPECT_EQ(odd.messages[2], (LobbyMessage{1900000000, "P", "m"}));

    auto answer =
        read_login_answer(send_lobby_login(url(), test::LOBBY_PLAYER, SECRET_KEY, 2000ms));
    EXPECT_EQ(answer.kind, LoginAnswerKind::accepted);
    EXPECT_EQ(login_result_text(answer.result()), "success");
    // Without a key the field is left out and the simulator answers 403. That is a kind of its
    // own, apart from refused, though the result text is auth_failed.
    auto refused =
        read_login_answer(send_lobby_login(url(), test::LOBBY_PLAYER, std::nullopt, 2000ms));
    EXPECT_EQ(refused.kind, LoginAnswerKind::invalid_credentials);
    EXPECT_EQ(login_result_text(refused.result()), "auth_failed");
    EXPECT_EQ(refused.http_status, 403);
    EXPECT_EQ(refused.message, "Player name and CD key do not match.");
}

// Checks the simulator itself, with a server of its own and a clock moved by hand. Logging in
// keeps a player listed for 180 s, and a resident needs no login.
TEST_F(LobbyTest, SimulatedPresenceLapsesWithoutLogins) {
    // Atomic, because the test changes it while the server's threads may read it through the
    // clock.
    std::atomic<std::int64_t> now{1000};
    sim::LobbyServiceConfig config;
    config.accounts = {{test::LOBBY_PLAYER, SECRET_KEY}, {"Ember", "EMBER-KEY"}};
    config.resident_players = {"Halcyon"};
    config.presence_lifetime = 180s;
    config.clock = [&now] { return now.load(); };
    sim::LobbyService lobby(config);
    httplib::Server server;
    lobby.attach(server);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    ASSERT_TRUE(test::wait_for([&] { return server.is_running(); }));
    const std::string lobby_url = "http://127.0.0.1:" + std::to_string(port) + "/api/lobby.php";
    auto players = [&] {
        return read_lobby_players_answer(send_get_lobby(lobby_url, 2000ms)).players;
    };

    send_lobby_login(lobby_url, test::LOBBY_PLAYER, SECRET_KEY, 2000ms);
    // The clock goes from 1000 to 1100, so Ember's presence starts 100 s after the first player's
    // and both are listed.
    now += 100;
    send_lobby_login(lobby_url, "Ember", "EMBER-KEY", 2000ms);
    EXPECT_EQ(players(), (std::vector<std::string>{"Halcyon", test::LOBBY_PLAYER, "Ember"}));
    now += 100;  // 200 s since Wraith's login, 100 since Ember's
    EXPECT_EQ(players(), (std::vector<std::string>{"Halcyon", "Ember"}));
    // Ember still had 80 s left, so it is the logout that removes the name, not the lapse of time.
    send_lobby_logout(lobby_url, "Ember", 2000ms);
    EXPECT_EQ(players(), std::vector<std::string>{"Halcyon"});

    lobby.release();
    // Makes listen_after_bind() return, without which the join below would not end.
    server.stop();
    thread.join();
}

// The classic window's way: one attempt each, no login without a profile, no logout after a
// failed login or for the placeholder name, no message board; its own words come through the
// login and list callbacks instead of the status.
TEST_F(LobbyTest, ClassicPolicyTriesOnceAndNeedsAProfile) {
    std::vector<std::string> started;
    std::vector<LoginReport> reports;
    std::vector<LobbyListFetch> lists;
    // Makes a new controller under the same policy each time. The callbacks refer to the vectors
    // above, which are declared first and so outlive the controllers.
    auto classic = [&] {
        LobbyPolicy policy;
        policy.login_attempts = 1;
        policy.list_attempts = 1;
        // A profile with this name counts as having no name, as the first missing-data case below
        // shows.
        policy.placeholder_name = "YourPlayerName";
        policy.login_needs_profile = true;
        policy.logout_after_failed_login = false;
        policy.messages_with_list = false;
        LobbyController::Hooks hooks;
        hooks.login_started = [&](const std::string& name) { started.push_back(name); };
        hooks.login_ended = [&](const LoginReport& report, bool) { reports.push_back(report); };
        hooks.list_fetched = [&](LobbyListFetch fetch) { lists.push_back(fetch); };
        return make_controller(true, std::move(hooks), policy);
    };

    auto controller = classic();
    EXPECT_EQ(controller->join_lobby(), LoginResult::success);
    controller->fetch_lobby_list();
    dispatcher_.drain();
    EXPECT_EQ(started, std::vector<std::string>{test::LOBBY_PLAYER});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].answer.kind, LoginAnswerKind::accepted);
    EXPECT_EQ(lists, std::vector<LobbyListFetch>{LobbyListFetch::updated});
    EXPECT_EQ(count("get_messages"), 0u);
    EXPECT_TRUE(recorded_.statuses.empty());
    // The recording icon hook is installed here too, so an empty list means the controller did not
    // call it.
    EXPECT_TRUE(recorded_.icons.empty());

    struct Case {
        const char* name;
        std::optional<sim::LobbyFault> fault;
        LoginAnswerKind kind;
    };
    // Each case gives a fault, which the loop relies on when it reads the optional. The report
    // tells the three failures apart: no answer, another HTTP status, and a refusal.
    const Case failures[] = {
        {"unreachable", sim::LobbyFault::dropped(), LoginAnswerKind::no_answer},
        {"server error", sim::LobbyFault::answer(500, std::string("oops")),
         LoginAnswerKind::other_status},
        {"refused", sim::LobbyFault::answer(200, std::string(R"({"status":"denied"})")),
         LoginAnswerKind::refused},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        lobby_->clear_requests();
        lobby_->set_fault("login", *c.fault);
        // The list fails as well, so the same pass shows that a single attempt is made for it and
        // reported as failed.
        lobby_->set_fault("get_lobby", sim::LobbyFault::answer(500, std::string("oops")));
        reports.clear();
        lists.clear();
        // Two of the cases end in error and the refusal in auth_failed, so only success is ruled
        // out. The exact kind is checked in the report.
        EXPECT_NE(controller->join_lobby(), LoginResult::success);
        controller->fetch_lobby_list();
        dispatcher_.drain();
        EXPECT_EQ(count("login"), 1u);
        EXPECT_EQ(count("get_lobby"), 1u);
        EXPECT_EQ(count("logout"), 0u);
        EXPECT_TRUE(sleeper_.pauses.empty());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].answer.kind, c.kind);
        EXPECT_EQ(lists, std::vector<LobbyListFetch>{LobbyListFetch::failed});
    }
    // With the lobby working normally again, only the missing data can keep the login from being
    // sent.
    lobby_->clear_faults();

    // Without a usable name or a CD key nothing is sent, and the logout stays home too.
    struct Missing {
        const char* name;
        std::function<void()> arrange;
        LoginReport::Stop stop;
    };
    // The order matters, as the cases change the same files. The first writes a placeholder
    // profile, the second removes it, and the third puts a proper name back so that the key is all
    // that is missing.
    const Missing missing[] = {
        {"placeholder name", [&] { set_profile_name("YourPlayerName"); },
         LoginReport::Stop::no_name},
        {"no profile", [&] { remove_profile(); }, LoginReport::Stop::no_name},
        {"no CD key",
         [&] {
             set_profile_name(test::LOBBY_PLAYER);
             remove_cd_key();
         },
         LoginReport::Stop::no_cd_key},
    };
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.name);
        m.arrange();
        lobby_->clear_requests();
        reports.clear();
        started.clear();
        // Made after arrange(), so it starts from the changed files.
        auto fresh = classic();
        EXPECT_EQ(fresh->join_lobby(), LoginResult::error);
        // Skipped in the key case: the profile has a proper name there, so a logout would have
        // someone to name.
        if (m.stop == LoginReport::Stop::no_name) fresh->logout_lobby();
        dispatcher_.drain();
        EXPECT_TRUE(lobby_->requests().empty());
        // The start callback belongs to a login that is really sent. One stopped beforehand gives
        // only the end report, with the reason.
        EXPECT_TRUE(started.empty());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].stopped, m.stop);
    }
}

// The start-up of either window: the login on a worker, its result on the owner's thread, then
// the list; without a worker the result is still told.
TEST_F(LobbyTest, StartUpLogsInThenFetchesTheList) {
    auto controller = make_controller(false);
    std::vector<LoginResult> results;
    // A value the list size cannot have here, so a callback that never ran is not mistaken for an
    // empty list.
    std::size_t players_when_told = 99;
    controller->start_up(true, [&](LoginResult result) {
        results.push_back(result);
        players_when_told = controller->lobby_players().size();
    });
    ASSERT_TRUE(test::wait_for([&] {
        dispatcher_.drain();
        return !controller->lobby_players().empty();
    }));
    EXPECT_EQ(results, std::vector<LoginResult>{LoginResult::success});
    // The result is told before the list is in, so the callback must not count on the players
    // being known.
    EXPECT_EQ(players_when_told, 0u);
    EXPECT_EQ(count("login"), 1u);

    LobbyController no_worker(std::make_shared<ConfigManager>(), LobbyController::Hooks{},
                              LobbyPolicy{}, LobbyTimeouts{}, dispatcher_.dispatcher(), nullptr);
    // Emptied so that the check below sees only the controller without a worker.
    results.clear();
    no_worker.log_in(true, [&](LoginResult result) { results.push_back(result); });
    dispatcher_.drain();
    // No login can run, yet the callback still comes, through the dispatcher and with an error, so
    // a caller waiting for it is not left hanging.
    EXPECT_EQ(results, std::vector<LoginResult>{LoginResult::error});
    // Still the one login from the start-up above, so the second controller sent nothing.
    EXPECT_EQ(count("login"), 1u);
}

}  // namespace
}  // namespace tarnwick
