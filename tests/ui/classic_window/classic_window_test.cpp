// The classic window against the simulated community: the list fills and sorts by every sortable
// column, the selection survives searches, quick selections lead to one refresh, joining logs
// out and back in around a stand-in game, and the update notice comes and goes.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/statbmp.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "build_paths.h"
#include "classic_window_fixture.h"
#include "lobby_service.h"
#include "modules/classic_window/multiplayer_window.h"
#include "modules/updates/update_window.h"
#include "services/game/game_installation.h"
#include "services/settings/config_manager.h"
#include "simulator.h"
#include "simulator_scene.h"
#include "test_support.h"
#include "ui_label_fit.h"
#include "ui_pump.h"
#include "ui_screenshot.h"
#include "update_service.h"

#ifdef __WXMSW__
#include <windows.h>
#endif

namespace tarnwick::ui {
namespace {

using test::LOBBY_CD_KEY;
using test::LOBBY_PLAYER;
using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ListServer {
    const char* hostname;
    const char* mapname;
    const char* gametype;
    // SetUp makes this many named players. The rows give 12 + 0 + 3 = 15, the total that the first
    // test expects in the list's status text.
    int players;
    // How long the server waits before it answers, which decides the order by ping. The values 0,
    // 150 and 300 ms lie far apart so that ordinary timing noise does not swap two servers.
    std::chrono::milliseconds delay;
};

// Three servers whose every sortable column orders them differently.
constexpr ListServer SERVERS[] = {
    {"Bravo", "Docks", "teamdeathmatch", 12, 0ms},
    {"alpha", "Waterfront", "DM", 0, 300ms},
    {"Charlie", "Bunker", "ctf", 3, 150ms},
};

class ClassicWindowTest : public test::ClassicWindowFixture {
  protected:
    void SetUp() override {
        give_player(LOBBY_PLAYER, LOBBY_CD_KEY);

        sim::Scene scene;
        for (const ListServer& s : SERVERS) {
            sim::SceneServer server;
            server.config.hostname = s.hostname;
            server.config.mapname = s.mapname;
            server.config.gametype = s.gametype;
            for (int i = 0; i < s.players; ++i)
                server.config.players.push_back(
                    {std::string(s.hostname) + "-p" + std::to_string(i), i, 40});
            server.config.delay = s.delay;
            server.country = sim::GeoCountry{"DE", "Germany"};
            scene.servers.push_back(server);
        }
        simulator_ = std::make_unique<test::SimulatorScene>(std::move(scene));
        sim::LobbyServiceConfig lobby_config;
        lobby_config.accounts = {{LOBBY_PLAYER, LOBBY_CD_KEY}};
        lobby_config.resident_players = {"halcyon", "Ember"};
        lobby_ = &simulator_->add_part<sim::LobbyService>(lobby_config);
        lobby_->attach(simulator_->http().server());
        updates_ = &simulator_->add_part<sim::UpdateService>();
        updates_->attach(simulator_->http().server());
        ASSERT_TRUE(simulator_->start()) << simulator_->error();
        const std::string base = simulator_->http().base_url();
        simulator_->write_settings(public_folder.data_folder(),
                                   {{"lobby_url", base + "/api/lobby.php"},
                                    {"update_check_url", base + "/api/updates.json"},
                                    {"server_registration_url", base}});
        // Kept apart from the keys a new settings file gets: set on its own.
        ConfigManager config;
        config.set("Advanced", "server_registration_url", base);
    }

    // The window goes first, while the simulator it talks to is still running. The test that
    // closes its own window sets the pointer to null, so destroy_window() is also called without a
    // window.
    void TearDown() override {
        destroy_window();
        lobby_->release();
        simulator_->stop();
    }

    void open_window() {
        open_window_only();
        ASSERT_TRUE(
            pump_until([&] { return Classic::model(window) && !Classic::searching(window); }));
    }

    // Runs a full search and waits for its result.
    void search_again() {
        Classic::search(window);
        ASSERT_TRUE(Classic::searching(window));
        ASSERT_TRUE(pump_until([&] { return !Classic::searching(window); }));
        pump_for(50ms);  // the control lays out its new rows
    }

