/*
 * Turns server records, lobby results and typed input into the texts, icon keys and ordered steps
 * a window shows, without touching a window or keeping state between calls. List cells and detail
 * rows share the same helpers, while compare_servers sorts by the record's values instead of the
 * cell texts. A login report passes through login_outcome, which answers the stops itself and
 * hands the rest to read_classic_login. The session settings are built from the lobby policy and
 * timeouts defined here.
 */
#include "services/classic_window/classic_window_logic.h"

#include <algorithm>
#include <cctype>

#include "services/core/display_text.h"
#include "services/core/text_trim.h"
#include "services/discovery/server_display.h"
#include "services/friends/friend_names.h"
#include "services/lobby/lobby_protocol.h"

namespace tarnwick::classic {

// Lowers the whole text, then raises its first letter: "cUSTOM" gives "Custom". The text is UTF-8,
// so an accented first letter takes two bytes and is raised through its second one. A first letter
// outside ASCII and Latin-1 stays lower case.
std::string capitalize(std::string_view text) {
    std::string out = lower_text(text);
    if (!out.empty()) {
        unsigned char c = static_cast<unsigned char>(out[0]);
        if (c < 0x80) {
            out[0] = static_cast<char>(std::toupper(c));
        } else if (c == 0xC3 && out.size() > 1) {
            // Latin-1 letters, as the query decodes them (see lower_text).
            unsigned char next = static_cast<unsigned char>(out[1]);
            // In this block a capital lies 0x20 below its small letter: é is C3 A9 and É is C3 89.
            // B7 is the division sign, which would turn into a multiplication sign, and BF is ÿ,
            // whose capital lies outside the block, so both are left alone.
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7)
                out[1] = static_cast<char>(next - 0x20);
        }
    }
    return out;
}

// A known short name wins; a mode without one is shown in its own words, recased by capitalize().
std::string game_mode_text(const ServerRecord& server) {
    const std::string mode = game_type(server, "N/A");
    return game_mode_short_name(mode).value_or(capitalize(mode));
}

// A key not handled here gives an empty cell, not "Unknown"; flags and icons come from the
// functions below.
std::string cell_text(const ServerRecord& server, std::string_view key) {
    if (key == "players") return players_text(server);
    if (key == "ping") return ping_text(server, "N/A");
    if (key == "gametype") return game_mode_text(server);
    if (key == "hostname" || key == "mapname") return server.get_text(key, "Unknown");
    return {};
}

std::string flag_code(const ServerRecord& server) {
    return country_code(server);
}

// There is no third icon: whatever is_linux_server does not accept is shown as Windows.
std::string os_icon_key(const ServerRecord& server) {
    return is_linux_server(server) ? "linux" : "windows";
}

std::string lock_icon_key(const ServerRecord& server) {
    return is_locked(server) ? "locked" : "open";
}

// A server without a ping takes the fixed SILENT_PING, so that silent servers tie with each other
// and still compare as numbers with the rest.
std::int64_t ping_sort_value(const ServerRecord& server) {
    return ping_ms(server).value_or(SILENT_PING);
}

namespace {
// Needs only operator<. Descending flips the sign but equal values give 0 either way, so a stable
// sort keeps ties in their order. With 3 and 12 the result is -1 ascending and 1 descending.
template <typename T>
int ordered(const T& a, const T& b, bool ascending) {
    if (a < b) return ascending ? -1 : 1;
    if (b < a) return ascending ? 1 : -1;
    return 0;
}
}  // namespace

// Ping and player counts are compared as numbers, since as text "12" would go before "3". Other
// keys use the record's own text without regard to case; for "gametype" that is the stored mode,
// not the short name the cell shows.
int compare_servers(const ServerRecord& a, const ServerRecord& b, std::string_view key,
                    bool ascending) {
    if (key == "ping") return ordered(ping_sort_value(a), ping_sort_value(b), ascending);
    if (key == "players") return ordered(num_players(a), num_players(b), ascending);
    return ordered(lower_text(a.get_text(key)), lower_text(b.get_text(key)), ascending);
}

// A null server gives no rows. Each row holds a label, its text, an icon key and a flag code, with
// an empty string where a row has no icon or flag.
std::vector<DetailRow> server_detail_rows(const ServerRecord* server) {
    if (!server) return {};
    const ServerRecord& s = *server;
    const bool is_linux = is_linux_server(s);
    return {
        {"Server Name", server_name(s, "N/A"), lock_icon_key(s), ""},
        {"Country", classic_country_name(s, "Unknown"), "", flag_code(s)},
        {"OS", is_linux ? "Linux" : "Windows", is_linux ? "linux" : "windows", ""},
        {"Game Type", game_mode_text(s), "", ""},
        {"Map", map_name(s, "N/A"), "", ""},
        {"IP Address", server_address_key(s, "N/A"), "", ""},
    };
}

std::vector<OptionRow> server_option_rows(const ServerRecord* server) {
    if (!server) return {};
    return read_options_classic(server_options(*server));
}

// Rows keep the order of players(), so a row's index is also the player's index in the record.
// "N/A" stands only for a field the entry lacks; a field present but empty stays empty.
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
    for (const auto& s : servers) total += num_players(s);
    return total;
}

std::string found_servers_text(std::size_t servers, std::int64_t players) {
    return "Found " + std::to_string(servers) + " servers with " + std::to_string(players) +
           " total players.";
}

