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

}  // namespace tarnwick