    // Host names top to bottom as the control shows them.
    std::vector<std::string> shown_order() {
        std::vector<std::pair<int, std::string>> rows;
        for (std::size_t i = 0; i < Classic::browser(window).rows().size(); ++i) {
            const wxRect rect = Classic::controls(window).server_list->GetItemRect(
                Classic::model(window)->GetItem(static_cast<unsigned>(i)));
            rows.emplace_back(rect.y, Classic::browser(window).rows()[i].get_text("hostname"));
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> names;
        for (auto& [y, name] : rows) names.push_back(name);
        return names;
    }

    void sort_by(unsigned column, bool ascending) {
        // What a click on the header does: the column and direction are set (the column sorted
        // before is no longer), the rows re-sorted.
        wxDataViewColumn* const clicked = Classic::controls(window).server_list->GetColumn(column);
        if (wxDataViewColumn* sorted = Classic::controls(window).server_list->GetSortingColumn();
            sorted && sorted != clicked)
            sorted->UnsetAsSortKey();
        clicked->SetSortOrder(ascending);
        Classic::model(window)->Resort();
        wxDataViewEvent sorted(wxEVT_DATAVIEW_COLUMN_SORTED, Classic::controls(window).server_list,
                               clicked);
        Classic::controls(window).server_list->ProcessWindowEvent(sorted);
        pump_for(50ms);
    }

    int farm_id(const std::string& hostname) {
        for (std::size_t i = 0; i < std::size(SERVERS); ++i)
            if (hostname == SERVERS[i].hostname) return simulator_->scene_server_ids()[i];
        return -1;
    }
    // The status after a single server's refresh ("Lobby updated." is the lobby list's).
    static bool server_updated(const std::string& status) {
        return status.rfind("Server ", 0) == 0 && status.find(" updated.") != std::string::npos;
    }
    std::size_t queries(const std::string& hostname) {
        return simulator_->farm().queries(farm_id(hostname));
    }
    std::string selected_hostname() {
        const ServerRecord* record = Classic::selected_record(window);
        return record ? record->get_text("hostname") : "(none)";
    }
    // The server the browser keeps as picked.
    std::string picked_hostname() {
        const ServerRecord* picked = Classic::browser(window).selected_server();
        return picked ? picked->get_text("hostname") : "(none)";
    }

    // Owns the running simulation. The two pointers below refer to parts added to it and are used
    // only while it exists.
    std::unique_ptr<test::SimulatorScene> simulator_;
    sim::LobbyService* lobby_ = nullptr;
    sim::UpdateService* updates_ = nullptr;
};

TEST_F(ClassicWindowTest, ListFillsAndSortsByEverySortableColumn) {
    open_window();
    // The lobby's own texts may have followed the list's in the status line.
    EXPECT_EQ(Classic::browser(window).list_status(), "Found 3 servers with 15 total players.");
    EXPECT_EQ(Classic::status_text(window, 1), "Version: 2.2.0.0");
    ASSERT_EQ(Classic::browser(window).rows().size(), 3u);
    EXPECT_EQ(Classic::browser(window).rows()[0].get_text("country_code"), "de");
    EXPECT_EQ(Classic::browser(window).rows()[0].get_text("country_name"), "Germany");
    EXPECT_TRUE(Classic::controls(window).find_button->IsEnabled());
    EXPECT_FALSE(Classic::controls(window).join_button->IsEnabled());

    // A row's cells as the model gives them.
    const std::size_t bravo = row_of("Bravo");
    wxVariant value;
    Classic::model(window)->GetValueByRow(value, bravo, 5);
    EXPECT_EQ(value.GetString(), "12/16");
    Classic::model(window)->GetValueByRow(value, bravo, 6);
    EXPECT_EQ(value.GetString(), "TDM");

    // The lobby start-up ran too.
    EXPECT_TRUE(
        pump_until([&] { return Classic::controls(window).lobby_listbox->GetCount() >= 2; }));
    EXPECT_EQ(Classic::controls(window).lobby_listbox->GetString(0), "Ember");

    struct Case {
        unsigned column;
        bool ascending;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {3, true, {"alpha", "Bravo", "Charlie"}}, {3, false, {"Charlie", "Bravo", "alpha"}},
        {4, true, {"Bravo", "Charlie", "alpha"}}, {4, false, {"alpha", "Charlie", "Bravo"}},
        {5, true, {"alpha", "Charlie", "Bravo"}}, {5, false, {"Bravo", "Charlie", "alpha"}},
        {6, true, {"Charlie", "alpha", "Bravo"}}, {6, false, {"Bravo", "alpha", "Charlie"}},
        {7, true, {"Charlie", "Bravo", "alpha"}}, {7, false, {"alpha", "Bravo", "Charlie"}},
    };
    for (const Case& c : cases) {
        sort_by(c.column, c.ascending);
        EXPECT_EQ(shown_order(), c.order)
            << "column " << c.column << (c.ascending ? " up" : " down");
    }
    // Charlie goes silent and its refresh marks it offline.
    user_select(row_of("Charlie"));
    simulator_->farm().update(farm_id("Charlie"),
                              [](sim::GameServerConfig& c) { c.silent = true; });
    ASSERT_TRUE(pump_until([&] {
        return Classic::status_text(window).find("did not respond.") != std::string::npos;
    }));
    EXPECT_EQ(Classic::browser(window).rows()[row_of("Charlie")].get_text("ping"), "OFFLINE");
    EXPECT_EQ(selected_hostname(), "Charlie");

    // A silent server sorts after every answering one by ping, first in descending order.
    sort_by(4, true);
    EXPECT_EQ(shown_order(), (std::vector<std::string>{"Bravo", "alpha", "Charlie"}));
    sort_by(4, false);
    EXPECT_EQ(shown_order(), (std::vector<std::string>{"Charlie", "alpha", "Bravo"}));
    wxVariant ping;
    Classic::model(window)->GetValueByRow(ping, row_of("Charlie"), 4);
    EXPECT_EQ(ping.GetString(), "OFFLINE");
    Classic::model(window)->GetValueByRow(ping, row_of("Charlie"), 5);
    EXPECT_EQ(ping.GetString(), "0/16");
    EXPECT_TRUE(test::save_window_screenshot(window, screenshots() / "list.png"));
}

// Which way the sort arrow in the "Server Name" header points, read off the screen: the arrow
// is the rightmost shape darker than the header in that column (GTK draws it at the column's
// right end, Windows right of the title), narrow at its tip.
std::string arrow_direction(wxDataViewCtrl* list, const fs::path& shot) {
    if (!test::save_window_screenshot(list, shot)) return "no picture";
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(shot.string()), wxBITMAP_TYPE_PNG)) return "no picture";
    int left = 0;
    for (unsigned c = 0; c < 3; ++c) left += list->GetColumn(c)->GetWidth();
    const int right = std::min(left + list->GetColumn(3)->GetWidth(), image.GetWidth());
    // The header ends where the first row begins.
    int header = image.GetHeight();
    auto* model = static_cast<wxDataViewIndexListModel*>(list->GetModel());
    for (unsigned row = 0; row < model->GetCount(); ++row)
        header = std::min(header, list->GetItemRect(model->GetItem(row)).y);
    auto darker = [&](int x, int y) {
        return image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 200;
    };
    // The header's border lines run across the whole column: they are no shape.
    std::vector<bool> line(static_cast<std::size_t>(std::max(header, 0)));
    for (int y = 0; y < header; ++y) {
        int count = 0;
        for (int x = left; x < right; ++x) count += darker(x, y);
        line[y] = count * 5 > (right - left) * 4;
    }
    auto dark = [&](int x, int y) { return !line[y] && darker(x, y); };
    auto dark_in_column = [&](int x) {
        for (int y = 0; y < header; ++y)
            if (dark(x, y)) return true;
        return false;
    };
    // Right to left, past the column's edge line: the arrow's columns, up to the gap before it.
    int to = right - 3;
    while (to > left && !dark_in_column(to)) --to;
    int from = to;
    while (from > left && dark_in_column(from - 1)) --from;
    std::vector<int> dark_per_row;
    for (int y = 0; y < header; ++y) {
        int count = 0;
        for (int x = from; x <= to; ++x) count += dark(x, y);
        if (count > 0) dark_per_row.push_back(count);
    }
    if (to <= left || dark_per_row.size() < 2) return "no arrow";
    if (dark_per_row.front() < dark_per_row.back()) return "up";
    if (dark_per_row.front() > dark_per_row.back()) return "down";
    return "level";
}

// The sort arrow means what the themed window's means: up while ascending.
TEST_F(ClassicWindowTest, SortArrowPointsUpWhileAscending) {
    open_window();
    sort_by(3, true);
    ASSERT_EQ(shown_order(), (std::vector<std::string>{"alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(
        arrow_direction(Classic::controls(window).server_list, screenshots() / "sorted_up.png"),
        "up");
    sort_by(3, false);
    ASSERT_EQ(shown_order(), (std::vector<std::string>{"Charlie", "Bravo", "alpha"}));
    EXPECT_EQ(
        arrow_direction(Classic::controls(window).server_list, screenshots() / "sorted_down.png"),
        "down");
}

TEST_F(ClassicWindowTest, SelectionSurvivesAFullSearchWithoutASecondRefresh) {
    open_window();
    sort_by(5, false);  // fullest first: Bravo, Charlie, alpha
    ASSERT_EQ(shown_order(), (std::vector<std::string>{"Bravo", "Charlie", "alpha"}));
    const std::size_t before = queries("Charlie");
    user_select(row_of("Charlie"));
    ASSERT_TRUE(pump_until([&] { return server_updated(Classic::status_text(window)); }));
    EXPECT_EQ(queries("Charlie"), before + 1);
    EXPECT_TRUE(Classic::controls(window).join_button->IsEnabled());

    // Charlie fills up and moves to the top at the next search.
    simulator_->farm().update(farm_id("Charlie"), [](sim::GameServerConfig& c) {
        c.numplayers = 20;
        c.mapname = "Refinery";
    });
    search_again();
    EXPECT_EQ(queries("Charlie"), before + 2);
    EXPECT_EQ(shown_order(), (std::vector<std::string>{"Charlie", "Bravo", "alpha"}));
    EXPECT_EQ(selected_hostname(), "Charlie");
    EXPECT_EQ(Classic::browser(window).selected_row(), row_of("Charlie"));
    EXPECT_TRUE(Classic::controls(window).join_button->IsEnabled());
    // The details show the fresh record.
    wxVariant value;
    Classic::controls(window).details_view->GetModel()->GetValue(
        value,
        static_cast<wxDataViewIndexListModel*>(Classic::controls(window).details_view->GetModel())
            ->GetItem(4),
        1);
    wxDataViewIconText map;
    map << value;
    EXPECT_EQ(map.GetText(), "Refinery");
    pump_for(900ms);
    EXPECT_EQ(queries("Charlie"), before + 2);  // no refresh after the window's own reselection

    // Gone from the next result: nothing selected, details empty, Join off.
    simulator_->farm().update(farm_id("Charlie"),
                              [](sim::GameServerConfig& c) { c.silent = true; });
    search_again();
    EXPECT_EQ(Classic::browser(window).rows().size(), 2u);
    EXPECT_EQ(selected_hostname(), "(none)");
    EXPECT_FALSE(Classic::browser(window).selected_row());
    EXPECT_FALSE(Classic::controls(window).join_button->IsEnabled());
    EXPECT_EQ(
        static_cast<wxDataViewIndexListModel*>(Classic::controls(window).details_view->GetModel())
            ->GetCount(),
        0u);
}

TEST_F(ClassicWindowTest, ThreeQuickSelectionsGiveOneRefresh) {
    open_window();
    const std::size_t a = queries("alpha"), b = queries("Bravo"), c = queries("Charlie");
    user_select(row_of("alpha"));
    pump_for(100ms);
    user_select(row_of("Bravo"));
    pump_for(100ms);
    user_select(row_of("Charlie"));
    ASSERT_TRUE(pump_until([&] { return server_updated(Classic::status_text(window)); }));
    pump_for(700ms);
    EXPECT_EQ(queries("alpha"), a);
    EXPECT_EQ(queries("Bravo"), b);
    EXPECT_EQ(queries("Charlie"), c + 1);
    EXPECT_EQ(selected_hostname(), "Charlie");
}

// The player picks a server, sorts and narrows the list, and joins: the game goes to the server
// picked, which stays selected wherever the rows went.
TEST_F(ClassicWindowTest, SortedAndFilteredListJoinsTheServerPicked) {
    test::TempFolder game_folder;
    const fs::path game_dir = game_folder.path() / "FEAR Combat (SEC2)";
    const fs::path game = game_dir / "FEARMP.exe";
    test::write_stand_in_game(game, {.lines = true});
    open_window();
    Classic::browser(window).config()->set("Game", "game_path", game.string());
    user_select(row_of("Charlie"));
    sort_by(3, true);
    ASSERT_EQ(shown_order(), (std::vector<std::string>{"alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(selected_hostname(), "Charlie");
    EXPECT_EQ(picked_hostname(), "Charlie");
    ServerFilter not_empty;
    not_empty.hide_empty = true;  // alpha goes
    Classic::set_filter(window, not_empty);
    pump_for(50ms);
    ASSERT_EQ(shown_order(), (std::vector<std::string>{"Bravo", "Charlie"}));
    EXPECT_EQ(selected_hostname(), "Charlie");
    EXPECT_EQ(picked_hostname(), "Charlie");
    EXPECT_TRUE(Classic::controls(window).join_button->IsEnabled());
    wxCommandEvent event;
    Classic::join(window);
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(game_dir / "record"); }));
    const std::string port = Classic::browser(window).rows()[row_of("Charlie")].get_text("port");
    EXPECT_EQ(test::read_game_record(game_dir), "[+join]\n[127.0.0.1:" + port + "]\n");
}

// Join also says on the status line that the game is starting for that server, and, over the
// lobby's texts once it is back, when the game ended at once.
TEST_F(ClassicWindowTest, JoinLogsOutWaitsForTheGameAndLogsInAgain) {
    test::TempFolder game_folder;
    const fs::path game_dir = game_folder.path() / "FEAR Combat (SEC2)";
    const fs::path game = game_dir / "FEARMP.exe";
    test::write_stand_in_game(game, {.lines = true, .wait = true});
    open_window();
    ASSERT_TRUE(pump_until([&] { return lobby_->requests("login").size() == 1; }));
    ASSERT_TRUE(pump_until([&] { return Classic::heartbeat_period(window).has_value(); }));
    Classic::browser(window).config()->set("Game", "game_path", game.string());

    user_select(row_of("Bravo"));
    ASSERT_TRUE(pump_until([&] { return server_updated(Classic::status_text(window)); }));
    wxCommandEvent event;
    Classic::join(window);
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(game_dir / "record"); }));
    const std::string port = Classic::browser(window).rows()[row_of("Bravo")].get_text("port");
    EXPECT_EQ(test::read_game_record(game_dir), "[+join]\n[127.0.0.1:" + port + "]\n");
    EXPECT_TRUE(pump_until(
        [&] { return Classic::status_text(window) == "Starting the game for Bravo..."; }));
    EXPECT_EQ(lobby_->requests("logout").size(), 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(window->IsShown());
    EXPECT_TRUE(Classic::game_running(window));
    pump_for(500ms);
    EXPECT_EQ(lobby_->requests("login").size(), 1u);  // not while the game runs

    const std::size_t lists = lobby_->requests("get_lobby").size();
    test::write_text(game_dir / "quit", "");
    EXPECT_TRUE(pump_until([&] { return lobby_->requests("login").size() == 2; }));
    EXPECT_FALSE(Classic::game_running(window));
    // The lobby's list comes back; the game's quick end is told over its text.
    EXPECT_TRUE(pump_until([&] { return lobby_->requests("get_lobby").size() > lists; }));
    EXPECT_TRUE(pump_until(
        [&] { return Classic::status_text(window) == "The game for Bravo ended at once."; }));
}

TEST_F(ClassicWindowTest, JoinRefusals) {
    open_window();
    wxCommandEvent event;
    Classic::join(window);  // nothing selected: nothing
    // The locked server asks first, then finds no game.
    std::vector<ServerRecord> list = Classic::browser(window).all();
    list[row_of("alpha")].set("password", "1");
    Classic::browser(window).deliver_list(std::move(list));
    user_select(row_of("alpha"));
    password_answer.reset();
    Classic::join(window);  // cancelled
    EXPECT_TRUE(boxes.empty());
    password_answer = "";
    Classic::browser(window).config()->set("Game", "game_path", "");
    Classic::join(window);
    password_answer = "a\"b";
    Classic::browser(window).config()->set("Game", "game_path",
                                           (public_folder.root() / "launcher_config.ini").string());
    test::write_text(public_folder.root() / "launcher_config.ini", "x");
    Classic::join(window);
    EXPECT_EQ(boxes,
              (std::vector<std::string>{
                  "Game Path Missing: FEAR Combat executable path is not configured or not found.",
                  "Game Error: " + std::string(JOIN_PASSWORD_QUOTE_TEXT)}));
    EXPECT_EQ(lobby_->requests("logout").size(), 0u);
}

TEST_F(ClassicWindowTest, AddServerChecksThePortAndSendsTheForm) {
    open_window();
    wxCommandEvent event;
    for (const char* port : {"0", "65536", "27a", ""}) {
        Classic::controls(window).ip_field->SetValue("10.1.2.3");
        Classic::controls(window).port_field->SetValue(port);
        Classic::add_server(window);
    }
    EXPECT_EQ(boxes, std::vector<std::string>(
                         4, "Input Error: Please enter a valid IP and Port number (1-65535)."));
    EXPECT_TRUE(updates_->registrations().empty());

    boxes.clear();
    updates_->set_registration_answer(200, "Server refused: not reachable.");
    ASSERT_EQ(Classic::browser(window).config()->get("Advanced", "server_registration_url"),
              simulator_->http().base_url());
    Classic::controls(window).ip_field->SetValue(" 10.1.2.3&x=1 ");
    Classic::controls(window).port_field->SetValue("27888");
    Classic::add_server(window);
    EXPECT_EQ(Classic::status_text(window), "Attempting to add server 10.1.2.3&x=1:27888...");
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0], "Add Server Result: Server refused: not reachable.");
    ASSERT_EQ(updates_->registrations().size(), 1u);
    EXPECT_EQ(updates_->registrations()[0].ip, "10.1.2.3&x=1");
    EXPECT_EQ(updates_->registrations()[0].port, "27888");
    EXPECT_TRUE(Classic::searching(window));  // a search follows
    EXPECT_EQ(Classic::controls(window).ip_field->GetValue(), " 10.1.2.3&x=1 ");
}

