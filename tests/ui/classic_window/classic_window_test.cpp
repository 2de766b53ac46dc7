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
    int players;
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

    void TearDown() override {
        destroy_window();
        lobby_->release();
        simulator_->stop();
    }

    void open_window() {
        open_window_only();
        ASSERT_TRUE(
            pump_until([&] { return window->server_model && !window->is_full_refreshing; }));
    }

    // Runs a full search and waits for its result.
    void search_again() {
        window->_find_servers();
        ASSERT_TRUE(window->is_full_refreshing);
        ASSERT_TRUE(pump_until([&] { return !window->is_full_refreshing; }));
        pump_for(50ms);  // the control lays out its new rows
    }

    // Host names top to bottom as the control shows them.
    std::vector<std::string> shown_order() {
        std::vector<std::pair<int, std::string>> rows;
        for (std::size_t i = 0; i < window->browser().rows().size(); ++i) {
            const wxRect rect = window->server_list->GetItemRect(
                window->server_model->GetItem(static_cast<unsigned>(i)));
            rows.emplace_back(rect.y, window->browser().rows()[i].get_text("hostname"));
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> names;
        for (auto& [y, name] : rows) names.push_back(name);
        return names;
    }

    void sort_by(unsigned column, bool ascending) {
        // What a click on the header does: the column and direction are set (the column sorted
        // before is no longer), the rows re-sorted.
        wxDataViewColumn* const clicked = window->server_list->GetColumn(column);
        if (wxDataViewColumn* sorted = window->server_list->GetSortingColumn();
            sorted && sorted != clicked)
            sorted->UnsetAsSortKey();
        clicked->SetSortOrder(ascending);
        window->server_model->Resort();
        wxDataViewEvent sorted(wxEVT_DATAVIEW_COLUMN_SORTED, window->server_list, clicked);
        window->server_list->ProcessWindowEvent(sorted);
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
        ServerRecord* record = window->selected_record();
        return record ? record->get_text("hostname") : "(none)";
    }
    // The server the browser keeps as picked.
    std::string picked_hostname() {
        const ServerRecord* picked = window->browser().selected_server();
        return picked ? picked->get_text("hostname") : "(none)";
    }

    std::unique_ptr<test::SimulatorScene> simulator_;
    sim::LobbyService* lobby_ = nullptr;
    sim::UpdateService* updates_ = nullptr;
};

TEST_F(ClassicWindowTest, ListFillsAndSortsByEverySortableColumn) {
    open_window();
    // The lobby's own texts may have followed the list's in the status line.
    EXPECT_EQ(window->browser().list_status(), "Found 3 servers with 15 total players.");
    EXPECT_EQ(window->status_text(1), "Version: 2.2.0.0");
    ASSERT_EQ(window->browser().rows().size(), 3u);
    EXPECT_EQ(window->browser().rows()[0].get_text("country_code"), "de");
    EXPECT_EQ(window->browser().rows()[0].get_text("country_name"), "Germany");
    EXPECT_TRUE(window->find_button->IsEnabled());
    EXPECT_FALSE(window->join_button->IsEnabled());

    // A row's cells as the model gives them.
    const std::size_t bravo = row_of("Bravo");
    wxVariant value;
    window->server_model->GetValueByRow(value, bravo, 5);
    EXPECT_EQ(value.GetString(), "12/16");
    window->server_model->GetValueByRow(value, bravo, 6);
    EXPECT_EQ(value.GetString(), "TDM");

    // The lobby start-up ran too.
    EXPECT_TRUE(pump_until([&] { return window->lobby_listbox->GetCount() >= 2; }));
    EXPECT_EQ(window->lobby_listbox->GetString(0), "Ember");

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
    ASSERT_TRUE(pump_until(
        [&] { return window->status_text().find("did not respond.") != std::string::npos; }));
    EXPECT_EQ(window->browser().rows()[row_of("Charlie")].get_text("ping"), "OFFLINE");
    EXPECT_EQ(selected_hostname(), "Charlie");

    // A silent server sorts after every answering one by ping, first in descending order.
    sort_by(4, true);
    EXPECT_EQ(shown_order(), (std::vector<std::string>{"Bravo", "alpha", "Charlie"}));
    sort_by(4, false);
    EXPECT_EQ(shown_order(), (std::vector<std::string>{"Charlie", "alpha", "Bravo"}));
    wxVariant ping;
    window->server_model->GetValueByRow(ping, row_of("Charlie"), 4);
    EXPECT_EQ(ping.GetString(), "OFFLINE");
    window->server_model->GetValueByRow(ping, row_of("Charlie"), 5);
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
    EXPECT_EQ(arrow_direction(window->server_list, screenshots() / "sorted_up.png"), "up");
    sort_by(3, false);
    ASSERT_EQ(shown_order(), (std::vector<std::string>{"Charlie", "Bravo", "alpha"}));
    EXPECT_EQ(arrow_direction(window->server_list, screenshots() / "sorted_down.png"), "down");
}

