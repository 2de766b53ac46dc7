/*
 * Keeps a server's values in a flat list of key and value pairs and reads them back as text,
 * number or player list. Lookups go through find, and new or changed values through set_value,
 * which keeps each key unique. The free functions after the class members name the keys and leave
 * conversion to get_text and get_int, adding limits where a number serves as a port or a player
 * count. A missing key or a value of another type gives a fallback or none instead of an
 * exception.
 */
#include "services/discovery/server_record.h"

#include <algorithm>
#include <charconv>

namespace tarnwick {

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone "+" or "-" has nothing left at this point.
    if (text.empty()) return std::nullopt;
    // Refuses blanks, a second sign and any trailing text, so "12 " and "--5" give none.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse the magnitude unsigned so that the smallest int64 still fits.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Digits too many even for 64 unsigned bits, such as 20 nines, are reported as an error here.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t max_positive = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative) {
        if (magnitude > max_positive) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    // The negative side reaches one further: 9223372036854775808 is accepted with a minus and
    // refused without.
    if (magnitude > max_positive + 1) return std::nullopt;
    // This magnitude does not fit a positive int64, so it cannot take the cast and negation below.
    if (magnitude == max_positive + 1) return INT64_MIN;
    return -static_cast<std::int64_t>(magnitude);
}

const RecordValue* ServerRecord::find(std::string_view key) const {
    // A linear search over the entries. The returned pointer leads into values_, so it must not be
    // used after a key is added or erased.
    for (const auto& [name, value] : values_)
        if (name == key) return &value;
    return nullptr;
}

std::string ServerRecord::get_text(std::string_view key, std::string_view fallback) const {
    const RecordValue* value = find(key);
    if (!value) return std::string(fallback);
    if (const auto* text = std::get_if<std::string>(value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(value)) return std::to_string(*number);
    return std::string(fallback);
}

std::optional<std::int64_t> ServerRecord::get_int(std::string_view key) const {
    const RecordValue* value = find(key);
    if (!value) return std::nullopt;
    if (const auto* number = std::get_if<std::int64_t>(value)) return *number;
    // A number kept as text reads like a stored integer, so "80" and 80 give the same result.
    if (const auto* text = std::get_if<std::string>(value)) return parse_whole_number(*text);
    return std::nullopt;
}

const PlayerList& ServerRecord::players() const {
    // Gives the reference something to point to when there is no list; it lives until the program
    // ends.
    static const PlayerList none;
    const RecordValue* value = find("players");
    if (const auto* list = value ? std::get_if<PlayerList>(value) : nullptr) return *list;
    return none;
}

void ServerRecord::set_value(std::string_view key, RecordValue value) {
    for (auto& [name, old] : values_) {
        if (name == key) {
            // The entry keeps its place in the order, but the new value may be of another type
            // than the old one.
            old = std::move(value);
            return;
        }
    }
    values_.emplace_back(std::string(key), std::move(value));
}

void ServerRecord::set(std::string_view key, std::string value) {
    set_value(key, RecordValue(std::move(value)));
}

void ServerRecord::set(std::string_view key, std::int64_t value) {
    set_value(key, RecordValue(value));
}

void ServerRecord::set_players(PlayerList players) {
    set_value("players", RecordValue(std::move(players)));
}

bool ServerRecord::erase(std::string_view key) {
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        if (it->first == key) {
            // erase invalidates the iterator, so the loop must end here. One removal is enough, as
            // set_value never stores a key twice.
            values_.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<std::string> ServerRecord::keys() const {
    std::vector<std::string> out;
    out.reserve(values_.size());
    for (const auto& entry : values_) out.push_back(entry.first);
    return out;
}

void ServerRecord::merge(const ServerRecord& other) {
    // Merging a record into itself would change nothing, and the loop would write to the list it
    // is reading.
    if (&other == this) return;
    // Keys already present keep their place and new ones follow in other's order: a, b merged with
    // c, b gives a, b, c.
    for (const auto& [key, value] : other.values_) set_value(key, value);
}

std::string server_ip(const ServerRecord& server) {
    return server.get_text("ip");
}

std::optional<int> server_port(const ServerRecord& server) {
    const std::optional<std::int64_t> port = server.get_int("port");
    // Port 0 passes here, although the address lists of the search start at 1.
    if (!port || *port < 0 || *port > 65535) return std::nullopt;
    return static_cast<int>(*port);
}

bool has_address(const ServerRecord& server) {
    return server.has("ip") && server_port(server).has_value();
}

std::string server_address_key(const ServerRecord& server, std::string_view missing) {
    // The port is used as stored, not as a parsed number, so "080" and "80" make different keys.
    return server.get_text("ip", missing) + ":" + server.get_text("port", missing);
}

std::string server_name(const ServerRecord& server, std::string_view fallback) {
    return server.get_text("hostname", fallback);
}

std::string map_name(const ServerRecord& server, std::string_view fallback) {
    return server.get_text("mapname", fallback);
}

std::string game_type(const ServerRecord& server, std::string_view fallback) {
    return server.get_text("gametype", fallback);
}

std::string server_options(const ServerRecord& server) {
    return server.get_text("options");
}

std::string game_version(const ServerRecord& server) {
    return server.get_text("gamever");
}

std::string game_variant(const ServerRecord& server) {
    return server.get_text("gamevariant");
}

std::string game_mode(const ServerRecord& server) {
    return server.get_text("gamemode");
}

std::string country_code(const ServerRecord& server) {
    return server.get_text("country_code", "un");
}

std::string themed_country_name(const ServerRecord& server) {
    return server.get_text("country");
}

std::string classic_country_name(const ServerRecord& server, std::string_view fallback) {
    return server.get_text("country_name", fallback);
}

bool is_locked(const ServerRecord& server) {
    // get_text writes integers in decimal, so the text "1" and the integer 1 both count; "01" or
    // "true" does not.
    return server.get_text("password") == "1";
}

bool is_linux_server(const ServerRecord& server) {
    return server.get_text("linux") == "1";
}

std::string ping_text(const ServerRecord& server, std::string_view fallback) {
    return server.get_text("ping", fallback);
}

std::optional<std::int64_t> ping_ms(const ServerRecord& server) {
    return server.get_int("ping");
}

bool is_offline(const ServerRecord& server) {
    // A record without a ping is not offline; the marker has to be there.
    return server.get_text("ping") == OFFLINE_PING;
}

std::int64_t player_count(const ServerRecord& server, std::string_view key) {
    // -5 and a missing count give 0, and 5000 gives 1000.
    return std::clamp<std::int64_t>(server.get_int(key).value_or(0), 0, MAX_PLAYER_COUNT);
}

std::int64_t num_players(const ServerRecord& server) {
    return player_count(server, "numplayers");
}

bool reports_players(const ServerRecord& server) {
    return server.get_int("numplayers").has_value();
}

std::int64_t max_players(const ServerRecord& server) {
    return player_count(server, "maxplayers");
}

bool at_capacity(const ServerRecord& server) {
    const std::int64_t capacity = max_players(server);
    // A capacity of 0 stands for unknown and never counts as full. More players than places, such
    // as 33 of 32, does.
    return capacity > 0 && num_players(server) >= capacity;
}

std::string_view player_name(const PlayerEntry& player) {
    const auto it = player.find("player");
    // The view points into the player's own entry, so it must not outlive that entry or a change
    // to its name.
    return it == player.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace tarnwick