TEST_F(ClassicWindowTest, UpdateNoticeAndItsResetAfterTheDialog) {
    test::TempFolder game_folder;
    const fs::path game = game_folder.path() / "FEARMP.exe";
    test::write_text(game, "game");
    auto component = [](const char* id, const char* file, const char* folder) {
        sim::SimUpdateComponent c;
        c.id = id;
        c.name = id;
        c.filename = file;
        c.relative_path = folder;
        c.latest_date = "2024-03-10";
        c.content = "new";
        return c;
    };
    // Neither file is installed: both need updating.
    updates_->set_components(
        {component("patch", "patch.dll", ""), component("maps", "maps.arch00", "Game")});
    {
        ConfigManager config;
        config.set("Game", "game_path", game.string());
    }
    open_window();
    ASSERT_TRUE(
        pump_until([&] { return Classic::status_text(window, 1) != "Version: 2.2.0.0"; }, 20s));
    EXPECT_EQ(Classic::status_text(window, 1), "Version: 2.2.0.0 (2 updates!)");
    EXPECT_NE(std::find(notices.begin(), notices.end(),
                        "Updates Available: 2 update(s) available. Click Status Bar to review"),
              notices.end());
    EXPECT_TRUE(test::save_window_screenshot(window, screenshots() / "update_notice.png"));

    // A click inside the second field opens the dialog; closing it resets the field.
    int dialogs = 0;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<UpdateWindow*>(top);
            if (dialog && dialog->IsModal() && !dialog->busy()) {
                ++dialogs;
                dialog->EndModal(wxID_CANCEL);
                return;
            }
        }
    });
    closer.Start(100);
    wxRect field;
    ASSERT_TRUE(Classic::controls(window).status_bar->GetFieldRect(1, field));
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetPosition(field.GetPosition() + wxPoint(5, 5));
    click.SetEventObject(Classic::controls(window).status_bar);
    Classic::controls(window).status_bar->ProcessWindowEvent(click);
    ASSERT_TRUE(pump_until([&] { return dialogs == 1; }));
    EXPECT_TRUE(
        pump_until([&] { return Classic::status_text(window, 1) == "Version: 2.2.0.0"; }, 2s));
    // The check 1 s later finds the same two updates again.
    EXPECT_TRUE(pump_until(
        [&] { return Classic::status_text(window, 1) == "Version: 2.2.0.0 (2 updates!)"; }));
    closer.Stop();

    // A click in the first field opens nothing.
    wxRect first;
    Classic::controls(window).status_bar->GetFieldRect(0, first);
    click.SetPosition(first.GetPosition() + wxPoint(5, 5));
    Classic::controls(window).status_bar->ProcessWindowEvent(click);
    pump_for(300ms);
    EXPECT_EQ(dialogs, 1);
}

