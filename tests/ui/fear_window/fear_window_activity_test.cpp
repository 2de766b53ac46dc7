// The themed window's lobby presence against the simulated lobby (background after the login,
// heartbeat, join/leave notices, posting) and its friends and favourites after searches.
#include <gtest/gtest.h>
#include <httplib.h>
#include <wx/dcmemory.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lobby_service.h"
#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/lobby/lobby_controller.h"
#include "services/settings/config_manager.h"
#include "test_support.h"
#include "ui_pump.h"
#include "window_access.h"

namespace tarnwick::ui {
namespace {

using test::LOBBY_CD_KEY;
using test::LOBBY_PLAYER;
using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives a FearMultiplayerWindow against a simulated lobby on a loopback port and checks its
// background, heartbeat, notices, message boxes, posts and friends. The HTTP server answers on its
// own thread while the test thread pumps UI events until a condition holds. Dialogs are swapped
// for recorders that fill `boxes`, `notices` and `offered`, and text prompts return `answer`. A
// lobby test stores a CD key before open_window, because the start-up login uses it. Tests that
// need this login to succeed then wait for the heartbeat to reach HEARTBEAT_PERIOD_MS.
struct Box {
    std::string message, caption;
    long style;
};

// A window whose lobby is the simulator's and whose other web addresses are a closed port.
class FearWindowActivityTest : public ::testing::Test {
  protected:
    // The port has to be bound before the configuration is written, because the lobby address in
    // it contains the port number. A fatal failure here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        test::write_text(public_.data_folder() / "Profiles" / "Profile000.gdb",
                         test::profile_bytes(LOBBY_PLAYER));

        sim::LobbyServiceConfig config;
        config.accounts = {
            {LOBBY_PLAYER, LOBBY_CD_KEY}, {"Ember", "EMBER-KEY"}, {"Ghost", "GHOST-KEY"}};
        // Halcyon is in the lobby without logging in, so a list fetched before the player's own
        // login is not empty.
        config.resident_players = {"Halcyon"};
        lobby_ = std::make_unique<sim::LobbyService>(config);
        lobby_->attach(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // No window or client may call the lobby before the listening thread is up.
        ASSERT_TRUE(test::wait_for([this] { return server_.is_running(); }));
        test::write_loopback_config(
            public_.data_folder(),
            {{"lobby_url", "http://127.0.0.1:" + std::to_string(port_) + "/api/lobby.php"}});
    }

    // The window goes first, since its recorders capture this fixture. Destroy only schedules the
    // deletion of a top-level window, so events are run once more to let it happen.
    void TearDown() override {
        if (window) {
            window->Destroy();
            wxTheApp->Yield(true);
        }
        lobby_->release();
        // Stopping makes listen_after_bind return. Joining before this would wait forever.
        server_.stop();
        // The thread was never started if binding the port failed in SetUp.
        if (thread_.joinable()) thread_.join();
    }

    // Writes the key below the folder that WINEPREFIX points to. Calling it again while a window
    // is open changes the key that the next heartbeat logs in with.
    void set_cd_key(const std::string& key) { test::give_cd_key(wine_.path(), key); }

    // Opens the window with dialogs and notices recorded, and lets the start-up calls run.
    void open_window() {
        window = new FearMultiplayerWindow();
        // Each replace_dialogs call names one hook, and the tests rely on hooks set by earlier
        // calls staying in place. They are installed before Show, so nothing blocks on a real
        // dialog once the window is up.
        Themed::replace_dialogs(window, {.show_notification = [this](const std::string& title,
                                                                     const std::string& text) {
                                    notices.emplace_back(title, text);
                                }});
        Themed::replace_dialogs(
            window, {.show_message = [this](const std::string& m, const std::string& c, long s) {
                boxes.push_back({m, c, s});
            }});
        Themed::replace_dialogs(window, {.ask_text = [this](const std::string&, const std::string&,
                                                            const std::string& value) {
                                    // The prompt's starting text is recorded before the reply is
                                    // given, so `offered` gains an entry even when the prompt is
                                    // cancelled.
                                    offered.push_back(value);
                                    return answer;
                                }});
        window->Show();
        // The start-up search must end and the automatic refresh must stop, or a later search
        // could replace the lists that the tests deliver by hand.
        ASSERT_TRUE(pump_until([&] { return !Themed::browser(window).search_running(); }));
        Themed::stop_auto_refresh(window);
    }

