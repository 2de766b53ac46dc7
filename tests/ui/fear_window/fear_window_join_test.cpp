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
        window->config_manager->set("Game", "game_path", game.string());
        window->browser().rows() = {server("Open", "10.0.0.1", "0"),
                                    server("Locked", "10.0.0.2", "1"),
                                    server("Friendly", "10.0.0.3", "0")};
    }
    void TearDown() override {
        if (auto* process = window->game_process()) process->terminate();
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
    EXPECT_FALSE(window->is_game_running());
    window->selected_index = 0;
    window->on_join();
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.1:27888"}));
    EXPECT_TRUE(password_prompts.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(window->is_game_running());
    ASSERT_NE(window->game_process(), nullptr);

    test::write_text(game_dir / "quit", "");
    EXPECT_TRUE(test::wait_for([&] { return !window->is_game_running(); }));
    EXPECT_EQ(window->game_process(), nullptr);  // dropped once ended
    EXPECT_FALSE(window->is_game_running());
}

// Enter and the keypad's Enter join the selected server and say so; F5 finds servers. With the
// filter bar open Enter only closes it.
TEST_F(FearWindowJoinTest, EnterJoinsAndF5FindsServers) {
    const auto key = [&](int code) {
        wxKeyEvent down(wxEVT_KEY_DOWN);
        down.m_keyCode = code;
        window->on_key_down(down);
    };
    window->selected_index = 0;
    window->open_filter();
    key(WXK_RETURN);
    EXPECT_FALSE(window->is_game_running());
    window->close_filter();
    for (const int enter : {WXK_RETURN, WXK_NUMPAD_ENTER}) {
        SCOPED_TRACE(enter);
        key(enter);
        EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.1:27888"}));
        EXPECT_EQ(window->status_message, "Starting the game for Open...");
        ASSERT_NE(window->game_process(), nullptr);
        window->game_process()->terminate();
        ASSERT_TRUE(test::wait_for([&] { return !window->is_game_running(); }));
        fs::remove(game_dir / "record");
    }
    EXPECT_FALSE(window->browser().search_running());
    key(WXK_F5);
    EXPECT_TRUE(window->browser().search_running());
}

// A game that quits as soon as it starts is told on the status line.
TEST_F(FearWindowJoinTest, GameThatEndsAtOnceIsTold) {
    test::write_stand_in_game(game, {.folder = true, .lines = true});
    window->selected_index = 2;
    window->on_join();
    EXPECT_EQ(window->status_message, "Starting the game for Friendly...");
    EXPECT_TRUE(pump_until(
        [&] { return window->status_message == "The game for Friendly ended at once."; }));
}

// A game that ends soon after another join began is not told over that join's status.
TEST_F(FearWindowJoinTest, EarlierGamesEndIsNotToldOverALaterJoin) {
    window->selected_index = 0;
    window->on_join();
    ASSERT_TRUE(window->is_game_running());
    window->join_recent({"127.0.0.1", 9, "Gone", 1});
    ASSERT_TRUE(pump_until(
        [&] { return window->status_message == "Server 127.0.0.1:9 did not respond."; }, 8s));
    test::write_text(game_dir / "quit", "");
    ASSERT_TRUE(pump_until([&] { return !window->is_game_running(); }));
    pump_for(600ms);
    EXPECT_EQ(window->status_message, "Server 127.0.0.1:9 did not respond.");
    fs::remove(game_dir / "quit");
}

// wxWidgets reports a quick second press as a double click only: on "Join Server" it starts no
// second game, on a row it joins that row's server.
TEST_F(FearWindowJoinTest, DoubleClickStartsOneGame) {
    const auto press = [&](wxEventType type, wxPoint at) {
        wxMouseEvent event(type);
        event.SetPosition(at);
        type == wxEVT_LEFT_DOWN ? window->on_left_down(event) : window->on_double_click(event);
    };
    const auto join = std::find_if(window->buttons.begin(), window->buttons.end(),
                                   [](const fear::Button& b) { return b.key == "join"; });
    ASSERT_NE(join, window->buttons.end());
    const wxPoint button(join->rect.x + join->rect.width / 2, join->rect.y + join->rect.height / 2);
    window->selected_index = 0;
    press(wxEVT_LEFT_DOWN, button);
    ASSERT_NE(window->game_process(), nullptr);
    const unsigned long first = window->game_process()->pid();
    press(wxEVT_LEFT_DCLICK, button);
    ASSERT_NE(window->game_process(), nullptr);
    EXPECT_EQ(window->game_process()->pid(), first);
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.1:27888"}));
    test::write_text(game_dir / "quit", "");
    ASSERT_TRUE(test::wait_for([&] { return !window->is_game_running(); }));
    fs::remove(game_dir / "quit");
    fs::remove(game_dir / "record");

    // The second row ("Locked") asks for its password; the first press selects it.
    password_answer = "secret";
    const wxPoint row(400, fear::FIRST_ROW_Y + fear::ROW_HEIGHT + fear::ROW_HEIGHT / 2);
    press(wxEVT_LEFT_DOWN, row);
    EXPECT_EQ(window->selected_index, 1);
    EXPECT_FALSE(window->is_game_running());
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
        window->on_left_down(event);
    };
    press({400, fear::FIRST_ROW_Y + 2 * fear::ROW_HEIGHT + fear::ROW_HEIGHT / 2});  // Friendly
    ASSERT_EQ(window->selected_index, 2);
    press({120, 115});  // Server Name, ascending: Friendly, Locked, Open
    ASSERT_EQ(window->browser().rows()[0].get_text("hostname"), "Friendly");
    EXPECT_EQ(window->selected_index, 0);
    window->on_join();
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.3:27888"}));
}

