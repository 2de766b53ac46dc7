// The classic window's rules: cell texts, sort order, detail rows, friends and their notices,
// the lobby's answers, the add-server input and the update texts.
#include <gtest/gtest.h>

#include "services/classic_window/classic_window_logic.h"
#include "services/friends/friend_names.h"

namespace tarnwick::classic {
namespace {

// Stores each value as text. Tests that need a real number, as for a player count, set that field
// afterwards.
ServerRecord record(std::initializer_list<std::pair<const char*, const char*>> fields) {
    ServerRecord r;
    for (const auto& [key, value] : fields) r.set(key, value);
    return r;
}

TEST(ClassicCells, TextsAndDefaults) {
    ServerRecord full = record({{"hostname", "Alpha"},
                                {"mapname", "Docks"},
                                {"gametype", "TeamDeathmatch"},
                                {"ping", "45"},
                                {"maxplayers", "16"}});
    // The player count is a number and the maximum is text; the cell has to join both kinds into
    // "5/16".
    full.set("numplayers", 5);
    EXPECT_EQ(cell_text(full, "players"), "5/16");
    EXPECT_EQ(cell_text(full, "ping"), "45");
    EXPECT_EQ(cell_text(full, "gametype"), "TDM");
    EXPECT_EQ(cell_text(full, "hostname"), "Alpha");
    EXPECT_EQ(cell_text(full, "mapname"), "Docks");

    // A record without fields still fills each column. The game type's "N/a" differs from the
    // ping's "N/A" and has the same form as an unlisted game mode: first letter upper, the rest
    // lower.
    const ServerRecord empty;
    EXPECT_EQ(cell_text(empty, "players"), "0/0");
    EXPECT_EQ(cell_text(empty, "ping"), "N/A");
    EXPECT_EQ(cell_text(empty, "gametype"), "N/a");
    EXPECT_EQ(cell_text(empty, "hostname"), "Unknown");
    EXPECT_EQ(cell_text(empty, "mapname"), "Unknown");
    EXPECT_EQ(flag_code(empty), "un");
    EXPECT_EQ(os_icon_key(empty), "windows");
    EXPECT_EQ(lock_icon_key(empty), "open");
    EXPECT_EQ(os_icon_key(record({{"linux", "1"}})), "linux");
    EXPECT_EQ(lock_icon_key(record({{"password", "1"}})), "locked");
}

TEST(ClassicCells, GameModes) {
    // The first five modes have short names that are found in whatever letter case the server
    // sends. The last two have none and are merely recapitalised, so "eLIMINATION" becomes
    // "Elimination".
    const std::pair<const char*, const char*> cases[] = {
        {"ctf", "CTF"},
        {"DeathMatch", "DM"},
        {"teamdeathmatch", "TDM"},
        {"TEAMSLOWMODEATHMATCH", "SlowMo TDM"},
        {"slowmodeathmatch", "SlowMo DM"},
        {"capturethebase", "Capturethebase"},
        {"eLIMINATION", "Elimination"},
    };
    for (const auto& [mode, shown] : cases)
        EXPECT_EQ(game_mode_text(record({{"gametype", mode}})), shown) << mode;
}

TEST(ClassicSort, PingPlayersAndText) {
    ServerRecord fast = record({{"ping", "30"}, {"gametype", "ctf"}, {"hostname", "b"}});
    ServerRecord slow = record({{"ping", "999"}, {"gametype", "DM"}, {"hostname", "A"}});
    ServerRecord offline = record({{"ping", "OFFLINE"}});
    ServerRecord missing;
    // The result is -1, 0 or 1 for the order on screen, so the descending flag turns the sign
    // around.
    EXPECT_EQ(compare_servers(fast, slow, "ping", true), -1);
    EXPECT_EQ(compare_servers(fast, slow, "ping", false), 1);
    // "OFFLINE" is no number and ranks as SILENT_PING, behind even a ping of 999. A missing ping
    // ranks the same, so the two compare as equal.
    EXPECT_EQ(compare_servers(offline, slow, "ping", true), 1);
    EXPECT_EQ(compare_servers(offline, missing, "ping", true), 0);
    EXPECT_EQ(ping_sort_value(offline), SILENT_PING);
    // Raw game type, case-insensitively: "ctf" before "DM" although "CTF" is shown.
    EXPECT_EQ(compare_servers(fast, slow, "gametype", true), -1);
    EXPECT_EQ(compare_servers(fast, slow, "hostname", true), 1);

    ServerRecord p0, p3, p12;
    p0.set("numplayers", 0);
    p3.set("numplayers", 3);
    p12.set("numplayers", 12);
    p3.set("maxplayers", 64);  // plays no part
    EXPECT_EQ(compare_servers(p0, p3, "players", true), -1);
    // Counts compare as numbers: 12 comes after 3, where a comparison of texts would put "12"
    // first.
    EXPECT_EQ(compare_servers(p12, p3, "players", true), 1);
    EXPECT_EQ(compare_servers(p12, p3, "players", false), -1);
}

TEST(ClassicDetails, RowsOfAServer) {
    // A null pointer is allowed and gives no rows, unlike an empty record, which gives its rows
    // filled with defaults.
    EXPECT_TRUE(server_detail_rows(nullptr).empty());
    ServerRecord s = record({{"hostname", "Alpha"},
                             {"password", "1"},
                             {"country_code", "de"},
                             {"linux", "1"},
                             {"gametype", "ctf"},
                             {"ip", "10.0.0.1"}});
    s.set("port", 27888);
    // Each row is label, value, icon key and flag code. The country shows "Unknown" beside the
    // flag "de" because the name and the code are separate fields and only the code is set. A
    // missing map reads "N/A" here but "Unknown" in the list's cell.
    const std::vector<DetailRow> expected{
        {"Server Name", "Alpha", "locked", ""},
        {"Country", "Unknown", "", "de"},
        {"OS", "Linux", "linux", ""},
        {"Game Type", "CTF", "", ""},
        {"Map", "N/A", "", ""},
        {"IP Address", "10.0.0.1:27888", "", ""},
    };
    EXPECT_EQ(server_detail_rows(&s), expected);
    const ServerRecord none;
    // Row 5 is the address; the two halves get their defaults separately.
    EXPECT_EQ(server_detail_rows(&none)[5].value, "N/A:N/A");
}

TEST(ClassicDetails, OptionsAndPlayers) {
    EXPECT_TRUE(server_option_rows(nullptr).empty());
    const ServerRecord none;
    EXPECT_TRUE(server_option_rows(&none).empty());
    // Options come as (number)(value) groups ended by semicolons. "(20)(16)" gives "Max Players"
    // with 16 and "(84)(1)" gives "Team size balancing" with 1, while "(99)", which has no value,
    // gives no row.
    ServerRecord s = record({{"options", "(20)(16);(84)(1);(99);"}});
    EXPECT_EQ(server_option_rows(&s),
              (std::vector<OptionRow>{{"Max Players", "16"}, {"Team size balancing", "1"}}));
    // Bob has just a name, so his score and ping fall back to "N/A" instead of dropping the row.
    s.set_players({{{"player", "Ann"}, {"score", "3"}, {"ping", "40"}}, {{"player", "Bob"}}});
    EXPECT_EQ(player_rows(s), (std::vector<PlayerRow>{{"Ann", "3", "40"}, {"Bob", "N/A", "N/A"}}));
}

TEST(ClassicTotals, FoundText) {
    // The three servers hold the number 4, the text "7" and no count at all: 4 + 7 + 0 = 11. The
    // one without a count is still among the servers found.
    std::vector<ServerRecord> servers(3);
    servers[0].set("numplayers", 4);
    servers[1].set("numplayers", "7");
    EXPECT_EQ(found_servers_text(servers.size(), total_players(servers)),
              "Found 3 servers with 11 total players.");
    EXPECT_EQ(found_servers_text(0, 0), "Found 0 servers with 0 total players.");
}

TEST(ClassicLobby, LoginThatWasNotSent) {
    // Builds a report that stopped before any request, so the outcome rests on the reason alone
    // and no answer is read.
    auto stopped = [](LoginReport::Stop why) {
        LoginReport report;
        report.stopped = why;
        return login_outcome(report);
    };
    LoginOutcome no_name = stopped(LoginReport::Stop::no_name);
    EXPECT_FALSE(no_name.ok);
    // A missing name or key gives a message box first and ends with the status line. A missing
    // address gives the status line alone.
    EXPECT_EQ(no_name.steps.front().caption, "Player Name Missing");
    EXPECT_EQ(no_name.steps.back(), status_step("Lobby Error: Player Name not configured."));
    LoginOutcome no_key = stopped(LoginReport::Stop::no_cd_key);
    EXPECT_EQ(no_key.steps.front().caption, "CD-Key Missing");
    EXPECT_EQ(no_key.steps.back(), status_step("Lobby Error: CD-Key not found."));
    EXPECT_EQ(stopped(LoginReport::Stop::no_url).steps,
              std::vector<UiStep>{status_step("Lobby Error: Lobby URL not configured.")});
}

// Leaves the error field at its default, which means the request itself got through, whatever the
// HTTP status says.
net::HttpResponse answer(long status, std::string body) {
    net::HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

TEST(ClassicLobby, LoginAnswers) {
    const std::string invalid = "Error: Received invalid response from lobby server.";
    const std::string connection = "Lobby Connection error. Try again.";
    const UiStep::Icon error = UiStep::Icon::error;
    struct Case {
        const char* name;
        net::HttpResponse response;
        bool ok;
        std::vector<UiStep> steps;
    };
    // The opposite of answer(): the request failed underway, so there is neither a status nor a
    // body to judge.
    net::HttpResponse refused_transport;
    refused_transport.error = net::HttpError::connect;
    // Steps are compared in order, and the order depends on the refusal. With 401 or 403 the
    // status line comes before the box; with a 200 that refuses, the box comes first. The HTTP
    // status is judged before the body, so a 500 saying "success" still fails. "[1,2]" is valid
    // JSON but not an object, and counts as an invalid response just as "<html>" does.
    const Case cases[] = {
        {"accepted",
         answer(200, R"({"status":"success"})"),
         true,
         {status_step("Successfully joined the lobby as Wraith.")}},
        {"403 with message",
         answer(403, R"({"status":"error","message":"Banned"})"),
         false,
         {status_step("Lobby login failed: Invalid credentials."),
          box_step("Lobby Login Failed: Banned", "Authentication Error", error)}},
        {"401 without message",
         answer(401, R"({"status":"error"})"),
         false,
         {status_step("Lobby login failed: Invalid credentials."),
          box_step("Lobby Login Failed: Unknown Auth Error", "Authentication Error", error)}},
        {"403 not json",
         answer(403, "<html>"),
         false,
         {status_step("Lobby login failed: Invalid credentials."), status_step(invalid)}},
        {"refused",
         answer(200, R"({"status":"error","message":"No"})"),
         false,
         {box_step("Lobby Login Failed: No", "Authentication Error", error),
          status_step("Lobby login failed.")}},
        {"refused silently",
         answer(200, R"({"status":"error"})"),
         false,
         {box_step("Lobby Login Failed: Invalid Player name for current CD-Key.",
                   "Authentication Error", error),
          status_step("Lobby login failed.")}},
        {"not an object", answer(200, "[1,2]"), false, {status_step(invalid)}},
        {"server error", answer(500, R"({"status":"success"})"), false, {status_step(connection)}},
        {"no connection", refused_transport, false, {status_step(connection)}},
    };
    for (const Case& c : cases) {
        LoginReport report;
        // The name in the success text comes from the report, since the lobby's answer does not
        // contain it.
        report.player_name = "Wraith";
        // Goes through both stages, reading the answer and then turning it into steps, so a case
        // covers them working together.
        report.answer = read_login_answer(c.response);
        LoginOutcome outcome = login_outcome(report);
        EXPECT_EQ(outcome.ok, c.ok) << c.name;
        EXPECT_EQ(outcome.steps, c.steps) << c.name;
    }
}

TEST(ClassicLobby, ListOutcomes) {
    LobbyListOutcome ok = lobby_list_outcome(LobbyListFetch::updated, {"bob", "Alice", "carl"});
    ASSERT_TRUE(ok.names);
    // The names come back sorted, whatever order the lobby sent them in.
    EXPECT_EQ(*ok.names, (std::vector<std::string>{"Alice", "bob", "carl"}));
    EXPECT_EQ(ok.status, "Lobby updated. 3 player(s) online.");
    LobbyListOutcome failed = lobby_list_outcome(LobbyListFetch::failed, {"kept"});
    // No list at all is different from an empty one: after a failure the caller gets nothing to
    // show in place of the old names, even though some were passed in.
    EXPECT_FALSE(failed.names);
    EXPECT_EQ(failed.status, "Error updating lobby.");
}

TEST(ClassicAddServer, Input) {
    using Pair = std::pair<std::string, std::string>;
    // Returns the trimmed host and port as text, or nothing when either is unusable. The port may
    // be 1 to 65535, and both ends are tried below.
    EXPECT_EQ(validate_add_server_input(" 1.2.3.4 ", " 27888 "), Pair("1.2.3.4", "27888"));
    EXPECT_EQ(validate_add_server_input("host", "1"), Pair("host", "1"));
    EXPECT_EQ(validate_add_server_input("host", "65535"), Pair("host", "65535"));
    // The port must be plain digits, so a sign is refused even in "+80". The twenty-digit value
    // does not fit in 64 bits and has to be refused, not wrapped around to some valid port.
    for (const char* port : {"0", "65536", "27a", "", " ", "-1", "99999999999999999999", "+80"})
        EXPECT_FALSE(validate_add_server_input("1.2.3.4", port)) << port;
    EXPECT_FALSE(validate_add_server_input("  ", "27888"));
}

TEST(ClassicUpdates, Texts) {
    // Without a count the version stands alone; with one, the count follows in brackets.
    EXPECT_EQ(version_field_text("2.2.0.0", std::nullopt), "Version: 2.2.0.0");
    EXPECT_EQ(version_field_text("2.2.0.0", 2), "Version: 2.2.0.0 (2 updates!)");
    EXPECT_EQ(update_notice_text(2), "2 update(s) available. Click Status Bar to review");
}

}  // namespace
}  // namespace tarnwick::classic