    // Another player's client logging in or out.
    void send(const std::string& action, const std::string& name, const std::string& key) {
        // Goes straight to the simulator, so the window learns of the change only with its next
        // list. The assertion checks that an answer came, not that the lobby accepted the request.
        httplib::Client client("127.0.0.1", port_);
        httplib::Params params{{"action", action}, {"username", name}, {"cdkey", key}};
        auto res = client.Post("/api/lobby.php", params);
        ASSERT_TRUE(res);
    }

    // Looks in the window's last fetched list, not in the simulator, and compares names with exact
    // case.
    bool lobby_has(const std::string& name) const {
        const auto& players = Themed::lobby(window)->lobby_players();
        return std::find(players.begin(), players.end(), name) != players.end();
    }

    test::TempPublicFolder public_;
    test::TempFolder wine_;
    // Built from wine_, so it must stay declared after it: members are initialised in order of
    // declaration and destroyed in reverse.
    test::ScopedEnv wineprefix_{"WINEPREFIX", wine_.path().string()};
    httplib::Server server_;
    std::unique_ptr<sim::LobbyService> lobby_;
    std::thread thread_;
    int port_ = 0;

    // wxWidgets deletes the window after Destroy, so this stays a plain pointer and must not be
    // given to an owning one.
    FearMultiplayerWindow* window = nullptr;
    std::vector<std::pair<std::string, std::string>> notices;
    std::vector<Box> boxes;
    // No value stands for a cancelled prompt, which is also what a test gets if it sets nothing.
    std::optional<std::string> answer;
    // What each text dialog started with.
    std::vector<std::string> offered;
};

TEST_F(FearWindowActivityTest, RefusedKeyTurnsRedUntilAHeartbeatLogsInAgain) {
    set_cd_key("WRONG-KEY");
    open_window();
    ASSERT_TRUE(pump_until([&] { return Themed::background(window) == "red"; }));
    // A missing period counts as 0 and fails the comparison instead of throwing.
    EXPECT_EQ(Themed::heartbeat_period(window).value_or(0), HEARTBEAT_RETRY_PERIOD_MS);

    // An unreachable lobby leaves the background as it is.
    Themed::show_credentials(window, "error");
    EXPECT_EQ(Themed::background(window), "red");

    set_cd_key(LOBBY_CD_KEY);
    // The start-up login has already been counted, so the check below compares against this number
    // and not against 1.
    std::size_t logins = lobby_->requests("login").size();
    Themed::heartbeat(window);
    // The flag is set before heartbeat returns. No events are pumped before the next tick, so that
    // tick surely meets a running login.
    EXPECT_TRUE(Themed::heartbeat_login_running(window));
    // A tick while that login runs skips its turn.
    Themed::heartbeat(window);
    ASSERT_TRUE(pump_until([&] { return !Themed::heartbeat_login_running(window); }));
    EXPECT_EQ(lobby_->requests("login").size(), logins + 1);
    EXPECT_EQ(Themed::background(window), "normal");
    // Only the start-up login's success slows the heartbeat.
    EXPECT_EQ(Themed::heartbeat_period(window).value_or(0), HEARTBEAT_RETRY_PERIOD_MS);
}

TEST_F(FearWindowActivityTest, AcceptedStartUpLoginSlowsTheHeartbeat) {
    set_cd_key(LOBBY_CD_KEY);
    open_window();
    ASSERT_TRUE(pump_until(
        [&] { return Themed::heartbeat_period(window).value_or(0) == HEARTBEAT_PERIOD_MS; }));
    EXPECT_EQ(Themed::background(window), "normal");
    // The login results are fed in directly, so this checks the mapping from result to background
    // without another request.
    Themed::show_credentials(window, "auth_failed");
    EXPECT_EQ(Themed::background(window), "red");
    Themed::show_credentials(window, "success");
    EXPECT_EQ(Themed::background(window), "normal");
}

TEST_F(FearWindowActivityTest, LobbyArrivalsAndDeparturesGiveOneNoticeEach) {
    set_cd_key(LOBBY_CD_KEY);
    // Ghost is in the lobby before the window opens, so he belongs to the first list and can later
    // be seen leaving.
    send("login", "Ghost", "GHOST-KEY");
    open_window();
    // The start-up login succeeds: the heartbeat slows and the list (with us) is loaded.
    ASSERT_TRUE(pump_until([&] {
        return Themed::heartbeat_period(window).value_or(0) == HEARTBEAT_PERIOD_MS &&
               lobby_has(LOBBY_PLAYER) && lobby_has("Ghost");
    }));
    EXPECT_EQ(Themed::background(window), "normal");
    // Let the fetches queued after the login settle before counting.
    pump_until([] { return false; }, 500ms);
    notices.clear();

    send("login", "Ember", "EMBER-KEY");
    send("logout", "Ghost", "");
    // Fetching after both changes puts them into one answer: Ember is new and Ghost is gone. The
    // joining notice is expected first.
    Themed::fetch_lobby_list(window);
    ASSERT_TRUE(pump_until([&] { return lobby_has("Ember") && !lobby_has("Ghost"); }));
    // The extra time would let a duplicate notice show up before the exact comparison.
    pump_until([] { return false; }, 300ms);
    EXPECT_EQ(notices, (std::vector<std::pair<std::string, std::string>>{
                           {"Lobby Activity", "Ember joined the Lobby"},
                           {"Lobby Activity", "Ghost left the Lobby"}}));

    // Settings off: nothing.
    Themed::browser(window).config()->set("Notifications", "notify_lobby_join", false);
    // The switches are changed while the window is open, so they have to be read when a notice is
    // due and not only at start-up.
    Themed::browser(window).config()->set("Notifications", "notify_lobby_leave", false);
    notices.clear();
    Themed::lobby_notice(window, "join", "Someone");
    Themed::lobby_notice(window, "leave", "Someone");
    EXPECT_TRUE(notices.empty());
}

// The list loaded after the start-up login holds the player: that is no arrival to announce.
TEST_F(FearWindowActivityTest, OwnArrivalAfterTheStartUpLoginIsNoNews) {
    set_cd_key(LOBBY_CD_KEY);
    // The first list (the resident only) arrives while the login is still on its way.
    sim::LobbyFault slow_login = sim::LobbyFault::delayed(500ms);
    // Only one login is delayed. The first list then arrives without the player and the next one
    // with him, which is the change that must stay silent.
    slow_login.times = 1;
    lobby_->set_fault("login", slow_login);
    open_window();
    ASSERT_TRUE(pump_until([&] { return lobby_has("Halcyon"); }));
    // Confirms that the delay produced the intended order; otherwise the silence checked below
    // would prove nothing.
    ASSERT_FALSE(lobby_has(LOBBY_PLAYER));
    ASSERT_TRUE(pump_until([&] { return lobby_has(LOBBY_PLAYER); }));
    pump_until([] { return false; }, 300ms);
    EXPECT_TRUE(notices.empty());
    EXPECT_NE(Themed::status(window), std::string(LOBBY_PLAYER) + " has joined the Lobby");
}

// A lobby answer that adds 2,000 names: one status line and one notice, not 2,000 of each.
TEST_F(FearWindowActivityTest, ThousandsOfArrivalsGiveOneNotice) {
    set_cd_key(LOBBY_CD_KEY);
    open_window();
    ASSERT_TRUE(pump_until([&] {
        return Themed::heartbeat_period(window).value_or(0) == HEARTBEAT_PERIOD_MS &&
               lobby_has(LOBBY_PLAYER);
    }));
    pump_until([] { return false; }, 300ms);
    notices.clear();

    // Both names already in the window's list are repeated, so exactly Player0 to Player1999 are
    // new: 2 + 2000 = 2002 names in the list.
    std::string names = std::string("[\"Halcyon\",\"") + LOBBY_PLAYER + "\"";
    for (int i = 0; i < 2000; ++i) names += ",\"Player" + std::to_string(i) + "\"";
    names += "]";
    lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, names));
    Themed::fetch_lobby_list(window);
    ASSERT_TRUE(pump_until([&] { return Themed::lobby(window)->lobby_players().size() == 2002; }));
    EXPECT_EQ(notices, (std::vector<std::pair<std::string, std::string>>{
                           {"Lobby Activity", "2000 players joined the Lobby"}}));
    EXPECT_EQ(Themed::status(window), "2000 players have joined the Lobby");

    // The lobby tab shows the count and paints only the names that fit.
    Themed::open_tab(window, "Lobby");
    wxBitmap bitmap(800, 600, 24);
    {
        // The inner block ends the DC's hold on the bitmap. Nothing is compared here; painting the
        // long list just has to complete.
        wxMemoryDC dc(bitmap);
        Themed::paint(window, dc);
    }

    // And they all leave again: one notice.
    notices.clear();
    // The list shrinks from 2002 names to 2. The count of 2000 departures holds only while
    // LOBBY_PLAYER is the "Wraith" written here.
    lobby_->set_fault("get_lobby", sim::LobbyFault::answer(200, R"(["Halcyon","Wraith"])"));
    Themed::fetch_lobby_list(window);
    ASSERT_TRUE(pump_until([&] { return Themed::lobby(window)->lobby_players().size() == 2; }));
    EXPECT_EQ(notices, (std::vector<std::pair<std::string, std::string>>{
                           {"Lobby Activity", "2000 players left the Lobby"}}));
}

