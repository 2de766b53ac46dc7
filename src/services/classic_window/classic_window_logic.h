#pragma once
// The classic window's rules that need no window: cell texts and sort order of the server list,
// the detail rows, the lobby's answers turned into status texts
// and boxes, and the add-server input. The window applies what these return.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/browser/browser_session.h"
#include "services/discovery/option_aliases.h"
#include "services/discovery/server_record.h"
#include "services/lobby/lobby_controller.h"

namespace tarnwick::classic {

inline constexpr int SELECTION_REFRESH_DELAY_MS = 500;
inline constexpr int SILENT_UPDATE_DELAY_MS = 5000;
inline constexpr int UPDATE_RECHECK_DELAY_MS = 1000;
// How often a running search's answers go into the list: less often than the themed window,
// because the toolkit's list redraws itself whole after each batch, which for ten thousand rows
// costs more than the answers do.
inline constexpr int ANSWER_BATCH_MS = 250;
inline constexpr std::chrono::milliseconds LOBBY_LIST_TIMEOUT{10'000};
// A ping that is not a number (silent, "OFFLINE") sorts as this, after every answering server.
inline constexpr std::int64_t SILENT_PING = 9999;
inline constexpr std::string_view PLACEHOLDER_PLAYER_NAME = "YourPlayerName";

// Model column -> column key.
inline constexpr std::array<std::string_view, 8> COLUMN_KEYS{
    "country_code", "os", "locked", "hostname", "ping", "players", "gametype", "mapname"};
inline constexpr int FIRST_TEXT_COLUMN = 3;

// First letter upper-case, the rest lower-case.
std::string capitalize(std::string_view text);
// The short name of the record's game mode, else the mode capitalised ("N/A" when missing).
std::string game_mode_text(const ServerRecord& server);
// Text of a text column (hostname, ping, players, gametype, mapname); empty for other keys.
std::string cell_text(const ServerRecord& server, std::string_view key);
// Icon keys of the icon columns.
std::string flag_code(const ServerRecord& server);      // country_code, "un" when missing
std::string os_icon_key(const ServerRecord& server);    // "linux" or "windows"
std::string lock_icon_key(const ServerRecord& server);  // "locked" or "open"

std::int64_t ping_sort_value(const ServerRecord& server);
// -1, 0 or 1 for the column key in the given direction.
int compare_servers(const ServerRecord& a, const ServerRecord& b, std::string_view key,
                    bool ascending);

// One row of the "Server Details" tab; icon is an icon key, flag a country code (at most one).
struct DetailRow {
    std::string label;
    std::string value;
    std::string icon;
    std::string flag;
    bool operator==(const DetailRow&) const = default;
};
std::vector<DetailRow> server_detail_rows(const ServerRecord* server);
// Rows of the "Options" tab.
std::vector<OptionRow> server_option_rows(const ServerRecord* server);

struct PlayerRow {
    std::string player, score, ping;
    bool operator==(const PlayerRow&) const = default;
};
std::vector<PlayerRow> player_rows(const ServerRecord& server);

std::int64_t total_players(const std::vector<ServerRecord>& servers);
std::string found_servers_text(std::size_t servers, std::int64_t players);

// ---- Lobby ----

// One thing to show: a status text or a message box.
struct UiStep {
    enum class Kind { status, box };
    enum class Icon { none, error, warning, information };
    Kind kind = Kind::status;
    std::string text;
    std::string caption;
    Icon icon = Icon::none;
    bool operator==(const UiStep&) const = default;
};
UiStep status_step(std::string text);
UiStep box_step(std::string text, std::string caption, UiStep::Icon icon);

struct LoginOutcome {
    bool ok = false;
    std::vector<UiStep> steps;  // in order; shown only for a login that is not silent
};
// The lobby client as this window uses it: one attempt each, a profile needed for a login, no
// logout after a failed one, no message board.
LobbyPolicy lobby_policy();
LobbyTimeouts lobby_timeouts();
// The lobby client above; the heartbeat from the first successful login; the start-up login
// tells its steps; the update check SILENT_UPDATE_DELAY_MS after each lobby start-up's list.
SessionPolicy session_policy();
std::string logging_in_text(const std::string& name);
// What the end of a login shows.
LoginOutcome login_outcome(const LoginReport& report);
// The part of it that reads the lobby's answer.
LoginOutcome read_classic_login(const LoginAnswer& answer, const std::string& name);

struct LobbyListOutcome {
    std::optional<std::vector<std::string>> names;  // sorted; none keeps the old list
    std::string status;
};
// After a fetch of the player list; players is the lobby client's list.
LobbyListOutcome lobby_list_outcome(LobbyListFetch fetch, std::vector<std::string> players);

// ---- Add server ----

// The trimmed ip and port when both are given and the port is 1..65535 in digits only.
std::optional<std::pair<std::string, std::string>> validate_add_server_input(std::string_view ip,
                                                                             std::string_view port);

// ---- Updates ----

// "Version: v" or "Version: v (n updates!)"
std::string version_field_text(const std::string& version, std::optional<std::size_t> updates);
std::string update_notice_text(std::size_t updates);

}  // namespace tarnwick::classic