TEST_F(ClassicWindowTest, CloseLogsOutWithoutHoldingTheWindow) {
    open_window();
    ASSERT_TRUE(pump_until([&] { return lobby_->requests("login").size() == 1; }));
    // A slow lobby: the logout takes its time, the interface does not wait for it.
    lobby_->set_fault("logout", sim::LobbyFault::delayed(1500ms));
    const auto started = std::chrono::steady_clock::now();
    window->Close(true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_TRUE(Classic::closing(window));
    EXPECT_FALSE(window->IsShown());
    bool gone = false;
    window->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == window) gone = true;
        e.Skip();
    });
    ASSERT_TRUE(pump_until([&] { return gone; }, 5s));
    window = nullptr;
    EXPECT_EQ(lobby_->requests("logout").size(), 1u);
}

TEST_F(ClassicWindowTest, FriendsAreExactNamesAndAnnouncedAfterSearches) {
    {
        ConfigManager config;
        config.set("Friends", "friend_names", " bravo-p1 ,Bravo-p0,,");
        config.set("Notifications", "notify_friend_join", "True");
        config.set("Notifications", "notify_friend_leave", "True");
    }
    open_window();
    // Loaded, trimmed, sorted without regard to case; the one online announced.
    ASSERT_EQ(Classic::controls(window).friends_listbox->GetCount(), 2u);
    EXPECT_EQ(Classic::controls(window).friends_listbox->GetString(0), "Bravo-p0");
    EXPECT_EQ(notices, (std::vector<std::string>{"Friends Online: Bravo-p0 on Bravo"}));
    EXPECT_EQ(Classic::browser(window).friends().whereabouts().at("Charlie-p2"), "Charlie");

    // A player of the selected server becomes a friend; "bravo-p1" is not "Bravo-p1".
    user_select(row_of("Bravo"));
    ASSERT_EQ(Classic::controls(window).players_list->GetItemCount(), 12);
    EXPECT_EQ(Classic::controls(window).players_list->GetItemText(1, 0), "Bravo-p1");
    EXPECT_FALSE(Classic::controls(window).add_friend_button->IsEnabled());
    Classic::controls(window).players_list->SetItemState(1, wxLIST_STATE_SELECTED,
                                                         wxLIST_STATE_SELECTED);
    pump_for(50ms);
    EXPECT_TRUE(Classic::controls(window).add_friend_button->IsEnabled());
    wxCommandEvent event;
    Classic::add_friend(window);
    EXPECT_EQ(Classic::browser(window).friends().names(),
              (std::vector<std::string>{"Bravo-p0", "bravo-p1", "Bravo-p1"}));
    EXPECT_FALSE(Classic::controls(window).add_friend_button->IsEnabled());
    EXPECT_EQ(ConfigManager().get("Friends", "friend_names"), "Bravo-p0,bravo-p1,Bravo-p1");

    Classic::controls(window).friends_listbox->SetSelection(0);
    wxCommandEvent choose(wxEVT_LISTBOX, Classic::controls(window).friends_listbox->GetId());
    choose.SetEventObject(Classic::controls(window).friends_listbox);
    Classic::controls(window).friends_listbox->ProcessWindowEvent(choose);
    EXPECT_TRUE(Classic::controls(window).remove_friend_button->IsEnabled());
    Classic::remove_friend(window);
    EXPECT_EQ(Classic::browser(window).friends().names(),
              (std::vector<std::string>{"bravo-p1", "Bravo-p1"}));
    EXPECT_FALSE(Classic::controls(window).remove_friend_button->IsEnabled());

    // Bravo empties: its friend leaves. A single refresh announces nothing.
    notices.clear();
    simulator_->farm().update(farm_id("Bravo"), [](sim::GameServerConfig& c) {
        c.players.clear();
        c.numplayers = 0;
    });
    search_again();
    EXPECT_EQ(notices, (std::vector<std::string>{"Friend Left: Bravo-p1 has left: Bravo"}));
}