// "[Refresh]" clicked again while its login still runs starts no second login.
TEST_F(FearWindowActivityTest, LobbyRefreshRunsOneLoginAtATime) {
    set_cd_key(LOBBY_CD_KEY);
    open_window();
    ASSERT_TRUE(pump_until(
        [&] { return Themed::heartbeat_period(window).value_or(0) == HEARTBEAT_PERIOD_MS; }));
    DetailsPanelController& panel = *Themed::details(window);
    panel.active_tab = "Lobby";
    wxBitmap bitmap(800, 600, 24);
    {
        wxMemoryDC dc(bitmap);
        Themed::paint(window, dc);  // places the lobby tab's text buttons
    }
    // The rectangle is filled in by painting, so without the paint above there would be nothing to
    // click.
    ASSERT_TRUE(panel.lobby_refresh_rect);
    const wxPoint refresh(panel.lobby_refresh_rect->x + 2, panel.lobby_refresh_rect->y + 2);

    const std::size_t logins = lobby_->requests("login").size();
    // The delay keeps the first login under way during the second click, which follows without any
    // events pumped in between.
    lobby_->set_fault("login", sim::LobbyFault::delayed(400ms));
    EXPECT_TRUE(panel.handle_click(refresh));
    EXPECT_TRUE(panel.lobby_refresh_running());
    EXPECT_TRUE(panel.handle_click(refresh));  // consumed, but no second login
    ASSERT_TRUE(pump_until([&] { return !panel.lobby_refresh_running(); }));
    EXPECT_EQ(lobby_->requests("login").size(), logins + 1);
    EXPECT_EQ(Themed::status(window), "Lobby connection successful.");

    // Once it has ended, the next click logs in again.
    lobby_->clear_faults();
    EXPECT_TRUE(panel.handle_click(refresh));
    ASSERT_TRUE(pump_until([&] { return !panel.lobby_refresh_running(); }));
    // Three clicks give two logins: one for the overlapping pair and one for the click after it
    // ended.
    EXPECT_EQ(lobby_->requests("login").size(), logins + 2);
}

