// Pictures of the classic window for people to look at: a filled list with a selected server
// (after its single refresh) and each details tab. Each picture is checked to show its tab: the
// notebook's choice, the tab's content, and a picture that is not blank where that content sits.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>

#include "build_paths.h"
#include "classic_window_fixture.h"
#include "host.h"
#include "lobby_service.h"
#include "modules/classic_window/multiplayer_window.h"
#include "simulator.h"
#include "simulator_scene.h"
#include "test_support.h"
#include "ui_pump.h"
#include "ui_screenshot.h"

namespace tarnwick::ui {
namespace {

using test::LOBBY_CD_KEY;
using test::LOBBY_PLAYER;
using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct PictureServer {
    const char* hostname;
    const char* mapname;
    const char* gametype;
    int players;
    const char* options;
    sim::GeoCountry country;
};

constexpr const char* SELECTED = "Bravo Company 24/7 TDM";
const PictureServer PICTURE_SERVERS[] = {
    {SELECTED,
     "Docks",
     "teamdeathmatch",
     9,
     "(20)(16);(3)(1);(8)(50);(9)(20);(23)(5);(12)(3);",
     {"DE", "Germany"}},
    {"alpha night DM", "Waterfront", "dm", 0, "(20)(8);", {"FR", "France"}},
    {"Charlie CTF", "Bunker", "ctf", 3, "(20)(12);(9)(15);", {"US", "United States"}},
    {"Delta SlowMo", "Offices", "slowmodm", 5, "", {"BR", "Brazil"}},
};

// Colours in a part of a picture: 1 means a flat area with nothing drawn on it.
std::size_t colours_in(const wxImage& image, const wxRect& area) {
    std::set<unsigned long> seen;
    const wxRect clipped = area.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    for (int y = clipped.GetTop(); y <= clipped.GetBottom(); ++y)
        for (int x = clipped.GetLeft(); x <= clipped.GetRight(); ++x)
            seen.insert((static_cast<unsigned long>(image.GetRed(x, y)) << 16) |
                        (image.GetGreen(x, y) << 8) | image.GetBlue(x, y));
    return seen.size();
}

class ClassicWindowPicturesTest : public test::ClassicWindowFixture {
  protected:
    void SetUp() override {
        give_player(LOBBY_PLAYER, LOBBY_CD_KEY);

        sim::Scene scene;
        int host = 1;
        for (const PictureServer& s : PICTURE_SERVERS) {
            sim::SceneServer server;
            // Under Wine every server is on 127.0.0.1 and the flags are all the last one's.
            server.config.host = test::other_loopback_addresses_answer()
                                     ? "127.0.0." + std::to_string(host++)
                                     : "127.0.0.1";
            server.config.hostname = s.hostname;
            server.config.mapname = s.mapname;
            server.config.gametype = s.gametype;
            server.config.options = s.options;
            for (int i = 0; i < s.players; ++i)
                server.config.players.push_back(
                    {"Player" + std::to_string(i + 1), 30 - 3 * i, 35 + 10 * i});
            server.country = s.country;
            scene.servers.push_back(server);
        }
        simulator_ = std::make_unique<test::SimulatorScene>(std::move(scene));
        sim::LobbyServiceConfig lobby_config;
        lobby_config.accounts = {{LOBBY_PLAYER, LOBBY_CD_KEY}};
        lobby_config.resident_players = {"halcyon", "Ember", "Nyx"};
        lobby_ = &simulator_->add_part<sim::LobbyService>(lobby_config);
        lobby_->attach(simulator_->http().server());
        ASSERT_TRUE(simulator_->start()) << simulator_->error();
        const std::string base = simulator_->http().base_url();
        simulator_->write_settings(public_folder.data_folder(),
                                   {{"lobby_url", base + "/api/lobby.php"}});
    }

    void TearDown() override {
        destroy_window();
        lobby_->release();
        simulator_->stop();
    }

    // Where a widget sits in a picture of the whole window.
    wxRect in_picture(wxWindow* widget) {
        wxRect area = widget->GetScreenRect();
        area.Offset(-window->GetScreenPosition());
        return area;
    }