TEST_F(ClassicWindowTest, SelectionSurvivesAFullSearchWithoutASecondRefresh) {
    open_window();
    sort_by(5, false);  // fullest first: Bravo, Charlie, alpha
    ASSERT_EQ(shown_order(), (std::vector<std::string>{"Bravo", "Charlie", "alpha"}));
    const std::size_t before = queries("Charlie");
    user_select(row_of("Charlie"));
    ASSERT_TRUE(pump_until([&] { return server_updated(window->status_text()); }));
    EXPECT_EQ(queries("Charlie"), before + 1);
    EXPECT_TRUE(window->join_button->IsEnabled());

    // Charlie fills up and moves to the top at the next search.
    simulator_->farm().update(farm_id("Charlie"), [](sim::GameServerConfig& c) {
        c.numplayers = 20;
        c.mapname = "Refinery";
    });
    search_again();
    EXPECT_EQ(queries("Charlie"), before + 2);
    EXPECT_EQ(shown_order(), (std::vector<std::string>{"Charlie", "Bravo", "alpha"}));
    EXPECT_EQ(selected_hostname(), "Charlie");
    EXPECT_EQ(window->browser().selected_row(), row_of("Charlie"));
    EXPECT_TRUE(window->join_button->IsEnabled());
    // The details show the fresh record.
    wxVariant value;
    window->details_view->GetModel()->GetValue(
        value, static_cast<wxDataViewIndexListModel*>(window->details_view->GetModel())->GetItem(4),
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
    EXPECT_EQ(window->browser().rows().size(), 2u);
    EXPECT_EQ(selected_hostname(), "(none)");
    EXPECT_FALSE(window->browser().selected_row());
    EXPECT_FALSE(window->join_button->IsEnabled());
    EXPECT_EQ(static_cast<wxDataViewIndexListModel*>(window->details_view->GetModel())->GetCount(),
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
    ASSERT_TRUE(pump_until([&] { return server_updated(window->status_text()); }));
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
    window->config_manager->set("Game", "game_path", game.string());
    user_select(row_of("Charlie"));
    sort_by(3, true);
    ASSERT_EQ(shown_order(), (std::vector<std::string>{"alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(selected_hostname(), "Charlie");
    EXPECT_EQ(picked_hostname(), "Charlie");
    ServerFilter not_empty;
    not_empty.hide_empty = true;  // alpha goes
    window->set_filter(not_empty);
    pump_for(50ms);
    ASSERT_EQ(shown_order(), (std::vector<std::string>{"Bravo", "Charlie"}));
    EXPECT_EQ(selected_hostname(), "Charlie");
    EXPECT_EQ(picked_hostname(), "Charlie");
    EXPECT_TRUE(window->join_button->IsEnabled());
    wxCommandEvent event;
    window->join_action(event);
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(game_dir / "record"); }));
    const std::string port = window->browser().rows()[row_of("Charlie")].get_text("port");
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
    ASSERT_TRUE(pump_until([&] { return window->heartbeat_timer.IsRunning(); }));
    window->config_manager->set("Game", "game_path", game.string());

    user_select(row_of("Bravo"));
    ASSERT_TRUE(pump_until([&] { return server_updated(window->status_text()); }));
    wxCommandEvent event;
    window->join_action(event);
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(game_dir / "record"); }));
    const std::string port = window->browser().rows()[row_of("Bravo")].get_text("port");
    EXPECT_EQ(test::read_game_record(game_dir), "[+join]\n[127.0.0.1:" + port + "]\n");
    EXPECT_TRUE(
        pump_until([&] { return window->status_text() == "Starting the game for Bravo..."; }));
    EXPECT_EQ(lobby_->requests("logout").size(), 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(window->IsShown());
    EXPECT_TRUE(window->game_running());
    pump_for(500ms);
    EXPECT_EQ(lobby_->requests("login").size(), 1u);  // not while the game runs

    const std::size_t lists = lobby_->requests("get_lobby").size();
    test::write_text(game_dir / "quit", "");
    EXPECT_TRUE(pump_until([&] { return lobby_->requests("login").size() == 2; }));
    EXPECT_FALSE(window->game_running());
    // The lobby's list comes back; the game's quick end is told over its text.
    EXPECT_TRUE(pump_until([&] { return lobby_->requests("get_lobby").size() > lists; }));
    EXPECT_TRUE(
        pump_until([&] { return window->status_text() == "The game for Bravo ended at once."; }));
}