TEST_F(FearWindowActivityTest, PostingChecksLengthAndShowsRefusals) {
    set_cd_key(LOBBY_CD_KEY);
    open_window();
    ASSERT_TRUE(pump_until(
        [&] { return Themed::heartbeat_period(window).value_or(0) == HEARTBEAT_PERIOD_MS; }));

    // One character over the limit of 120. The refusal comes before anything is sent, so the box
    // is there without pumping.
    answer = std::string(121, 'x');
    Themed::post_message(window);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Message is too long. Limit is 120 characters.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_TRUE(boxes[0].style & wxICON_ERROR);

    // Blank text and a cancelled prompt both end quietly, with no box and no request.
    answer = "   ";
    Themed::post_message(window);
    answer = std::nullopt;
    Themed::post_message(window);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(lobby_->requests("post_message").empty());

    // 123 characters as typed, but 120 once the outer spaces are trimmed. The limit applies to the
    // trimmed text, which is also what the lobby receives.
    answer = "  " + std::string(120, 'y') + " ";
    Themed::post_message(window);
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(pump_until([&] { return lobby_->requests("post_message").size() == 1; }));
    EXPECT_EQ(lobby_->requests("post_message")[0].field("message"), std::string(120, 'y'));
    // The simulator sees the request before the window handles the reply. The local waiting time
    // starts from last_post_time, so the next post must not be tried earlier.
    ASSERT_TRUE(pump_until([&] { return Themed::lobby(window)->last_post_time() > 0; }));

    answer = "again";
    Themed::post_message(window);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "Rate Limit or Error");
    // Only the start is compared, as the rest of the text is not fixed here.
    EXPECT_EQ(boxes[1].message.rfind("Please wait ", 0), 0u) << boxes[1].message;
    EXPECT_TRUE(boxes[1].style & wxICON_WARNING);

    // The field starts with what was typed until the lobby took it; cancelling keeps it too.
    answer = std::nullopt;
    Themed::post_message(window);
    Themed::post_message(window);
    // Seven prompts: empty at first, the 121 characters after their refusal, the blanks twice
    // (once after the cancel), empty after the accepted post, then "again" twice because it was
    // refused and then cancelled.
    EXPECT_EQ(offered, (std::vector<std::string>{"", std::string(121, 'x'), "   ", "   ", "",
                                                 "again", "again"}));
}

