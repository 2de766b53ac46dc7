#pragma once
// The server search: master lists plus the cache file, every address queried 20 at a time, the
// cache rewritten with the servers that answered.
#include <chrono>
#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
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
// Known servers asked for each new address beyond the first round of them (see query_order).
inline constexpr std::size_t NEW_AMONG_KNOWN = QUERY_WORKERS / 2;
inline constexpr std::string_view SERVER_CACHE_FILE_NAME = "serverlist.txt";
// A list longer than this is cut (and the cut logged): the community has a few dozen servers,
// and 100,000 addresses kept a search busy for hours.
inline constexpr std::size_t MAX_SEARCH_ADDRESSES = 10000;
// Longest host name the resolver is given.
inline constexpr std::size_t MAX_HOST_NAME_LENGTH = 253;
// The system's text line ending, as the cache file is plain text for the system.
inline constexpr std::string_view CACHE_LINE_ENDING = platform::TEXT_LINE_ENDING;

// The answering servers' records in order of completion. Reads and rewrites the cache file in
// the data folder; query_timeout is the per-server wait (callers keep the default).
std::vector<ServerRecord> find_all_servers(
    const std::vector<std::string>& urls,
    std::chrono::milliseconds query_timeout = GAMESPY_QUERY_TIMEOUT);

// What a search may be given beyond the master lists. Only the order in which the addresses are
// asked changes with it, never which servers are listed or how many are asked at once.
struct SearchOptions {
    // Per-server wait; callers keep the default.
    std::chrono::milliseconds query_timeout = GAMESPY_QUERY_TIMEOUT;
    // The servers that answered the previous search; when none, the address cache's (the
    // servers that answered the last search where any did). Addresses in neither this nor
    // silent_last_time are new: one round of them is asked first, so that their time-outs run
    // alongside the answers of the others, and the rest one a round among the known servers, so
    // that a long list of dead addresses cannot hold those back (see query_order).
    std::optional<AddressSet> answered_last_time;
    // The servers asked in the previous search that did not answer: all of them are asked first,
    // so that their time-outs run alongside the other answers instead of trailing after them.
    AddressSet silent_last_time;
    // Called with each answering server's record as it arrives, on the query threads (never the
    // interface thread; the caller's own only if no query thread could be started). Calls never
    // overlap; an exception it throws is logged and ignored.
    std::function<void(const ServerRecord&)> on_answer;
    // Called once on the search thread with the number of addresses about to be asked, before
    // the first one is; not at all when there are none.
    std::function<void(std::size_t addresses)> on_scanning;
    // Called once on the search thread after the queries with the addresses asked that did not
    // answer; not at all when none were asked.
    std::function<void(const AddressSet& silent)> on_silent;
    // How host names of the list are looked up; the system's resolver when empty.
    net::NameLookup name_lookup;
};

std::vector<ServerRecord> find_all_servers(const std::vector<std::string>& urls,
                                           const SearchOptions& options);

// The order in which a search asks the addresses: every one in silent_last_time (and not in
// answered_last_time), then up to QUERY_WORKERS new ones (in neither set), then those in
// answered_last_time with one more new one after every NEW_AMONG_KNOWN of them, then the other
// new ones; each part by host text, then port. Without either set: host text, then port.
std::vector<ServerAddress> query_order(const AddressSet& addresses,
                                       const std::optional<AddressSet>& answered_last_time,
                                       const AddressSet& silent_last_time = {});

// The addresses of one master list; none (and a log line) when the download fails or the
// answer has an error status.
std::optional<AddressSet> get_server_list_from_url(const std::string& url);

// Lines "host:port" of a master-list body; malformed lines are skipped. Hosts must be a dotted
// IPv4 address or a host name, ports lie in 1..65535. Only the first MAX_SEARCH_ADDRESSES
// addresses are taken.
AddressSet parse_master_list(std::string_view body);

// A dotted IPv4 address or a host name (letters, digits and hyphens in dot-separated labels of
// at most 63 characters, at most MAX_HOST_NAME_LENGTH in all).
bool is_server_host(std::string_view host);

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
