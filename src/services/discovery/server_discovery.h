#pragma once
// The server search: master lists plus the cache file, every address queried 20 at a time, the
// cache rewritten with the servers that answered.
#include <chrono>
#include <compare>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_ending.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_record.h"

namespace tarnwick {

struct ServerAddress {
    std::string host;
    int port = 0;
    // Host text byte by byte, then port: the order of the cache file.
    auto operator<=>(const ServerAddress&) const = default;
    std::string text() const { return host + ":" + std::to_string(port); }
};
using AddressSet = std::set<ServerAddress>;

inline constexpr int MASTER_LIST_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds MASTER_LIST_TIMEOUT{10000};
inline constexpr int QUERY_WORKERS = 20;
inline constexpr std::string_view SERVER_CACHE_FILE_NAME = "serverlist.txt";
// The system's text line ending, as the cache file is plain text for the system.
inline constexpr std::string_view CACHE_LINE_ENDING = platform::TEXT_LINE_ENDING;

// The answering servers' records in order of completion. Reads and rewrites the cache file in
// the data folder; query_timeout is the per-server wait (callers keep the default).
std::vector<ServerRecord> find_all_servers(
    const std::vector<std::string>& urls,
    std::chrono::milliseconds query_timeout = GAMESPY_QUERY_TIMEOUT);

// The addresses of one master list; none (and a log line) when the download fails or the
// answer has an error status.
std::optional<AddressSet> get_server_list_from_url(const std::string& url);

// Lines "host:port" of a master-list body; malformed lines are skipped. Ports must lie in
// 1..65535, since no other can be asked.
AddressSet parse_master_list(std::string_view body);

// The cache file's path; creates its folder.
std::filesystem::path _get_cache_path();
// The addresses in the cache file; empty when it does not exist or cannot be read.
AddressSet _read_server_cache(const std::filesystem::path& path);
// Replaces the file with the addresses sorted by host text, then port. False (and a log line)
// when it cannot be written; the old file then stays as it was.
bool _write_server_cache(const std::filesystem::path& path, const AddressSet& addresses);

// The cache file's text rules, on strings.
AddressSet parse_server_cache(std::string_view text);
std::string format_server_cache(const AddressSet& addresses);

}  // namespace tarnwick