TEST_F(FearWindowActivityTest, PostTheLobbyRefusesIsOfferedAgain) {
    set_cd_key(LOBBY_CD_KEY);
    open_window();
    ASSERT_TRUE(pump_until(
        [&] { return Themed::heartbeat_period(window).value_or(0) == HEARTBEAT_PERIOD_MS; }));
    // The player posted a moment ago from elsewhere: the lobby's own limit refuses this one.
    {
        // This post bypasses the window, whose own last_post_time stays 0. Its local check
        // therefore lets the next post through, and the refusal has to come from the lobby.
        httplib::Client client("127.0.0.1", port_);
        ASSERT_TRUE(client.Post("/api/lobby.php", httplib::Params{{"action", "post_message"},
                                                                  {"username", LOBBY_PLAYER},
                                                                  {"cdkey", LOBBY_CD_KEY},
                                                                  {"message", "first"}}));
    }
    answer = "see you on Docks";
    Themed::post_message(window);
    ASSERT_TRUE(pump_until([&] { return !Themed::lobby(window)->post_in_progress(); }));
    EXPECT_EQ(Themed::status(window).rfind("Failed: ", 0), 0u) << Themed::status(window);
    // A refused post must not start the local waiting time.
    EXPECT_EQ(Themed::lobby(window)->last_post_time(), 0);

    answer = std::nullopt;
    Themed::post_message(window);
    EXPECT_EQ(offered.back(), "see you on Docks");
}

// Builds a search result whose player count follows from the names: {"alpha", "x"} gives
// numplayers 2. The port is the same for all, so servers in one list must differ by address.
ServerRecord server(const std::string& ip, const std::string& name,
                    std::vector<std::string> players) {
    ServerRecord r;
    r.set("hostname", name);
    r.set("ip", ip);
    r.set("port", 27888);
    r.set("numplayers", static_cast<int>(players.size()));
    PlayerList list;
    for (auto& p : players) list.push_back({{"player", p}, {"score", "0"}});
    r.set_players(std::move(list));
    return r;
}

