/*
 * Asks a game server for its state in one UDP exchange and turns the backslash-separated reply
 * into a ServerRecord. query_gamespy2 sends the query, converts the answered bytes to UTF-8 and
 * hands them to parse_gamespy2_response, which runs parse and turns an exception into an empty
 * result. parse sorts the key/value pairs into plain keys and per-player entries, then fills in
 * defaults and checks the two player counts. ping, ip and port are added last, from what the
 * program measured or was given.
 */
#include "services/discovery/gamespy2.h"

#include <map>
#include <vector>

#include "net/udp_exchange.h"
#include "services/core/display_text.h"
#include "services/core/log.h"
#include "services/core/text_trim.h"

namespace tarnwick {

namespace {

// A player index of any length: leading zeros removed, ordered by numeric value.
struct IndexOrder {
    // Holds only for indexes without leading zeros: the shorter one is then the smaller, so "9"
    // comes before "10", and equal lengths are compared digit by digit.
    bool operator()(const std::string& a, const std::string& b) const {
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// For player_N, score_N and ping_N (N at least one digit, anything after the digits ignored):
// the field name and the normalised index.
std::optional<std::pair<std::string_view, std::string>> player_field(std::string_view key) {
    for (std::string_view field : {"player", "score", "ping"}) {
        // At least one character must follow the underscore, so a bare "player_" stays an ordinary
        // key.
        if (key.size() <= field.size() + 1 || key.substr(0, field.size()) != field ||
            key[field.size()] != '_')
            continue;
        std::string_view rest = key.substr(field.size() + 1);
        std::size_t digits = 0;
        while (digits < rest.size() && is_digit(rest[digits])) ++digits;
        // "player_x" has no index and is kept as an ordinary key as well.
        if (digits == 0) return std::nullopt;
        std::string_view index = rest.substr(0, digits);
        // "score_007" gives the index "7" and "player_000" gives "0", so differently padded keys
        // of one player meet in the same entry.
        std::size_t first = index.find_first_not_of('0');
        return std::make_pair(field, first == std::string_view::npos
                                         ? std::string("0")
                                         : std::string(index.substr(first)));
    }
    return std::nullopt;
}

std::string first_present(const ServerRecord& reply, std::string_view key,
                          std::string_view fallback_key, std::string_view fallback) {
    // Presence alone decides between the two keys. parse skips empty values, so a key sent without
    // text counts as absent here and the fallback applies.
    if (reply.has(key)) return reply.get_text(key);
    if (!fallback_key.empty() && reply.has(fallback_key)) return reply.get_text(fallback_key);
    return std::string(fallback);
}

// Keys the program itself puts into a record: a reply never sets them, so a server cannot
// choose its own country or address.
bool is_program_key(std::string_view key) {
    for (std::string_view own : {"ip", "port", "ping", "country", "country_code", "country_name"})
        if (key == own) return true;
    return false;
}

std::optional<ServerRecord> parse(std::string_view text) {
    // The outer backslashes go first: the leading one would otherwise yield an empty first piece
    // and put each key in the place of a value.
    std::size_t begin = text.find_first_not_of('\\');
    if (begin == std::string_view::npos)
        text = {};
    else
        text = text.substr(begin, text.find_last_not_of('\\') - begin + 1);

    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // An empty piece between two backslashes is kept, since dropping it would swap keys and values
    // for the rest of the reply.
    while (!text.empty()) {
        std::size_t slash = text.find('\\', start);
        pieces.push_back(
            text.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }

    ServerRecord reply;
    std::map<std::string, PlayerEntry, IndexOrder> player_entries;
    // A last key without a value has no partner and is left out.
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
        // Shown in one row of a list: line breaks and other controls go here.
        const std::string key_text = single_line_text(trim_unicode_space(pieces[i]));
        const std::string value_text = single_line_text(trim_unicode_space(pieces[i + 1]));
        std::string_view key = trim_unicode_space(key_text);
        std::string_view value = trim_unicode_space(value_text);
        if (key.empty() || value.empty() || is_program_key(key)) continue;
        if (auto field = player_field(key))
            player_entries[field->second][std::string(field->first)] = std::string(value);
        else
            reply.set(key, std::string(value));
    }

    ServerRecord record = reply;
    record.set("hostname", first_present(reply, "hostname", "servername", "Unknown"));
    record.set("mapname", first_present(reply, "mapname", "map", "Unknown"));
    record.set("gametype", first_present(reply, "gametype", "gamemode", "Unknown"));
    for (std::string_view count : {"numplayers", "maxplayers"}) {
        // A count the reply leaves out is recorded as 0.
        std::int64_t number = 0;
        if (reply.has(count)) {
            std::string raw = reply.get_text(count);
            auto parsed = parse_whole_number(raw);
            if (!parsed) {
                log_line("Error parsing GameSpy2 response: " + std::string(count) +
                         " is not a whole number: '" + raw + "'");
                return std::nullopt;
            }
            number = *parsed;
        }
        record.set(count, number);
    }
    record.set("password", first_present(reply, "password", "", "0"));
    record.set("linux", first_present(reply, "linux", "", "0"));
    // The map hands the players over in the order of their index. An entry needs both a name and a
    // score; its ping may be missing.
    PlayerList players;
    for (auto& [index, entry] : player_entries)
        if (entry.count("player") && entry.count("score")) players.push_back(std::move(entry));
    record.set_players(std::move(players));
    record.set("options", first_present(reply, "options", "", ""));
    return record;
}

}  // namespace

// Byte 0xE9 becomes 0xC3 0xA9: its top two bits go into the lead byte and its lower six into the
// second.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::optional<ServerRecord> parse_gamespy2_response(std::string_view text) {
    try {
        return parse(text);
    } catch (const std::exception& e) {
        log_line(std::string("Error parsing GameSpy2 response: ") + e.what());
        return std::nullopt;
    }
}

std::optional<ServerRecord> query_gamespy2(const std::string& ip, int port,
                                           std::chrono::milliseconds timeout,
                                           const net::NameLookup& lookup) {
    try {
        auto answer = net::udp_exchange(ip, port, GAMESPY_QUERY, timeout, GAMESPY_MAX_DATAGRAM,
                                        lookup, GAMESPY_QUERY_SENDS);
        if (answer.status == net::UdpExchangeResult::Status::failed) {
            log_line("General error querying " + ip + ":" + std::to_string(port) + ": " +
                     answer.error);
            return std::nullopt;
        }
        // An exchange that ended without an answer but did not fail gives no log line.
        if (answer.status != net::UdpExchangeResult::Status::answered) return std::nullopt;
        auto ping = std::chrono::duration_cast<std::chrono::milliseconds>(answer.received_at -
                                                                          answer.sent_at);
        auto record = parse_gamespy2_response(latin1_to_utf8(answer.bytes));
        if (!record) return std::nullopt;
        // Set after parsing, because parse drops these keys when the reply itself holds them.
        record->set("ping", static_cast<std::int64_t>(ping.count()));
        record->set("ip", ip);
        record->set("port", port);
        return record;
    } catch (const std::exception& e) {
        log_line("General error querying " + ip + ":" + std::to_string(port) + ": " + e.what());
        return std::nullopt;
    }
}

}  // namespace tarnwick
