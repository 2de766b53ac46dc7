#pragma once
// The servers of the last full search, kept beside the address cache so that a window can show
// them at once at the next launch (marked as not refreshed) and so that the next search knows
// which addresses answered last time.
//
// The file is JSON: {"version": 1, "searched_at": <unix seconds>, "servers": [record, ...]}.
// A record is an array of [key, value] pairs in the record's own order; a value is a JSON
// integer (integer value), a text, or an array of players, each player an array of [key, text]
// pairs. A text that is not valid UTF-8 (a server may send any bytes) is written as
// {"base64": "..."} so that every record reads back byte for byte.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/discovery/server_discovery.h"
#include "services/discovery/server_record.h"

namespace tarnwick {

// In the data folder, beside serverlist.txt.
inline constexpr std::string_view SNAPSHOT_FILE_NAME = "server_snapshot.json";
inline constexpr std::int64_t SNAPSHOT_FORMAT_VERSION = 1;
// A snapshot of a few thousand servers is a few MiB; anything beyond these is not ours.
inline constexpr std::size_t MAX_SNAPSHOT_FILE_BYTES = 16u * 1024 * 1024;
inline constexpr std::size_t MAX_SNAPSHOT_RECORDS = 10000;
// Our own format nests 8 deep at most.
inline constexpr int MAX_SNAPSHOT_DEPTH = 10;

struct ServerSnapshot {
    std::int64_t searched_at = 0;  // unix seconds
    std::vector<ServerRecord> servers;
    bool operator==(const ServerSnapshot&) const = default;
};

// The file text. Never throws.
std::string format_snapshot(const ServerSnapshot& snapshot);

// Reads a file text. None (error, when given, says why) for another version, text that is not
// JSON, nested too deep or larger than MAX_SNAPSHOT_FILE_BYTES, any value of the wrong kind, or
// more than a real snapshot could hold (about a million values, or records so full that filling
// them would hold the launch up). Records past MAX_SNAPSHOT_RECORDS are dropped with a log line.
// Members of the root object that this version does not know are passed over. Never throws.
std::optional<ServerSnapshot> parse_snapshot(std::string_view text, std::string* error = nullptr);

// data_folder() / SNAPSHOT_FILE_NAME; creates the folder.
std::filesystem::path default_snapshot_path();

// Replaces the file atomically. False and a log line when it cannot be written; the old file
// then stays as it was. Never throws.
bool save_snapshot(const std::filesystem::path& path, const ServerSnapshot& snapshot);

// The snapshot in the file; none with exactly one log line when there is none yet or it cannot
// be used (unreadable, too large, damaged, another version). Never throws.
std::optional<ServerSnapshot> load_snapshot(const std::filesystem::path& path);

// The ip and port of every server in the snapshot (records without them are skipped).
AddressSet snapshot_addresses(const ServerSnapshot& snapshot);

// The current time in unix seconds, as searched_at takes it.
std::int64_t unix_seconds_now();

}  // namespace tarnwick