// deliver_list hands over search results directly, and each list is compared with the one before
// it. The order of the deliveries therefore decides which notices appear.
TEST_F(FearWindowActivityTest, FriendsAndFavouritesAfterSearches) {
    lobby_->set_fault("", sim::LobbyFault::answer(500, "down"));
    open_window();

    // Adding by name: refusals leave the list alone; a good name is stored at once.
    answer = "two words";
    Themed::add_friend_by_name(window);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Invalid Name");
    EXPECT_EQ(boxes[0].message,
              "Invalid name format.\nAllowed: A-Z, 0-9, - _ = [ ] { } ( ) # . : ~ ! $ | +\n"
              "Length: 1-16 characters.");
    // The spaces are trimmed before the name is checked and stored. Zed is added first, yet the
    // list shows Alpha first because it is kept sorted.
    answer = " Zed ";
    Themed::add_friend_by_name(window);
    answer = "Alpha";
    Themed::add_friend_by_name(window);
    EXPECT_EQ(Themed::browser(window).friends().names(),
              (std::vector<std::string>{"Alpha", "Zed"}));
    // A fresh ConfigManager does not share the window's settings object, so this shows that the
    // names were really saved.
    ConfigManager reread;
    EXPECT_EQ(reread.get("Friends", "friend_names"), "Alpha,Zed");

    // The favourite is matched by address and port, here the server named Fav. Its player p1 gives
    // no notice with the first list, as there is no earlier one to compare with.
    Themed::browser(window).config()->add_favorite_server("10.0.0.2", 27888);
    Themed::browser(window).deliver_list(
        {server("10.0.0.1", "One", {"alpha", "x"}), server("10.0.0.2", "Fav", {"p1"})});
    // Already playing at the first search after the start: told as playing, not as arriving.
    EXPECT_EQ(
        notices,
        (std::vector<std::pair<std::string, std::string>>{{"Friends Online", "alpha on One"}}));
    EXPECT_EQ(Themed::status(window), "Friend alpha joined One");

    // The selected server's player who is already a friend (in another spelling) is refused.
    Themed::select_row(window, 0);
    // Row order depends on the list's sorting, so the lines below check which row holds One before
    // adding the player.
    Themed::pick_player(window, 0);
    if (Themed::browser(window).rows()[0].get_text("hostname") != "One")
        Themed::select_row(window, 1);
    Themed::add_picked_player(window);
    EXPECT_EQ(boxes.back().message, "alpha is already in your friends list.");
    EXPECT_EQ(boxes.back().caption, "Info");
    Themed::pick_player(window, 1);
    Themed::add_picked_player(window);
    // The order ignores case: by plain character codes "Zed" would come before "x".
    EXPECT_EQ(Themed::browser(window).friends().names(),
              (std::vector<std::string>{"Alpha", "x", "Zed"}));
    EXPECT_EQ(Themed::picked_player(window), -1);

    notices.clear();
    Themed::browser(window).deliver_list(
        {server("10.0.0.1", "One", {"x"}), server("10.0.0.2", "Fav", {"p2"})});
    // x was on One in the previous list too, but was not a friend then. Friends are compared with
    // friends, so x counts as joined now, while alpha counts as having left.
    EXPECT_EQ(notices, (std::vector<std::pair<std::string, std::string>>{
                           {"Friend Joined", "x has joined: One"},
                           {"Friend Left", "alpha has left: One"},
                           {"Favorite Server Activity", "p2 joined Fav"},
                           {"Favorite Server Activity", "p1 left Fav"}}));
    // The status line keeps only the last of the four events.
    EXPECT_EQ(Themed::status(window), "Player p1 left favorite: Fav");

    // A reported name with a comma is refused rather than stored as two friends.
    Themed::browser(window).deliver_list(
        {server("10.0.0.1", "One", {"Smith, J"}), server("10.0.0.2", "Fav", {"p2"})});
    // No row is selected again: One stays selected when a new list arrives, so index 0 is its only
    // player.
    Themed::pick_player(window, 0);
    Themed::add_picked_player(window);
    EXPECT_EQ(boxes.back().caption, "Invalid Name");
    EXPECT_EQ(Themed::browser(window).friends().names(),
              (std::vector<std::string>{"Alpha", "x", "Zed"}));

    // Index 0 of the sorted list is Alpha. Removing it also clears the pick, so a repeated removal
    // cannot hit the friend that moves up.
    Themed::pick_friend(window, 0);
    Themed::remove_picked_friend(window);
    EXPECT_EQ(Themed::browser(window).friends().names(), (std::vector<std::string>{"x", "Zed"}));
    EXPECT_EQ(Themed::picked_friend(window), -1);
    EXPECT_EQ(ConfigManager().get("Friends", "friend_names"), "x,Zed");
}

}  // namespace
}  // namespace tarnwick::ui
