// Waiting for a free slot and joining a recent server from the themed window, against a
// simulated game server and a stand-in game that records how it was started.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>

#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/settings/config_manager.h"
#include "services/settings/recent_servers.h"
#include "simulator.h"
#include "test_support.h"
#include "ui_pump.h"
#include "window_fixtures.h"

namespace tarnwick::ui {
namespace {

using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Choice = FullServerChoice;

// Drives the wait for a slot on a full server, from the join that meets two of two players to the
// start of the game. SetUp adds one server, starts the simulator before reading the address, opens
// the window, has the full-server question answered from choice, and points game_path at the
// recording game. The tests join through the window and read the outcome from its status line,
// from offers and from the record file in game_dir. TearDown closes the window before it stops the
// simulator, so a wait still running does not outlive its server.
class FearWindowSlotWaitTest : public test::ThemedWindowTest {
  protected:
    void SetUp() override {
        sim::GameServerConfig full;
        full.hostname = "Packed";
        full.maxplayers = 2;
        full.players = {{"Ann", 3, 40}, {"Bo", 1, 60}};
        full.password = "1";
        server_id = simulator.farm().add(full);
        ASSERT_GE(server_id, 0);
        ASSERT_TRUE(simulator.start()) << simulator.error();
        address = *simulator.farm().address(server_id);

        password_answer = "secret";
        open_window();
        // The callback reads choice when the question is asked, not now, so a test can change the
        // answer between two joins.
        Themed::replace_dialogs(window, {.ask_full_server = [this](const ServerRecord& server) {
                                    offers.push_back(server.get_text("hostname"));
                                    return choice;
                                }});
        game_dir = game_folder.path() / "FEAR Combat (SEC2)";
        const fs::path game = test::write_recording_game(game_dir);
        Themed::browser(window).config()->set("Game", "game_path", game.string());
    }
    void TearDown() override {
        close_window();
        simulator.stop();
    }

    // The address is the simulated server's own, so a poll for this row reaches it. With
    // maxplayers at 2, listed(2) is a full row.
    ServerRecord listed(int players) {
        ServerRecord r;
        r.set("hostname", "Packed");
        r.set("numplayers", players);
        r.set("maxplayers", 2);
        r.set("password", "1");
        r.set("ip", address.host);
        r.set("port", address.port);
        return r;
    }
    std::string join_record() const {
        return "[+join][" + address.host + ":" + std::to_string(address.port) +
               "][+password][secret]";
    }

    sim::Simulator simulator;
    int server_id = -1;
    sim::SimAddress address;
    test::TempFolder game_folder;
    fs::path game_dir;
    Choice choice = Choice::wait;
    // Holds one hostname for each time the question was asked, so an empty list means the player
    // was not asked.
    std::vector<std::string> offers;
};

TEST_F(FearWindowSlotWaitTest, JoinsWithinAPollOnceAPlayerLeaves) {
    Themed::browser(window).deliver_list({listed(2)});
    Themed::select_row(window, 0);
    Themed::join(window);
    EXPECT_EQ(offers, (std::vector<std::string>{"Packed"}));
    ASSERT_TRUE(Themed::browser(window).slot_wait().active());
    EXPECT_EQ(Themed::status(window), "Waiting for a slot (2/2, 0:00). Esc stops.");

    // Still full: the wait goes on and nothing starts.
    Themed::browser(window).slot_wait().poll_now();
    ASSERT_TRUE(pump_until([&] { return simulator.farm().queries(server_id) >= 1; }, 5s));
    // The condition is never true, so this pumps events for the full 300 ms. The query count only
    // shows that the server was asked; its answer needs this time to be handled before the checks
    // that nothing happened mean anything.
    pump_until([] { return false; }, 300ms);
    EXPECT_TRUE(Themed::browser(window).slot_wait().active());
    EXPECT_FALSE(fs::exists(game_dir / "record"));

    // A player leaves; the next poll, at most 5 s later, joins with the password given at first.
    simulator.farm().update(server_id, [](sim::GameServerConfig& c) { c.players.pop_back(); });
    // The 6 s limit is one 5 s poll interval plus a second to spare. The pump allows 8 s, so a
    // join that is slightly late fails on the time measured.
    const auto left = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until([&] { return fs::exists(game_dir / "record"); }, 8s));
    EXPECT_LT(std::chrono::steady_clock::now() - left, 6s);
    EXPECT_EQ(test::read_game_record(game_dir), join_record());
    EXPECT_FALSE(Themed::browser(window).slot_wait().active());
    EXPECT_EQ(Themed::status(window), "A slot is free on Packed, joining...");
    EXPECT_EQ(notices, (std::vector<std::string>{"Free slot: A slot is free on Packed."}));
    EXPECT_TRUE(boxes.empty());

    auto recent = load_recent_servers(*Themed::browser(window).config());
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].address(), address.host + ":" + std::to_string(address.port));
    EXPECT_EQ(recent[0].name, "Packed");
}

TEST_F(FearWindowSlotWaitTest, EscapeStopsTheWaitAndCancelStartsNone) {
    Themed::browser(window).deliver_list({listed(2)});
    Themed::select_row(window, 0);
    Themed::join(window);
    ASSERT_TRUE(Themed::browser(window).slot_wait().active());
    ASSERT_TRUE(test::bring_to_front(window));
    window->SetFocus();
    wxUIActionSimulator input;
    ASSERT_TRUE(pump_until(
        [&] {
            // Escape is sent again on each turn while the wait is active, as one simulated key may
            // arrive before the window has the focus.
            if (Themed::browser(window).slot_wait().active()) input.Char(WXK_ESCAPE);
            return !Themed::browser(window).slot_wait().active();
        },
        5s));
    EXPECT_EQ(Themed::status(window), "Stopped waiting for a slot.");

    // The row is still selected and still reads 2/2, so this join asks again and now gets cancel.
    choice = Choice::cancel;
    Themed::join(window);
    EXPECT_FALSE(Themed::browser(window).slot_wait().active());
    pump_until([] { return false; }, 300ms);
    EXPECT_FALSE(fs::exists(game_dir / "record"));
    EXPECT_TRUE(load_recent_servers(*Themed::browser(window).config()).empty());
}

TEST_F(FearWindowSlotWaitTest, RecentServerNotInTheListIsAskedFirstThenJoined) {
    // Not full any more, and not in the window's (empty) list.
    simulator.farm().update(server_id, [](sim::GameServerConfig& c) { c.players.pop_back(); });
    ASSERT_TRUE(Themed::browser(window).rows().empty());
    Themed::join_recent(window, {address.host, address.port, "Packed", 1});
    ASSERT_TRUE(pump_until([&] { return fs::exists(game_dir / "record"); }, 8s));
    EXPECT_EQ(test::read_game_record(game_dir), join_record());
    // The question stays unasked because the server itself now reports one player of two.
    EXPECT_TRUE(offers.empty());

    // A server that does not answer gives a status line, no join.
    fs::remove(game_dir / "record");
    // The first join's record was removed above; otherwise the last check would find it even
    // though nothing new had started.
    Themed::join_recent(window, {"127.0.0.1", 9, "Gone", 1});
    ASSERT_TRUE(pump_until(
        [&] { return Themed::status(window) == "Server 127.0.0.1:9 did not respond."; }, 8s));
    EXPECT_FALSE(fs::exists(game_dir / "record"));
}

}  // namespace
}  // namespace tarnwick::ui
