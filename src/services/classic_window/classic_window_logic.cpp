#include "services/classic_window/classic_window_logic.h"

#include <algorithm>
#include <cctype>

#include "services/core/display_text.h"
#include "services/core/text_trim.h"
#include "services/discovery/server_display.h"
#include "services/discovery/server_display.h"
#include "services/friends/friend_names.h"
#include "services/lobby/lobby_protocol.h"

namespace tarnwick::classic {

std::string capitalize(std::string_view text) {
    std::string out = lower_text(text);
    if (!out.empty()) {
        unsigned char c = static_cast<unsigned char>(out[0]);
        if (c < 0x80) {
            out[0] = static_cast<char>(std::toupper(c));
        } else if (c == 0xC3 && out.size() > 1) {
            // Latin-1 letters, as the query decodes them (see lower_text).
            unsigned char next = static_cast<unsigned char>(out[1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7)
                out[1] = static_cast<char>(next - 0x20);
        }
    }
    return out;
}

std::string game_mode_text(const ServerRecord& server) {
    const std::string mode = server.get_text("gametype", "N/A");
    return game_mode_short_name(mode).value_or(capitalize(mode));
}

std::string cell_text(const ServerRecord& server, std::string_view key) {
    if (key == "players") return players_text(server);
    if (key == "ping") return server.get_text("ping", "N/A");
    if (key == "gametype") return game_mode_text(server);
    if (key == "hostname" || key == "mapname") return server.get_text(key, "Unknown");
    return {};
}

std::string flag_code(const ServerRecord& server) {
    return server.get_text("country_code", "un");
}

std::string os_icon_key(const ServerRecord& server) {
    return server.get_text("linux", "0") == "1" ? "linux" : "windows";
}

std::string lock_icon_key(const ServerRecord& server) {
    return server.get_text("password", "0") == "1" ? "locked" : "open";
}

std::int64_t ping_sort_value(const ServerRecord& server) {
    return server.get_int("ping").value_or(SILENT_PING);
}

namespace {
template <typename T>
int ordered(const T& a, const T& b, bool ascending) {
    if (a < b) return ascending ? -1 : 1;
    if (b < a) return ascending ? 1 : -1;
    return 0;
}
}  // namespace

int compare_servers(const ServerRecord& a, const ServerRecord& b, std::string_view key,
                    bool ascending) {
    if (key == "ping") return ordered(ping_sort_value(a), ping_sort_value(b), ascending);
    if (key == "players")
        return ordered(player_count(a, "numplayers"), player_count(b, "numplayers"), ascending);
    return ordered(lower_text(a.get_text(key)), lower_text(b.get_text(key)), ascending);
}

std::vector<DetailRow> server_detail_rows(const ServerRecord* server) {
    if (!server) return {};
    const ServerRecord& s = *server;
    const bool is_linux = s.get_text("linux", "0") == "1";
    return {
        {"Server Name", s.get_text("hostname", "N/A"), lock_icon_key(s), ""},
        {"Country", s.get_text("country_name", "Unknown"), "", flag_code(s)},
        {"OS", is_linux ? "Linux" : "Windows", is_linux ? "linux" : "windows", ""},
        {"Game Type", game_mode_text(s), "", ""},
        {"Map", s.get_text("mapname", "N/A"), "", ""},
        {"IP Address", s.get_text("ip", "N/A") + ":" + s.get_text("port", "N/A"), "", ""},
    };
}

std::vector<OptionRow> server_option_rows(const ServerRecord* server) {
    if (!server || !server->has("options")) return {};
    return read_options_classic(server->get_text("options"));
}

std::vector<PlayerRow> player_rows(const ServerRecord& server) {
    std::vector<PlayerRow> rows;
    for (const PlayerEntry& entry : server.players()) {
        auto field = [&](const char* key) {
            auto it = entry.find(key);
            return it == entry.end() ? std::string("N/A") : it->second;
        };
        rows.push_back({field("player"), field("score"), field("ping")});
    }
    return rows;
}

std::int64_t total_players(const std::vector<ServerRecord>& servers) {
    std::int64_t total = 0;
    for (const auto& s : servers) total += player_count(s, "numplayers");
    return total;
}

std::string found_servers_text(std::size_t servers, std::int64_t players) {
    return "Found " + std::to_string(servers) + " servers with " + std::to_string(players) +
           " total players.";
}

// ---- Friends ----

PlayerChanges check_player_changes(const std::vector<ServerRecord>& servers,
                                   const std::map<std::string, std::string>& previous,
                                   const std::vector<std::string>& friends, bool notify_join,
                                   bool notify_leave) {
    PlayerChanges changes;
    if (!notify_join && !notify_leave) {
        changes.active_players = previous;
        return changes;
    }
    changes.checked = true;
    for (const ServerRecord& server : servers) {
        const std::string host = server.get_text("hostname", "Unknown");
        for (const PlayerEntry& entry : server.players()) {
            auto it = entry.find("player");
            if (it == entry.end() || it->second.empty()) continue;
            changes.active_players[it->second] = host;  // the later server wins
        }
    }
    for (const std::string& name : friends) {
        auto now = changes.active_players.find(name);
        auto before = previous.find(name);
        if (notify_join && now != changes.active_players.end() && before == previous.end())
            changes.notices.push_back({"Friend Joined", name + " has joined: " + now->second});
        if (notify_leave && before != previous.end() && now == changes.active_players.end())
            changes.notices.push_back({"Friend Left", name + " has left: " + before->second});
    }
    return changes;
}

// ---- Lobby ----

UiStep status_step(std::string text) {
    return {UiStep::Kind::status, std::move(text), "", UiStep::Icon::none};
}

UiStep box_step(std::string text, std::string caption, UiStep::Icon icon) {
    return {UiStep::Kind::box, std::move(text), std::move(caption), icon};
}

namespace {
bool has_name(const std::optional<std::string>& name) {
    return name && !name->empty() && *name != PLACEHOLDER_PLAYER_NAME;
}
}  // namespace

std::optional<LoginOutcome> login_precheck(const std::optional<std::string>& lobby_url,
                                           const std::optional<std::string>& player_name,
                                           const std::optional<std::string>& cd_key) {
    if (!has_name(player_name))
        return LoginOutcome{false,
                            {box_step("Please set your Player Name in Settings > Player.",
                                      "Player Name Missing", UiStep::Icon::warning),
                             status_step("Lobby Error: Player Name not configured.")}};
    if (!cd_key || cd_key->empty())
        return LoginOutcome{
            false,
            {box_step("The game's CD-Key could not be found or read. Please check that F.E.A.R. "
                      "Combat is installed correctly.",
                      "CD-Key Missing", UiStep::Icon::error),
             status_step("Lobby Error: CD-Key not found.")}};
    if (!lobby_url || lobby_url->empty())
        return LoginOutcome{false, {status_step("Lobby Error: Lobby URL not configured.")}};
    return std::nullopt;
}

std::string logging_in_text(const std::string& name) {
    return "Logging into lobby as " + name + "...";
}

LoginOutcome read_classic_login(const net::HttpResponse& response, const std::string& name) {
    static const std::string INVALID = "Error: Received invalid response from lobby server.";
    static const std::string CONNECTION = "Lobby Connection error. Try again.";
    const LoginAnswer answer = read_login_answer(response);
    switch (answer.kind) {
        case LoginAnswerKind::accepted:
            return {true, {status_step("Successfully joined the lobby as " + name + ".")}};
        case LoginAnswerKind::invalid_credentials: {
            LoginOutcome out{false, {status_step("Lobby login failed: Invalid credentials.")}};
            if (answer.body_is_json_object)
                out.steps.push_back(
                    box_step("Lobby Login Failed: " + answer.message.value_or("Unknown Auth Error"),
                             "Authentication Error", UiStep::Icon::error));
            else
                out.steps.push_back(status_step(INVALID));
            return out;
        }
        case LoginAnswerKind::refused:
            return {
                false,
                {box_step("Lobby Login Failed: " +
                              answer.message.value_or("Invalid Player name for current CD-Key."),
                          "Authentication Error", UiStep::Icon::error),
                 status_step("Lobby login failed.")}};
        case LoginAnswerKind::not_json_object:
            return {false, {status_step(INVALID)}};
        case LoginAnswerKind::other_status:
        case LoginAnswerKind::no_answer:
            break;
    }
    return {false, {status_step(CONNECTION)}};
}

bool should_logout(const std::optional<std::string>& lobby_url,
                   const std::optional<std::string>& player_name) {
    return lobby_url && !lobby_url->empty() && has_name(player_name);
}

LobbyListOutcome read_classic_lobby_list(const net::HttpResponse& response) {
    LobbyPlayersAnswer answer = read_lobby_players_answer(response);
    if (answer.kind != LobbyFetchKind::ok) return {std::nullopt, "Error updating lobby."};
    std::vector<std::string> names = std::move(answer.players);
    sort_friend_names(names);
    std::string status = "Lobby updated. " + std::to_string(names.size()) + " player(s) online.";
    return {std::move(names), std::move(status)};
}

// ---- Add server ----

std::optional<std::pair<std::string, std::string>> validate_add_server_input(
    std::string_view ip, std::string_view port) {
    std::string_view address = trim_unicode_space(ip);
    std::string_view number = trim_unicode_space(port);
    if (address.empty() || number.empty()) return std::nullopt;
    long value = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 65535) return std::nullopt;
    }
    if (value < 1) return std::nullopt;
    return std::make_pair(std::string(address), std::string(number));
}

// ---- Updates ----

std::string version_field_text(const std::string& version, std::optional<std::size_t> updates) {
    std::string text = "Version: " + version;
    if (updates) text += " (" + std::to_string(*updates) + " updates!)";
    return text;
}

std::string update_notice_text(std::size_t updates) {
    return std::to_string(updates) + " update(s) available. Click Status Bar to review";
}

}  // namespace tarnwick::classic
