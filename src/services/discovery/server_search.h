#pragma once
// A full server search as both windows run it on their search thread: the search itself (asking
// first the addresses that were silent last time), the country of every answer, and the
// snapshot of the result for the next launch.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/discovery/gamespy2.h"
#include "services/discovery/server_record.h"
#include "services/discovery/server_snapshot.h"

namespace tarnwick {

inline constexpr std::string_view COUNTRY_CODE_KEY = "country_code";
// Where each window keeps the country name.
inline constexpr std::string_view THEMED_COUNTRY_NAME_KEY = "country";
inline constexpr std::string_view CLASSIC_COUNTRY_NAME_KEY = "country_name";

struct SearchPipelineOptions {
    // The key the country name goes under, beside COUNTRY_CODE_KEY.
    std::string country_name_key = std::string(THEMED_COUNTRY_NAME_KEY);
    // Called for each answering server's record as its answer arrives, before its country is
    // known. Runs on the search's query threads, never on the interface thread: it must not
    // touch a window (post to it instead). Calls never overlap; an exception is logged and
    // ignored.
    std::function<void(const ServerRecord&)> on_answer;
    // Called on the search thread with the number of addresses about to be asked.
    std::function<void(std::size_t addresses)> on_scanning;
    // Called on the search thread once the queries are over and the countries are about to be
    // looked up (e.g. to post a status text).
    std::function<void()> before_geolocation;
    // Called once on the search thread with the previous search's snapshot as soon as it is read
    // (none when there is none or it cannot be used), before any server is asked, so that a
    // window shows it without reading the file a second time. Called with none when the search
    // fails before the read.
    std::function<void(std::optional<ServerSnapshot>)> on_previous_snapshot;
    // The snapshot read at the start (for the query order) and written at the end; empty: the
    // default beside the address cache.
    std::filesystem::path snapshot_path;
    // Per-server wait; callers keep the default.
    std::chrono::milliseconds query_timeout = GAMESPY_QUERY_TIMEOUT;
};

// Beside the snapshot: the addresses its search asked that did not answer, one "host:port" a
// line like the address cache. Written with the snapshot, and kept with it when nothing
// answered.
std::filesystem::path silent_servers_path(const std::filesystem::path& snapshot_path);

// Runs find_all_servers with the previous snapshot's servers as the ones that answered last
// time and the silent list beside it as the ones that did not, sets the country of every record
// under COUNTRY_CODE_KEY and options.country_name_key, saves the records with the time of the
// search as the new snapshot (kept as it was when no server answered, like the address cache) and
// returns them in order of their answers. Blocks for the whole search; never on the interface
// thread. Never throws.
std::vector<ServerRecord> run_full_search(const std::vector<std::string>& urls,
                                          const SearchPipelineOptions& options = {});

// The snapshot's servers for a window that keeps the country name under country_name_key: a
// snapshot the other window saved has it under the other key, which is renamed.
std::vector<ServerRecord> snapshot_servers_for(const ServerSnapshot& snapshot,
                                               std::string_view country_name_key);

}  // namespace tarnwick