// At the size it opens with, at any display scale, the panel below the server list has room
// for a few rows in each of its lists, and every label shows its whole text.
TEST_F(ClassicWindowTest, FirstSizeLeavesRoomForTheDetailsAtAnyScale) {
    open_window();
    user_select(row_of("Bravo"));
    ASSERT_EQ(Classic::controls(window).players_list->GetItemCount(), 12);
    pump_for(50ms);
    const double scale = window->GetDPIScaleFactor();
    // The run at another scale says which, so that one left at 100 % cannot pass for it.
    if (const char* expected = std::getenv("TARNWICK_TEST_DISPLAY_SCALE")) {
        ASSERT_EQ(scale, std::atof(expected));
    }
    EXPECT_GE(Classic::controls(window).players_list->GetCountPerPage(), 4) << "at scale " << scale;
    for (wxWindow* list : std::initializer_list<wxWindow*>{
             Classic::controls(window).friends_listbox, Classic::controls(window).lobby_listbox}) {
        EXPECT_GE(list->GetClientSize().y, 4 * list->GetCharHeight())
            << list->GetName() << " at scale " << scale;
    }
    const wxRect last_row = Classic::controls(window).server_list->GetItemRect(
        Classic::model(window)->GetItem(static_cast<unsigned>(std::size(SERVERS) - 1)));
    EXPECT_LE(last_row.GetBottom(), Classic::controls(window).server_list->GetClientSize().y);
    for (const std::string& cut : test::cut_labels(window)) ADD_FAILURE() << cut;
    // The "POWERED BY" picture grows with the display like the text beside it.
    const wxBitmap& logo = (*Classic::icon_cache(window))["powered_by"];
    ASSERT_TRUE(logo.IsOk());
    int pictures = 0;
    for (wxWindow* child : Classic::controls(window).main_panel->GetChildren())
        if (auto* picture = dynamic_cast<wxStaticBitmap*>(child)) {
            ++pictures;
            EXPECT_EQ(picture->GetSize(), window->FromDIP(logo.GetSize())) << "at scale " << scale;
        }
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(test::save_window_screenshot(
        window,
        screenshots() / ("first_size_at_" + std::to_string(wxRound(scale * 100)) + ".png")));
}