    std::unique_ptr<test::SimulatorScene> simulator_;
    sim::LobbyService* lobby_ = nullptr;
};

TEST_F(ClassicWindowPicturesTest, SelectedServerOnEveryDetailsTab) {
    open_window_only();
    ASSERT_TRUE(pump_until([&] {
        return Classic::model(window) && !Classic::searching(window) &&
               Classic::browser(window).rows().size() == std::size(PICTURE_SERVERS);
    }));
    ASSERT_TRUE(
        pump_until([&] { return Classic::controls(window).lobby_listbox->GetCount() >= 3; }));

    // A click on the row with players, then its single refresh.
    const std::size_t row = row_of(SELECTED);
    ASSERT_LT(row, Classic::browser(window).rows().size());
    user_select(row);
    const wxDataViewItem item = Classic::model(window)->GetItem(static_cast<unsigned>(row));
    ASSERT_TRUE(pump_until(
        [&] { return Classic::status_text(window).find("updated.") != std::string::npos; }));
    ASSERT_NE(Classic::selected_record(window), nullptr);
    EXPECT_EQ(Classic::selected_record(window)->get_text("hostname"), SELECTED);

    struct Tab {
        const char* label;
        const char* file;
        wxWindow* content;
        std::size_t rows;   // what the content holds
        std::size_t least;  // what it must hold at least
    };
    auto count = [](wxDataViewCtrl* view) {
        return static_cast<wxDataViewIndexListModel*>(view->GetModel())->GetCount();
    };
    const Tab tabs[] = {
        {"Players", "details_players.png", Classic::controls(window).players_list,
         static_cast<std::size_t>(Classic::controls(window).players_list->GetItemCount()), 9},
        {"Server Details", "details_server_details.png", Classic::controls(window).details_view,
         count(Classic::controls(window).details_view), 6},
        {"Options", "details_options.png", Classic::controls(window).options_view,
         count(Classic::controls(window).options_view), 6},
        // The residents, and the player once the lobby lists them.
        {"Lobby", "details_lobby.png", Classic::controls(window).lobby_listbox,
         Classic::controls(window).lobby_listbox->GetCount(), 3},
    };
    ASSERT_EQ(Classic::controls(window).notebook->GetPageCount(), std::size(tabs));
    for (std::size_t page = 0; page < std::size(tabs); ++page) {
        const Tab& tab = tabs[page];
        SCOPED_TRACE(tab.label);
        Classic::controls(window).notebook->SetSelection(page);
        ASSERT_EQ(Classic::controls(window).notebook->GetSelection(), static_cast<int>(page));
        EXPECT_EQ(Classic::controls(window).notebook->GetPageText(page), tab.label);
        EXPECT_GE(tab.rows, tab.least);
        EXPECT_TRUE(pump_until([&] { return tab.content->IsShownOnScreen(); }, 2s));
        for (const Tab& other : tabs) {
            if (&other != &tab) {
                EXPECT_FALSE(other.content->IsShownOnScreen()) << other.label;
            }
        }

        const fs::path file = screenshots() / tab.file;
        wxImage picture;
        // The tab's content has something drawn in it; a page just shown is drawn when its
        // first paint comes round, so the picture is taken again until then.
        EXPECT_TRUE(pump_until(
            [&] {
                return test::save_window_screenshot(window, file) &&
                       picture.LoadFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG) &&
                       colours_in(picture, in_picture(tab.content)) > 8u;
            },
            3s))
            << colours_in(picture, in_picture(tab.content)) << " colours";
        ASSERT_TRUE(picture.IsOk());
        EXPECT_EQ(picture.GetSize(), window->GetSize());
        // The selected row is marked: its far right, past any text, is not the list's plain
        // background seen below the last row. (Rows are placed from the control's top-left.)
        const wxRect list = in_picture(Classic::controls(window).server_list);
        wxRect selected_row = Classic::controls(window).server_list->GetItemRect(item);
        ASSERT_FALSE(selected_row.IsEmpty());
        selected_row.Offset(list.GetPosition());
        const wxPoint mark(selected_row.GetRight() - 10, selected_row.GetTop() + 10);
        const wxPoint plain(mark.x, list.GetBottom() - 10);
        EXPECT_NE(
            std::make_tuple(picture.GetRed(mark.x, mark.y), picture.GetGreen(mark.x, mark.y),
                            picture.GetBlue(mark.x, mark.y)),
            std::make_tuple(picture.GetRed(plain.x, plain.y), picture.GetGreen(plain.x, plain.y),
                            picture.GetBlue(plain.x, plain.y)));
        EXPECT_GT(colours_in(picture, selected_row), 8u);
        // Still the same selection: a tab change must not lose or refresh it.
        EXPECT_EQ(Classic::selected_record(window), &Classic::browser(window).rows()[row]);
    }
}

}  // namespace
}  // namespace tarnwick::ui
