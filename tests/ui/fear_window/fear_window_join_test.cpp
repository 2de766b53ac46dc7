// Joining from the themed window against a stand-in game that records its arguments and working
// folder, then runs until told to quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "server_records.h"
#include "services/game/game_installation.h"
#include "services/settings/config_manager.h"
#include "test_support.h"
#include "ui_pump.h"
#include "window_fixtures.h"

namespace tarnwick::ui {
namespace {

using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ServerRecord server(const std::string& name, const std::string& ip, const std::string& password) {
    return test::server_record(name, 1).password(password).ip(ip);
}

class FearWindowJoinTest : public test::ThemedWindowTest {
  protected:
    void SetUp() override {
        open_window();
        game_dir = game_folder.path() / "FEAR Combat (SEC2)";
        game = game_dir / "FEARMP.exe";
        test::write_stand_in_game(game, {.folder = true, .lines = true, .wait = true});
        Themed::browser(window).config()->set("Game", "game_path", game.string());
        Themed::browser(window).deliver_list(listed());
    }

    // The list the tests start with.
    static std::vector<ServerRecord> listed() {
        return {server("Open", "10.0.0.1", "0"), server("Locked", "10.0.0.2", "1"),
                server("Friendly", "10.0.0.3", "0")};
    }
    void TearDown() override {
        if (auto* process = Themed::game_process(window)) process->terminate();
        close_window();
    }

    // What the stand-in saw: its working folder, then one "[arg]" line per argument.
    std::string expected_record(const std::vector<std::string>& args) {
        std::string out = fs::canonical(game_dir).string() + "\n";
        for (const auto& a : args) out += "[" + a + "]\n";
        return out;
    }