// The ping choice shows its longest item whole and clear of its drop-down arrow at any scale.
TEST_F(ClassicWindowTest, PingChoiceHoldsItsLongestItemAtAnyScale) {
    open_window();
    wxChoice* choice = Classic::controls(window).ping_choice;
    ASSERT_GT(choice->GetCount(), 1u);
    int longest = 0;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        longest = std::max(longest, choice->GetTextExtent(choice->GetString(i)).x);
    const double scale = window->GetDPIScaleFactor();
    if (const char* expected = std::getenv("TARNWICK_TEST_DISPLAY_SCALE")) {
        ASSERT_EQ(scale, std::atof(expected));
    }
#ifdef __WXMSW__
    // Windows draws the text in the item's part, a little in from its left, up to the arrow.
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(choice->GetHWND(), &info));
    EXPECT_GE(info.rcButton.left - info.rcItem.left, longest + choice->FromDIP(6))
        << "at scale " << scale;
#else
    choice->InvalidateBestSize();
    EXPECT_GE(choice->GetSize().x, std::max(choice->GetBestSize().x, longest))
        << "at scale " << scale;
#endif
}

TEST_F(ClassicWindowTest, ModelsCompareByRowAndIgnoreRowsOutsideTheList) {
    open_window();
    ServerDataViewModel& model = *Classic::model(window);
    EXPECT_EQ(model.GetColumnCount(), 8u);
    EXPECT_EQ(model.GetColumnType(0), "wxDataViewIconText");
    EXPECT_EQ(model.GetColumnType(3), "string");
    wxDataViewItemAttr attr;
    EXPECT_FALSE(model.GetAttrByRow(0, 3, attr));
    EXPECT_FALSE(model.SetValueByRow(wxVariant("x"), 0, 3));
    const wxDataViewItem bravo = model.GetItem(row_of("Bravo"));
    const wxDataViewItem alpha = model.GetItem(row_of("alpha"));
    EXPECT_EQ(model.Compare(bravo, alpha, 5, true), 1);
    EXPECT_EQ(model.Compare(bravo, alpha, 5, false), -1);
    EXPECT_EQ(model.Compare(bravo, alpha, 3, true), 1);  // "bravo" after "alpha"

    ServerRecord options;
    options.set("options", "(20)(16);(84)(1);(99);");
    ServerOptionsViewModel option_rows(&options);
    ASSERT_EQ(option_rows.GetCount(), 2u);
    wxVariant value;
    option_rows.GetValueByRow(value, 0, 0);
    EXPECT_EQ(value.GetString(), "Max Players");
    option_rows.GetValueByRow(value, 1, 1);
    EXPECT_EQ(value.GetString(), "1");
    EXPECT_EQ(ServerOptionsViewModel(nullptr).GetCount(), 0u);

    ServerDetailsViewModel details(&Classic::browser(window).rows()[0], Classic::flag_icons(window),
                                   Classic::icon_cache(window));
    ASSERT_EQ(details.GetCount(), 6u);
    details.GetValueByRow(value, 1, 1);
    wxDataViewIconText country;
    country << value;
    EXPECT_EQ(country.GetText(), "Germany");
    EXPECT_TRUE(country.GetBitmapBundle().IsOk());  // the flag
    EXPECT_EQ(
        ServerDetailsViewModel(nullptr, Classic::flag_icons(window), Classic::icon_cache(window))
            .GetCount(),
        0u);
}

}  // namespace
}  // namespace tarnwick::ui
