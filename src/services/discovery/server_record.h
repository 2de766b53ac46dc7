#pragma once
// One game server as the windows see it: named values in the order they were first set. Every
// raw key of the server's reply is kept; a few known keys are integers, `players` is a list.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

// One player: text keys "player", "score" and, when the server gave one, "ping".
using PlayerEntry = std::map<std::string, std::string>;
using PlayerList = std::vector<PlayerEntry>;
using RecordValue = std::variant<std::string, std::int64_t, PlayerList>;

// Text value of the offline marker a failed single-server refresh puts under "ping".
inline constexpr std::string_view OFFLINE_PING = "OFFLINE";

class ServerRecord {
  public:
    bool has(std::string_view key) const { return find(key) != nullptr; }
    bool empty() const { return values_.empty(); }
    std::size_t size() const { return values_.size(); }

    // The value, or null when the key is absent.
    const RecordValue* find(std::string_view key) const;

    // Text of a text or integer value (integers in decimal); fallback for a missing key or a
    // player list.
    std::string get_text(std::string_view key, std::string_view fallback = {}) const;
    // An integer value, or a text value that is a whole decimal number (optional sign); none
    // otherwise (missing, "OFFLINE", a player list, out of range).
    std::optional<std::int64_t> get_int(std::string_view key) const;
    // The "players" list; empty when missing or not a list.
    const PlayerList& players() const;

    // Replaces the value of an existing key in place, or appends a new key.
    void set(std::string_view key, std::string value);
    void set(std::string_view key, const char* value) { set(key, std::string(value)); }
    void set(std::string_view key, std::int64_t value);
    void set(std::string_view key, int value) { set(key, static_cast<std::int64_t>(value)); }
    void set_players(PlayerList players);
    void set_value(std::string_view key, RecordValue value);
    bool erase(std::string_view key);

    // Keys in the order they were first set.
    std::vector<std::string> keys() const;
    const std::vector<std::pair<std::string, RecordValue>>& entries() const { return values_; }

    // Every key of other replaces this record's value (or is appended); keys other lacks keep
    // their values.
    void merge(const ServerRecord& other);

    bool operator==(const ServerRecord&) const = default;

  private:
    std::vector<std::pair<std::string, RecordValue>> values_;
};

// Parses a whole decimal number with an optional sign and nothing else; none when it is not one
// or does not fit.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

// ---- What the program reads of a record ------------------------------------------------------
// Each names one key of the server's reply (or one the program added). A text read gives the
// value as get_text does, or the fallback when the key is missing.

std::string server_ip(const ServerRecord& server);
// "port" when it is a whole number from 0 to 65535; none otherwise.
std::optional<int> server_port(const ServerRecord& server);
// An "ip" and a port server_port reads.
bool has_address(const ServerRecord& server);
// "ip:port" as given, the key of favourite servers; a missing part reads as missing.
std::string server_address_key(const ServerRecord& server, std::string_view missing = {});

std::string server_name(const ServerRecord& server, std::string_view fallback = {});  // hostname
std::string map_name(const ServerRecord& server, std::string_view fallback = {});     // mapname
std::string game_type(const ServerRecord& server, std::string_view fallback = {});    // gametype
std::string server_options(const ServerRecord& server);                               // options
std::string game_version(const ServerRecord& server);                                 // gamever
std::string game_variant(const ServerRecord& server);                                 // gamevariant
std::string game_mode(const ServerRecord& server);                                    // gamemode
// The two-letter code of the flag to show; "un" (no country) when missing.
std::string country_code(const ServerRecord& server);
// The country's name where the geolocation put it for each window ("country", "country_name").
std::string themed_country_name(const ServerRecord& server);
std::string classic_country_name(const ServerRecord& server, std::string_view fallback = {});

// "password" is "1".
bool is_locked(const ServerRecord& server);
// "linux" is "1".
bool is_linux_server(const ServerRecord& server);

// "ping" as text: milliseconds, or OFFLINE_PING after a failed refresh.
std::string ping_text(const ServerRecord& server, std::string_view fallback = {});
// "ping" as a number; none when missing or not a number (OFFLINE_PING).
std::optional<std::int64_t> ping_ms(const ServerRecord& server);
bool is_offline(const ServerRecord& server);

// Player counts come from any server on the internet: they are read as 0 up to this ceiling, far
// above any real server, so that sums over any list stay far from overflowing.
inline constexpr std::int64_t MAX_PLAYER_COUNT = 1000;
// A record's count under key ("numplayers", "maxplayers"): 0 when missing, not a whole number or
// negative, at most MAX_PLAYER_COUNT.
std::int64_t player_count(const ServerRecord& server, std::string_view key);
std::int64_t num_players(const ServerRecord& server);  // numplayers, as player_count reads it
// Whether the record reports a player count at all (numplayers is a whole number).
bool reports_players(const ServerRecord& server);
std::int64_t max_players(const ServerRecord& server);  // maxplayers, as player_count reads it
// A known capacity that the players fill.
bool at_capacity(const ServerRecord& server);

// A player's "player" (name); empty when missing.
std::string_view player_name(const PlayerEntry& player);

}  // namespace tarnwick