    test::TempFolder game_folder;
    fs::path game_dir, game;
};

TEST_F(FearWindowJoinTest, JoinsTheSelectedServerAndWatchesTheGame) {
    EXPECT_FALSE(Themed::game_running(window));
    Themed::select_row(window, 0);
    Themed::join(window);
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.1:27888"}));
    EXPECT_TRUE(password_prompts.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Themed::game_running(window));
    ASSERT_NE(Themed::game_process(window), nullptr);

    test::write_text(game_dir / "quit", "");
    EXPECT_TRUE(test::wait_for([&] { return !Themed::game_running(window); }));
    EXPECT_EQ(Themed::game_process(window), nullptr);  // dropped once ended
    EXPECT_FALSE(Themed::game_running(window));
}

// Enter and the keypad's Enter join the selected server and say so; F5 finds servers. With the
// filter bar open Enter only closes it.
TEST_F(FearWindowJoinTest, EnterJoinsAndF5FindsServers) {
    const auto key = [&](int code) {
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = code;
        Themed::send(window, down);
    };
    Themed::select_row(window, 0);
    Themed::open_filter(window);
    key(WXK_RETURN);
    EXPECT_FALSE(Themed::game_running(window));
    Themed::close_filter(window);
    for (const int enter : {WXK_RETURN, WXK_NUMPAD_ENTER}) {
        SCOPED_TRACE(enter);
        key(enter);
        EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.1:27888"}));
        EXPECT_EQ(Themed::status(window), "Starting the game for Open...");
        ASSERT_NE(Themed::game_process(window), nullptr);
        Themed::game_process(window)->terminate();
        ASSERT_TRUE(test::wait_for([&] { return !Themed::game_running(window); }));
        fs::remove(game_dir / "record");
    }
    EXPECT_FALSE(Themed::browser(window).search_running());
    key(WXK_F5);
    EXPECT_TRUE(Themed::browser(window).search_running());
}

// A game that quits as soon as it starts is told on the status line.
TEST_F(FearWindowJoinTest, GameThatEndsAtOnceIsTold) {
    test::write_stand_in_game(game, {.folder = true, .lines = true});
    Themed::select_row(window, 2);
    Themed::join(window);
    EXPECT_EQ(Themed::status(window), "Starting the game for Friendly...");
    EXPECT_TRUE(pump_until(
        [&] { return Themed::status(window) == "The game for Friendly ended at once."; }));
}

// A game that ends soon after another join began is not told over that join's status.
TEST_F(FearWindowJoinTest, EarlierGamesEndIsNotToldOverALaterJoin) {
    Themed::select_row(window, 0);
    Themed::join(window);
    ASSERT_TRUE(Themed::game_running(window));
    Themed::join_recent(window, {"127.0.0.1", 9, "Gone", 1});
    ASSERT_TRUE(pump_until(
        [&] { return Themed::status(window) == "Server 127.0.0.1:9 did not respond."; }, 8s));
    test::write_text(game_dir / "quit", "");
    ASSERT_TRUE(pump_until([&] { return !Themed::game_running(window); }));
    pump_for(600ms);
    EXPECT_EQ(Themed::status(window), "Server 127.0.0.1:9 did not respond.");
    fs::remove(game_dir / "quit");
}

// wxWidgets reports a quick second press as a double click only: on "Join Server" it starts no
// second game, on a row it joins that row's server.
TEST_F(FearWindowJoinTest, DoubleClickStartsOneGame) {
    const auto press = [&](wxEventType type, wxPoint at) {
        wxMouseEvent event(type);
        event.SetPosition(at);
        type == wxEVT_LEFT_DOWN ? Themed::send(window, event) : Themed::send(window, event);
    };
    const auto join = std::find_if(Themed::buttons(window).begin(), Themed::buttons(window).end(),
                                   [](const fear::Button& b) { return b.key == "join"; });
    ASSERT_NE(join, Themed::buttons(window).end());
    const wxPoint button(join->rect.x + join->rect.width / 2, join->rect.y + join->rect.height / 2);
    Themed::select_row(window, 0);
    press(wxEVT_LEFT_DOWN, button);
    ASSERT_NE(Themed::game_process(window), nullptr);
    const unsigned long first = Themed::game_process(window)->pid();
    press(wxEVT_LEFT_DCLICK, button);
    ASSERT_NE(Themed::game_process(window), nullptr);
    EXPECT_EQ(Themed::game_process(window)->pid(), first);
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.1:27888"}));
    test::write_text(game_dir / "quit", "");
    ASSERT_TRUE(test::wait_for([&] { return !Themed::game_running(window); }));
    fs::remove(game_dir / "quit");
    fs::remove(game_dir / "record");

    // The second row ("Locked") asks for its password; the first press selects it.
    password_answer = "secret";
    const wxPoint row(400, fear::FIRST_ROW_Y + fear::ROW_HEIGHT + fear::ROW_HEIGHT / 2);
    press(wxEVT_LEFT_DOWN, row);
    EXPECT_EQ(Themed::selected_row(window), 1);
    EXPECT_FALSE(Themed::game_running(window));
    press(wxEVT_LEFT_DCLICK, row);
    EXPECT_EQ(test::read_game_record(game_dir),
              expected_record({"+join", "10.0.0.2:27888", "+password", "secret"}));
}

// The player picks a row and sorts: the highlight, the details and Join stay with that server
// wherever the sort puts it.
TEST_F(FearWindowJoinTest, SortedListJoinsTheServerPicked) {
    const auto press = [&](wxPoint at) {
        wxMouseEvent event(wxEVT_LEFT_DOWN);
        event.SetPosition(at);
        Themed::send(window, event);
    };
    press({400, fear::FIRST_ROW_Y + 2 * fear::ROW_HEIGHT + fear::ROW_HEIGHT / 2});  // Friendly
    ASSERT_EQ(Themed::selected_row(window), 2);
    press({120, 115});  // Server Name, ascending: Friendly, Locked, Open
    ASSERT_EQ(Themed::browser(window).rows()[0].get_text("hostname"), "Friendly");
    EXPECT_EQ(Themed::selected_row(window), 0);
    Themed::join(window);
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.3:27888"}));
}

TEST_F(FearWindowJoinTest, PasswordServerAsksAndPassesThePassword) {
    Themed::select_row(window, 1);
    password_answer = "secret";
    Themed::join(window);
    EXPECT_EQ(password_prompts,
              (std::vector<std::string>{"Password Required: Enter Server Password"}));
    EXPECT_EQ(test::read_game_record(game_dir),
              expected_record({"+join", "10.0.0.2:27888", "+password", "secret"}));
}

// A join link names only the address: a locked server asks for its password as a join from the
// list does.
TEST_F(FearWindowJoinTest, AJoinLinkToALockedServerAsksForItsPassword) {
    password_answer = "secret";
    Themed::join_from_link(window, {"10.0.0.2", 27888});
    EXPECT_EQ(test::read_game_record(game_dir),
              expected_record({"+join", "10.0.0.2:27888", "+password", "secret"}));
    EXPECT_EQ(password_prompts.size(), 1u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FearWindowJoinTest, PasswordWithShellCharactersStartsNoShell) {
    Themed::select_row(window, 1);
    const std::string password = "a'b & touch pwned | c";
    password_answer = password;
    Themed::join(window);
    // The game gets the exact join line; read by the Windows rules, as the game reads it.
    std::optional<std::wstring> line =
        build_join_command_line(game.string(), "10.0.0.2", 27888, password);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find(platform::widen(password)), std::wstring::npos);
    std::vector<std::string> args;
    auto split = platform::split_windows_command_line(*line);
    for (std::size_t i = 1; i < split.size(); ++i) args.push_back(platform::narrow(split[i]));
    EXPECT_EQ(test::read_game_record(game_dir), expected_record(args));
    // Nothing ran the "touch": no shell was involved.
    EXPECT_FALSE(fs::exists(game_dir / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(FearWindowJoinTest, PasswordWithADoubleQuoteIsRefusedWithAMessage) {
    Themed::select_row(window, 1);
    password_answer = "se\"cret";
    Themed::join(window);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: " + std::string(JOIN_PASSWORD_QUOTE_TEXT));
    EXPECT_EQ(Themed::game_process(window), nullptr);
    EXPECT_FALSE(fs::exists(game_dir / "record"));
}

TEST_F(FearWindowJoinTest, EmptyOrCancelledPasswordStartsNothing) {
    Themed::select_row(window, 1);
    for (std::optional<std::string> answer :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        password_answer = answer;
        Themed::join(window);
    }
    EXPECT_EQ(password_prompts.size(), 2u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Themed::game_process(window), nullptr);
    EXPECT_FALSE(Themed::game_running(window));
    EXPECT_FALSE(fs::exists(game_dir / "record"));
}

// The friend's server is the one the friend was seen on, found by its address: another server
// of the same name higher in the list is not it.
TEST_F(FearWindowJoinTest, FriendsServerComesBeforeTheSelection) {
    std::vector<ServerRecord> list = listed();
    list.push_back(test::server_record("Friendly", 1).ip("10.0.0.4").player_names({"Bob"}));
    Themed::browser(window).deliver_list(std::move(list));
    set_friends({"Ann", "Bob"});
    Themed::browser(window).friends().check(Themed::browser(window).all(), false, false);
    Themed::select_row(window, 0);
    Themed::pick_friend(window, 1);
    Themed::join(window);
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.4:27888"}));
}

TEST_F(FearWindowJoinTest, OfflineFriendFallsBackToTheSelection) {
    set_friends({"Ann"});
    Themed::pick_friend(window, 0);
    Themed::select_row(window, -1);
    Themed::join(window);  // no friend server, no selection: nothing
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Themed::game_process(window), nullptr);
    Themed::select_row(window, 2);
    Themed::join(window);
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.3:27888"}));
}

TEST_F(FearWindowJoinTest, ErrorBoxes) {
    set_friends({"Ann"});
    Themed::browser(window).friends().check(
        {test::server_record("Vanished", 1).ip("10.0.0.9").player_names({"Ann"})}, false, false);
    Themed::pick_friend(window, 0);
    Themed::select_row(window, 0);
    Themed::join(window);
    Themed::pick_friend(window, -1);
    Themed::browser(window).config()->set("Game", "game_path", (game_dir / "missing.exe").string());
    Themed::join(window);
    Themed::browser(window).config()->set("Game", "game_path", "");
    Themed::join(window);
    Themed::browser(window).config()->set("Game", "game_path", game.string());
    std::vector<ServerRecord> list = listed();
    list[0].set("ip", "10.0.0.1 +exec evil");
    Themed::browser(window).deliver_list(std::move(list));
    Themed::select_row(window, 0);  // a new address is another server
    Themed::join(window);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "Error: Could not find server info for Vanished");
    EXPECT_EQ(boxes[1], "Error: Game executable not found in settings.");
    EXPECT_EQ(boxes[2], "Error: Game executable not found in settings.");
    EXPECT_EQ(boxes[3].rfind("Error: Failed to launch game: ", 0), 0u) << boxes[3];
    EXPECT_EQ(Themed::game_process(window), nullptr);
    EXPECT_FALSE(fs::exists(game_dir / "record"));
}

}  // namespace
}  // namespace tarnwick::ui