TEST_F(FearWindowJoinTest, PasswordServerAsksAndPassesThePassword) {
    window->selected_index = 1;
    password_answer = "secret";
    window->on_join();
    EXPECT_EQ(password_prompts,
              (std::vector<std::string>{"Password Required: Enter Server Password"}));
    EXPECT_EQ(test::read_game_record(game_dir),
              expected_record({"+join", "10.0.0.2:27888", "+password", "secret"}));
}

TEST_F(FearWindowJoinTest, PasswordWithShellCharactersStartsNoShell) {
    window->selected_index = 1;
    const std::string password = "a'b & touch pwned | c";
    password_answer = password;
    window->on_join();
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
    window->selected_index = 1;
    password_answer = "se\"cret";
    window->on_join();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: " + std::string(JOIN_PASSWORD_QUOTE_TEXT));
    EXPECT_EQ(window->game_process(), nullptr);
    EXPECT_FALSE(fs::exists(game_dir / "record"));
}

TEST_F(FearWindowJoinTest, EmptyOrCancelledPasswordStartsNothing) {
    window->selected_index = 1;
    for (std::optional<std::string> answer :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        password_answer = answer;
        window->on_join();
    }
    EXPECT_EQ(password_prompts.size(), 2u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->game_process(), nullptr);
    EXPECT_FALSE(window->is_game_running());
    EXPECT_FALSE(fs::exists(game_dir / "record"));
}

// The friend's server is the one the friend was seen on, found by its address: another server
// of the same name higher in the list is not it.
TEST_F(FearWindowJoinTest, FriendsServerComesBeforeTheSelection) {
    window->browser().rows().push_back(
        test::server_record("Friendly", 1).ip("10.0.0.4").player_names({"Bob"}));
    set_friends({"Ann", "Bob"});
    window->browser().friends().check(window->browser().all(), false, false);
    window->selected_index = 0;
    window->selected_friend_index = 1;
    window->on_join();
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.4:27888"}));
}

TEST_F(FearWindowJoinTest, OfflineFriendFallsBackToTheSelection) {
    set_friends({"Ann"});
    window->selected_friend_index = 0;
    window->selected_index = -1;
    window->on_join();  // no friend server, no selection: nothing
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->game_process(), nullptr);
    window->selected_index = 2;
    window->on_join();
    EXPECT_EQ(test::read_game_record(game_dir), expected_record({"+join", "10.0.0.3:27888"}));
}

TEST_F(FearWindowJoinTest, ErrorBoxes) {
    set_friends({"Ann"});
    window->browser().friends().check(
        {test::server_record("Vanished", 1).ip("10.0.0.9").player_names({"Ann"})}, false, false);
    window->selected_friend_index = 0;
    window->selected_index = 0;
    window->on_join();
    window->selected_friend_index = -1;
    window->config_manager->set("Game", "game_path", (game_dir / "missing.exe").string());
    window->on_join();
    window->config_manager->set("Game", "game_path", "");
    window->on_join();
    window->config_manager->set("Game", "game_path", game.string());
    window->browser().rows()[0].set("ip", "10.0.0.1 +exec evil");
    window->selected_index = 0;  // a new address is another server
    window->on_join();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "Error: Could not find server info for Vanished");
    EXPECT_EQ(boxes[1], "Error: Game executable not found in settings.");
    EXPECT_EQ(boxes[2], "Error: Game executable not found in settings.");
    EXPECT_EQ(boxes[3].rfind("Error: Failed to launch game: ", 0), 0u) << boxes[3];
    EXPECT_EQ(window->game_process(), nullptr);
    EXPECT_FALSE(fs::exists(game_dir / "record"));
}

}  // namespace
}  // namespace tarnwick::ui