TEST_F(ClassicWindowTest, JoinRefusals) {
    open_window();
    wxCommandEvent event;
    window->join_action(event);  // nothing selected: nothing
    // The locked server asks first, then finds no game.
    window->browser().rows()[row_of("alpha")].set("password", "1");
    user_select(row_of("alpha"));
    password_answer.reset();
    window->join_action(event);  // cancelled
    EXPECT_TRUE(boxes.empty());
    password_answer = "";
    window->config_manager->set("Game", "game_path", "");
    window->join_action(event);
    password_answer = "a\"b";
    window->config_manager->set("Game", "game_path",
                                (public_folder.root() / "launcher_config.ini").string());
    test::write_text(public_folder.root() / "launcher_config.ini", "x");
    window->join_action(event);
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
        window->ip_field->SetValue("10.1.2.3");
        window->port_field->SetValue(port);
        window->on_add_server(event);
    }
    EXPECT_EQ(boxes, std::vector<std::string>(
                         4, "Input Error: Please enter a valid IP and Port number (1-65535)."));
    EXPECT_TRUE(updates_->registrations().empty());

    boxes.clear();
    updates_->set_registration_answer(200, "Server refused: not reachable.");
    ASSERT_EQ(window->config_manager->get("Advanced", "server_registration_url"),
              simulator_->http().base_url());
    window->ip_field->SetValue(" 10.1.2.3&x=1 ");
    window->port_field->SetValue("27888");
    window->on_add_server(event);
    EXPECT_EQ(window->status_text(), "Attempting to add server 10.1.2.3&x=1:27888...");
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0], "Add Server Result: Server refused: not reachable.");
    ASSERT_EQ(updates_->registrations().size(), 1u);
    EXPECT_EQ(updates_->registrations()[0].ip, "10.1.2.3&x=1");
    EXPECT_EQ(updates_->registrations()[0].port, "27888");
    EXPECT_TRUE(window->is_full_refreshing);  // a search follows
    EXPECT_EQ(window->ip_field->GetValue(), " 10.1.2.3&x=1 ");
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
    ASSERT_TRUE(pump_until([&] { return window->status_text(1) != "Version: 2.2.0.0"; }, 20s));
    EXPECT_EQ(window->status_text(1), "Version: 2.2.0.0 (2 updates!)");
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
    ASSERT_TRUE(window->status_bar->GetFieldRect(1, field));
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.SetPosition(field.GetPosition() + wxPoint(5, 5));
    click.SetEventObject(window->status_bar);
    window->status_bar->ProcessWindowEvent(click);
    ASSERT_TRUE(pump_until([&] { return dialogs == 1; }));
    EXPECT_TRUE(pump_until([&] { return window->status_text(1) == "Version: 2.2.0.0"; }, 2s));
    // The check 1 s later finds the same two updates again.
    EXPECT_TRUE(
        pump_until([&] { return window->status_text(1) == "Version: 2.2.0.0 (2 updates!)"; }));
    closer.Stop();

    // A click in the first field opens nothing.
    wxRect first;
    window->status_bar->GetFieldRect(0, first);
    click.SetPosition(first.GetPosition() + wxPoint(5, 5));
    window->status_bar->ProcessWindowEvent(click);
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
    EXPECT_TRUE(window->closing());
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
    ASSERT_EQ(window->friends_listbox->GetCount(), 2u);
    EXPECT_EQ(window->friends_listbox->GetString(0), "Bravo-p0");
    EXPECT_EQ(notices, (std::vector<std::string>{"Friends Online: Bravo-p0 on Bravo"}));
    EXPECT_EQ(window->browser().friends().whereabouts().at("Charlie-p2"), "Charlie");

    // A player of the selected server becomes a friend; "bravo-p1" is not "Bravo-p1".
    user_select(row_of("Bravo"));
    ASSERT_EQ(window->players_list->GetItemCount(), 12);
    EXPECT_EQ(window->players_list->GetItemText(1, 0), "Bravo-p1");
    EXPECT_FALSE(window->add_friend_button->IsEnabled());
    window->players_list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    pump_for(50ms);
    EXPECT_TRUE(window->add_friend_button->IsEnabled());
    wxCommandEvent event;
    window->_add_friend_action(event);
    EXPECT_EQ(window->browser().friends().names(),
              (std::vector<std::string>{"Bravo-p0", "bravo-p1", "Bravo-p1"}));
    EXPECT_FALSE(window->add_friend_button->IsEnabled());
    EXPECT_EQ(ConfigManager().get("Friends", "friend_names"), "Bravo-p0,bravo-p1,Bravo-p1");

    window->friends_listbox->SetSelection(0);
    wxCommandEvent choose(wxEVT_LISTBOX, window->friends_listbox->GetId());
    choose.SetEventObject(window->friends_listbox);
    window->friends_listbox->ProcessWindowEvent(choose);
    EXPECT_TRUE(window->remove_friend_button->IsEnabled());
    window->_remove_friend_action(event);
    EXPECT_EQ(window->browser().friends().names(),
              (std::vector<std::string>{"bravo-p1", "Bravo-p1"}));
    EXPECT_FALSE(window->remove_friend_button->IsEnabled());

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
    ASSERT_EQ(window->players_list->GetItemCount(), 12);
    pump_for(50ms);
    const double scale = window->GetDPIScaleFactor();
    // The run at another scale says which, so that one left at 100 % cannot pass for it.
    if (const char* expected = std::getenv("TARNWICK_TEST_DISPLAY_SCALE")) {
        ASSERT_EQ(scale, std::atof(expected));
    }
    EXPECT_GE(window->players_list->GetCountPerPage(), 4) << "at scale " << scale;
    for (wxWindow* list :
         std::initializer_list<wxWindow*>{window->friends_listbox, window->lobby_listbox}) {
        EXPECT_GE(list->GetClientSize().y, 4 * list->GetCharHeight())
            << list->GetName() << " at scale " << scale;
    }
    const wxRect last_row = window->server_list->GetItemRect(
        window->server_model->GetItem(static_cast<unsigned>(std::size(SERVERS) - 1)));
    EXPECT_LE(last_row.GetBottom(), window->server_list->GetClientSize().y);
    for (const std::string& cut : test::cut_labels(window)) ADD_FAILURE() << cut;
    // The "POWERED BY" picture grows with the display like the text beside it.
    const wxBitmap& logo = window->icon_cache["powered_by"];
    ASSERT_TRUE(logo.IsOk());
    int pictures = 0;
    for (wxWindow* child : window->main_panel->GetChildren())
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
    wxChoice* choice = window->ping_choice;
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
    ServerDataViewModel& model = *window->server_model;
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

    const ServerRecord before = window->browser().rows()[0];
    ServerRecord change;
    change.set("ping", "7");
    model.update_server_data(99, change);
    EXPECT_EQ(window->browser().rows()[0], before);
    model.update_server_data(0, change);
    EXPECT_EQ(window->browser().rows()[0].get_text("ping"), "7");
    EXPECT_EQ(window->browser().rows()[0].get_text("country_name"), "Germany");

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

    ServerDetailsViewModel details(&window->browser().rows()[0], window->_flag_icons(),
                                   &window->icon_cache);
    ASSERT_EQ(details.GetCount(), 6u);
    details.GetValueByRow(value, 1, 1);
    wxDataViewIconText country;
    country << value;
    EXPECT_EQ(country.GetText(), "Germany");
    EXPECT_TRUE(country.GetBitmapBundle().IsOk());  // the flag
    EXPECT_EQ(
        ServerDetailsViewModel(nullptr, window->_flag_icons(), &window->icon_cache).GetCount(), 0u);
}

}  // namespace
}  // namespace tarnwick::ui
