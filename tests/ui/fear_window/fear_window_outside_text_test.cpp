// The themed window against peers that send text meant to mislead or to stall: a lobby refusal
// of 400 KB with a line break and a direction override, and an add-server answer of 4 MB. Each
// reaches the player as short, clean lines.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "build_paths.h"
#include "lobby_service.h"
#include "modules/fear_window/details_panel_controller.h"
#include "services/core/display_text.h"
#include "services/lobby/lobby_controller.h"
#include "simulator_scene.h"
#include "ui_screenshot.h"
#include "update_service.h"
#include "window_fixtures.h"

namespace tarnwick::ui {
namespace {

using test::LOBBY_CD_KEY;
using test::LOBBY_PLAYER;
using test::pump_until;

// U+202E is the right-to-left override: text after it is drawn backwards, so "gpj.exe" would look
// like "exe.jpg" on screen.
const std::string THEMED_OVERRIDE = "\u202E";

// Pads with whole rows until the text holds at least the requested bytes, so it can run up to 8
// bytes over. For 400 * 1024 = 409600, the 17-byte start plus 45510 rows of 9 bytes gives 409607.
std::string themed_hostile_text(std::size_t bytes) {
    std::string text = "Banned\n" + THEMED_OVERRIDE + "gpj.exe";
    while (text.size() < bytes) text += "\nFAKE ROW";
    return text;
}

std::filesystem::path themed_screenshots() {
    std::filesystem::path folder =
        std::filesystem::path(test::binary_dir()) / "themed_screenshots" / "outside_text";
    std::filesystem::create_directories(folder);
    return folder;
}

// Counts line breaks plus one, so an empty text is one line and a trailing break adds another.
std::size_t themed_lines_of(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

class FearWindowOutsideTextTest : public test::ThemedWindowTest {
  protected:
    // Leaves opening the window to each test, so a test can still set a lobby fault that the
    // start-up calls will meet.
    void SetUp() override {
        test::write_text(public_folder.data_folder() / "Profiles" / "Profile000.gdb",
                         test::profile_bytes(LOBBY_PLAYER));
        simulator_ = std::make_unique<test::SimulatorScene>(sim::Scene{});
        // No account is listed for the player, and the first test relies on the lobby answering
        // with the refusal text below.
        sim::LobbyServiceConfig lobby_config;
        lobby_config.refusal_style = sim::LobbyRefusalStyle::status_200;
        lobby_config.refusal_message = themed_hostile_text(400 * 1024);
        lobby_ = &simulator_->add_part<sim::LobbyService>(lobby_config);
        lobby_->attach(simulator_->http().server());
        updates_ = &simulator_->add_part<sim::UpdateService>();
        updates_->attach(simulator_->http().server());
        ASSERT_TRUE(simulator_->start()) << simulator_->error();
        simulator_->write_settings(
            public_folder.data_folder(),
            {{"lobby_url", simulator_->http().base_url() + "/api/lobby.php"}});
    }

    // The window closes first, while the services it talks to are still running. This also runs
    // when the start check in SetUp fails; both service pointers are set by then.
    void TearDown() override {
        close_window();
        lobby_->release();
        simulator_->stop();
    }

    std::unique_ptr<test::SimulatorScene> simulator_;
    // Neither pointer owns its service: both refer to parts held by simulator_ and must not be
    // used after it is gone.
    sim::LobbyService* lobby_ = nullptr;
    sim::UpdateService* updates_ = nullptr;
};

TEST_F(FearWindowOutsideTextTest, HostileTextsAreShownAsShortCleanLines) {
    open_window();
    ASSERT_TRUE(pump_until([&] { return Themed::status(window).rfind("Banned", 0) == 0; }))
        << Themed::status(window).substr(0, 80);
    EXPECT_EQ(Themed::status(window).find(THEMED_OVERRIDE), std::string::npos);
    EXPECT_EQ(Themed::status(window).find('\n'), std::string::npos);
    // size() counts bytes, which matches a limit in characters only because the cleaned line is
    // plain ASCII.
    EXPECT_EQ(Themed::status(window).size(), DISPLAY_LINE_MAX_CHARS);
    EXPECT_EQ(Themed::status(window).substr(0, 23), "Banned gpj.exe FAKE ROW");
    EXPECT_TRUE(test::save_window_screenshot(window, themed_screenshots() / "themed_refusal.png"));

    updates_->set_registration_answer(200, themed_hostile_text(4 * 1000 * 1000));
    Themed::set_add_server_url(
        window, simulator_->http().base_url() + sim::UpdateService::REGISTRATION_PATH);
    Themed::add_server(window, "10.0.0.5", "27888");
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }, std::chrono::seconds(20)));
    // Unlike the status line, a box keeps its line breaks; only the override between "Banned" and
    // "gpj.exe" has gone.
    EXPECT_EQ(boxes[0].rfind("Add Server Result: Banned\ngpj.exe\nFAKE ROW\n", 0), 0u)
        << boxes[0].substr(0, 80);
    // The caption shares the first line with the message, so it adds none to the count.
    EXPECT_LE(themed_lines_of(boxes[0]), DISPLAY_BOX_MAX_LINES + 1);
    EXPECT_LT(boxes[0].size(), 4096u);
}

// A status too long for its line is cut with "..." and shown whole in a tooltip over it.
TEST_F(FearWindowOutsideTextTest, CutStatusIsWholeInItsTooltip) {
    open_window();
    const auto hover_status = [&](const std::string& status) {
        Themed::set_status(window, status);
        wxBitmap bitmap(800, 600, 24);
        wxMemoryDC dc(bitmap);
        // Painting has to come before the hover, because it places the status rectangle and
        // decides whether the text is cut.
        Themed::paint_status_bar(window, dc);
        const fear::Rect at = Themed::status_rect(window);
        wxMouseEvent move(wxEVT_MOTION);
        move.SetPosition(wxPoint(at.x + 10, at.y + 5));
        Themed::send(window, move);
        return Themed::canvas(window)->GetToolTipText().utf8_string();
    };
    std::string long_status = "Lobby says:";
    while (long_status.size() < 200) long_status += " a long reason";
    EXPECT_EQ(hover_status(long_status), long_status);
    // Checked before the next hover, which repaints with a text that fits. That second call also
    // shows that the old tooltip is cleared.
    EXPECT_TRUE(Themed::status_cut(window));
    EXPECT_EQ(hover_status("Ready."), "");
}

// A board over the answer's cap is refused: the lobby tab says so instead of staying empty.
TEST_F(FearWindowOutsideTextTest, RefusedBoardSaysWhy) {
    // The body is 1100000 characters plus 4 of JSON punctuation, 51428 bytes over the 1048576
    // limit. The fault must be in place before the window opens and asks for the board.
    lobby_->set_fault("get_messages",
                      sim::LobbyFault::answer(200, "[\"" + std::string(1100000, 'x') + "\"]"));
    open_window();
    ASSERT_TRUE(pump_until([&] { return !Themed::lobby(window)->lobby_board_problem().empty(); },
                           std::chrono::seconds(30)));
    EXPECT_EQ(Themed::lobby(window)->lobby_board_problem(),
              "Message board not loaded: answer larger than 1048576 bytes.");
    // A refused answer leaves no partial board behind.
    EXPECT_TRUE(Themed::lobby(window)->lobby_messages().empty());
    Themed::open_tab(window, "Lobby");
    Themed::open_tab(window, "Lobby");
    EXPECT_TRUE(
        test::save_window_screenshot(window, themed_screenshots() / "themed_board_refused.png"));
}

}  // namespace
}  // namespace tarnwick::ui