// ---- Friends ----

// ---- Lobby ----

UiStep status_step(std::string text) {
    return {UiStep::Kind::status, std::move(text), "", UiStep::Icon::none};
}

UiStep box_step(std::string text, std::string caption, UiStep::Icon icon) {
    return {UiStep::Kind::box, std::move(text), std::move(caption), icon};
}

LobbyPolicy lobby_policy() {
    LobbyPolicy policy;
    policy.login_attempts = 1;
    policy.list_attempts = 1;
    policy.placeholder_name = std::string(PLACEHOLDER_PLAYER_NAME);
    policy.login_needs_profile = true;
    policy.logout_after_failed_login = false;
    policy.messages_with_list = false;
    return policy;
}

// Only the list's timeout is set; the others keep the defaults of LobbyTimeouts.
LobbyTimeouts lobby_timeouts() {
    LobbyTimeouts timeouts;
    timeouts.lobby_list = LOBBY_LIST_TIMEOUT;
    return timeouts;
}

// Takes its lobby part from the two functions above, so a change there reaches the session as
// well.
SessionPolicy session_policy() {
    SessionPolicy policy;
    policy.lobby = lobby_policy();
    policy.lobby_timeouts = lobby_timeouts();
    policy.silent_start_up = false;
    policy.update_check_after_lobby_list = std::chrono::milliseconds(SILENT_UPDATE_DELAY_MS);
    return policy;
}

std::string logging_in_text(const std::string& name) {
    return "Logging into lobby as " + name + "...";
}

// A stop means there is no lobby answer to interpret, so report.answer is read only for
// Stop::none. A missing name or key gives a box and then a status; a missing URL gives a status
// alone.
LoginOutcome login_outcome(const LoginReport& report) {
    switch (report.stopped) {
        case LoginReport::Stop::no_name:
            return {false,
                    {box_step("Please set your Player Name in Settings > Player.",
                              "Player Name Missing", UiStep::Icon::warning),
                     status_step("Lobby Error: Player Name not configured.")}};
        case LoginReport::Stop::no_cd_key:
            return {false,
                    {box_step("The game's CD-Key could not be found or read. Please check that "
                              "F.E.A.R. Combat is installed correctly.",
                              "CD-Key Missing", UiStep::Icon::error),
                     status_step("Lobby Error: CD-Key not found.")}};
        case LoginReport::Stop::no_url:
            return {false, {status_step("Lobby Error: Lobby URL not configured.")}};
        case LoginReport::Stop::none:
            break;
    }
    return read_classic_login(report.answer, report.player_name);
}

LoginOutcome read_classic_login(const LoginAnswer& answer, const std::string& name) {
    static const std::string INVALID = "Error: Received invalid response from lobby server.";
    static const std::string CONNECTION = "Lobby Connection error. Try again.";
    switch (answer.kind) {
        case LoginAnswerKind::accepted:
            return {true, {status_step("Successfully joined the lobby as " + name + ".")}};
        // Here the status comes before the box, unlike in the refused case. Without a JSON object
        // there is no message to quote, so a second status follows instead and the line ends on
        // INVALID.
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
        // Both leave the switch for the connection text below, which also serves as the result for
        // a value no case names.
        case LoginAnswerKind::other_status:
        case LoginAnswerKind::no_answer:
            break;
    }
    return {false, {status_step(CONNECTION)}};
}

// No list and an empty list differ: a failed fetch returns nullopt, while an updated lobby with
// nobody in it returns an empty vector and "0 player(s) online".
LobbyListOutcome lobby_list_outcome(LobbyListFetch fetch, std::vector<std::string> players) {
    if (fetch != LobbyListFetch::updated) return {std::nullopt, "Error updating lobby."};
    sort_friend_names(players);
    // The count is read before players is moved into the result; afterwards its size could not be
    // relied on.
    std::string status = "Lobby updated. " + std::to_string(players.size()) + " player(s) online.";
    return {std::move(players), std::move(status)};
}

// ---- Add server ----

std::optional<std::pair<std::string, std::string>> validate_add_server_input(
    std::string_view ip, std::string_view port) {
    // These are views into the caller's text; the accepted values are copied out at the end. The
    // address only has to be non-empty after trimming.
    std::string_view address = trim_unicode_space(ip);
    std::string_view number = trim_unicode_space(port);
    if (address.empty() || number.empty()) return std::nullopt;
    long value = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after every digit, so value never exceeds 655359 and a long run of digits cannot
        // overflow it. "65536" passes through 6553 and is refused at its last digit; signs and
        // inner spaces were refused above.
        if (value > 65535) return std::nullopt;
    }
    // Refuses "0" and "000". Leading zeros are otherwise accepted and kept, so "0080" is returned
    // as typed.
    if (value < 1) return std::nullopt;
    return std::make_pair(std::string(address), std::string(number));
}

// ---- Updates ----

std::string version_field_text(const std::string& version, std::optional<std::size_t> updates) {
    // No value leaves the count out; a value is shown whatever it is, so 2 adds " (2 updates!)".
    std::string text = "Version: " + version;
    if (updates) text += " (" + std::to_string(*updates) + " updates!)";
    return text;
}

std::string update_notice_text(std::size_t updates) {
    return std::to_string(updates) + " update(s) available. Click Status Bar to review";
}

}  // namespace tarnwick::classic
