// The classic window against peers that send text meant to mislead or to stall: a lobby refusal
// of 400 KB with a line break and a direction override, an add-server answer of 4 MB, a country
// name with fake detail rows. Each reaches the player as short, clean lines.
#include <gtest/gtest.h>
#include <wx/dataview.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "build_paths.h"
#include "classic_window_fixture.h"
#include "lobby_service.h"
#include "modules/classic_window/multiplayer_window.h"
#include "services/core/display_text.h"
#include "services/settings/config_manager.h"
#include "simulator_scene.h"
#include "ui_screenshot.h"
#include "update_service.h"

namespace tarnwick::ui {
namespace {

using test::LOBBY_CD_KEY;
using test::LOBBY_PLAYER;
using test::pump_until;

const std::string CLASSIC_OVERRIDE = "\u202E";

// Shown text that a hostile peer could not shape: no override, nothing past the bounds.
void classic_expect_clean(const std::string& text, std::size_t max_lines, const std::string& what) {
    EXPECT_EQ(text.find(CLASSIC_OVERRIDE), std::string::npos) << what;
    EXPECT_LE(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), max_lines)
        << what;
    EXPECT_LE(text.size(), (max_lines + 1) * (DISPLAY_LINE_MAX_CHARS * 4 + 1)) << what;
}

std::string classic_hostile_text(std::size_t bytes) {
    std::string text = "Banned\n" + CLASSIC_OVERRIDE + "gpj.exe";
    while (text.size() < bytes) text += "\nFAKE ROW";
    return text;
}

class ClassicWindowOutsideTextTest : public test::ClassicWindowFixture {
  protected:
    void SetUp() override {
        // The player has no account: the lobby refuses the login.
        give_player(LOBBY_PLAYER, LOBBY_CD_KEY);
        sim::Scene scene;
        sim::SceneServer server;
        server.config.hostname = "Located";
        server.country = sim::GeoCountry{"DE", "Germany\nIP Address: 6.6.6.6\nOS: Fake"};
        scene.servers.push_back(server);
        simulator_ = std::make_unique<test::SimulatorScene>(std::move(scene));
        sim::LobbyServiceConfig lobby_config;
        lobby_config.refusal_style = sim::LobbyRefusalStyle::status_200;
        lobby_config.refusal_message = classic_hostile_text(400 * 1024);
        lobby_config.resident_players = residents();
        lobby_ = &simulator_->add_part<sim::LobbyService>(lobby_config);
        lobby_->attach(simulator_->http().server());
        updates_ = &simulator_->add_part<sim::UpdateService>();
        updates_->attach(simulator_->http().server());
        ASSERT_TRUE(simulator_->start()) << simulator_->error();
        const std::string base = simulator_->http().base_url();
        simulator_->write_settings(public_folder.data_folder(),
                                   {{"lobby_url", base + "/api/lobby.php"},
                                    {"update_check_url", base + "/api/updates.json"}});
        ConfigManager config;
        config.set("Advanced", "server_registration_url", base);
    }

    void TearDown() override {
        destroy_window();
        lobby_->release();
        simulator_->stop();
    }

    virtual std::vector<std::string> residents() const { return {}; }

    std::unique_ptr<test::SimulatorScene> simulator_;
    sim::LobbyService* lobby_ = nullptr;
    sim::UpdateService* updates_ = nullptr;
};

// A lobby of 255,000 one-letter names: inside the answer's cap.
class ClassicWindowCrowdedLobbyTest : public ClassicWindowOutsideTextTest {
  protected:
    static constexpr int NAMES = 255000;
    std::vector<std::string> residents() const override {
        std::vector<std::string> names;
        for (int i = 0; i < NAMES; ++i) names.push_back(std::string(1, char('z' - i % 26)));
        return names;
    }
};

TEST_F(ClassicWindowOutsideTextTest, HostileTextsAreShownAsShortCleanLines) {
    open_window_only();
    ASSERT_TRUE(pump_until([&] { return !lobby_->requests("login").empty(); }));
    ASSERT_TRUE(pump_until(
        [&] { return Classic::status_text(window).rfind("Banned", 0) == 0 || !boxes.empty(); }));
    classic_expect_clean(Classic::status_text(window), 0, "status");
    for (const std::string& box : boxes)
        classic_expect_clean(box, DISPLAY_BOX_MAX_LINES + 1, "box");

    // The country's name in the details: one row, not three.
    ASSERT_TRUE(pump_until([&] { return Classic::model(window) && !Classic::searching(window); }));
    ASSERT_EQ(Classic::browser(window).rows().size(), 1u);
    Classic::show_details(window, &Classic::browser(window).rows()[0]);
    auto* details =
        static_cast<wxDataViewIndexListModel*>(Classic::controls(window).details_view->GetModel());
    ASSERT_EQ(details->GetCount(), 6u);
    wxVariant value;
    details->GetValue(value, details->GetItem(1), 1);
    wxDataViewIconText country;
    country << value;
    EXPECT_EQ(country.GetText().utf8_string(), "Germany IP Address: 6.6.6.6 OS: Fake");

    // An add-server answer of 4 MB: a box of a few lines.
    boxes.clear();
    updates_->set_registration_answer(200, classic_hostile_text(4 * 1000 * 1000));
    Classic::controls(window).ip_field->SetValue("10.1.2.3");
    Classic::controls(window).port_field->SetValue("27888");
    wxCommandEvent event;
    Classic::add_server(window);
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }, std::chrono::seconds(20)));
    classic_expect_clean(boxes[0], DISPLAY_BOX_MAX_LINES + 1, "add-server box");
    EXPECT_EQ(boxes[0].rfind("Add Server Result: Banned\ngpj.exe\nFAKE ROW\n", 0), 0u)
        << boxes[0].substr(0, 80);
}

}  // namespace
}  // namespace tarnwick::ui

namespace tarnwick::ui {
namespace {

// A status too long for its field is cut with "..." and shown whole in a tooltip over it.
TEST_F(ClassicWindowOutsideTextTest, CutStatusIsWholeInItsTooltip) {
    open_window_only();
    std::string long_status = "Lobby says:";
    while (long_status.size() < 200) long_status += " a long reason";
    Classic::set_status(window, long_status);
    EXPECT_EQ(Classic::controls(window).status_bar->GetToolTipText().utf8_string(), long_status);
    Classic::set_status(window, "Ready.");
    EXPECT_EQ(Classic::controls(window).status_bar->GetToolTipText().utf8_string(), "");
}

// Every name is listed, sorted, and the list comes in without holding the window (it took
// seconds per fetch to fill the toolkit's own list box).
TEST_F(ClassicWindowCrowdedLobbyTest, EveryNameIsListedInOrder) {
    open_window_only();
    ASSERT_TRUE(pump_until([&] { return Classic::controls(window).lobby_listbox->GetCount() > 0; },
                           std::chrono::seconds(40)));
    ASSERT_EQ(Classic::controls(window).lobby_listbox->GetCount(), static_cast<unsigned>(NAMES));
    EXPECT_EQ(Classic::controls(window).lobby_listbox->GetString(0), "a");
    EXPECT_EQ(Classic::controls(window).lobby_listbox->GetString(NAMES - 1), "z");
    EXPECT_EQ(Classic::status_text(window), "Lobby updated. 255000 player(s) online.");
    Classic::controls(window).notebook->SetSelection(3);
    const std::filesystem::path folder =
        std::filesystem::path(test::binary_dir()) / "classic_screenshots" / "outside_text";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(test::save_window_screenshot(window, folder / "classic_crowded_lobby.png"));
}

}  // namespace
}  // namespace tarnwick::ui
