/*
 * Runs a server search from the saved state of the last one to the saved state of this one.
 * run_full_search reads the old snapshot and silent list, passes the snapshot to the caller,
 * queries the servers, adds countries and writes both files again. Failures inside it are logged,
 * and whatever was found by then is still returned. The silent list's path is derived from the
 * snapshot's, so the two stay side by side. snapshot_servers_for then adapts a stored snapshot to
 * the key a window uses.
 */
#include "services/discovery/server_search.h"

#include <exception>
#include <optional>
#include <system_error>

#include "services/core/file_util.h"
#include "services/core/log.h"
#include "services/discovery/geolocator.h"
#include "services/discovery/server_discovery.h"
#include "services/discovery/server_snapshot.h"

namespace tarnwick {

namespace {

// A missing or unreadable list only costs the order of one search.
AddressSet read_silent_servers(const std::filesystem::path& path) {
    std::error_code ec;
    // An error from exists also yields false, so a path that cannot be examined counts as no list
    // and nothing is logged.
    if (!std::filesystem::exists(path, ec)) return {};
    const std::optional<std::string> text = read_file(path);
    if (!text) {
        log_line("Error reading the silent servers " + path.string());
        return {};
    }
    return parse_server_cache(*text);
}

void write_silent_servers(const std::filesystem::path& path, const AddressSet& silent) {
    const FileResult result =
        write_file_atomically(path, format_server_cache(silent), FileSync::by_system);
    if (!result.ok) log_line("Error writing the silent servers: " + result.error);
}

}  // namespace

// The stem drops the extension: "data/last.json" gives "data/last_silent.txt".
std::filesystem::path silent_servers_path(const std::filesystem::path& snapshot_path) {
    return snapshot_path.parent_path() / (snapshot_path.stem().string() + "_silent.txt");
}

std::vector<ServerRecord> run_full_search(const std::vector<std::string>& urls,
                                          const SearchPipelineOptions& options) {
    std::vector<ServerRecord> found;
    bool previous_handed_over = false;
    auto hand_over = [&](std::optional<ServerSnapshot> previous) {
        // Set before the callback runs, so one that throws is not called a second time by the
        // fallback at the end.
        previous_handed_over = true;
        if (!options.on_previous_snapshot) return;
        try {
            options.on_previous_snapshot(std::move(previous));
        } catch (const std::exception& e) {
            log_line(std::string("Error taking the last search's servers: ") + e.what());
        }
    };
    try {
        const std::filesystem::path path =
            options.snapshot_path.empty() ? default_snapshot_path() : options.snapshot_path;

        SearchOptions search;
        search.query_timeout = options.query_timeout;
        search.on_answer = options.on_answer;
        search.on_scanning = options.on_scanning;
        std::optional<ServerSnapshot> previous = load_snapshot(path);
        // The addresses must be taken here, because the next statement moves the snapshot away.
        if (previous) search.answered_last_time = snapshot_addresses(*previous);
        hand_over(std::move(previous));
        const std::filesystem::path silent_path = silent_servers_path(path);
        search.silent_last_time = read_silent_servers(silent_path);
        AddressSet silent;
        // Captures a local by reference, which is fine while find_all_servers runs within this
        // scope. The list is held back until the snapshot has been saved.
        search.on_silent = [&](const AddressSet& addresses) { silent = addresses; };

        found = find_all_servers(urls, search);
        // Taken before the country lookup, so the stored time is that of the queries and not of a
        // slow lookup.
        const std::int64_t searched_at = unix_seconds_now();

        if (options.before_geolocation) {
            try {
                options.before_geolocation();
            } catch (const std::exception& e) {
                log_line(std::string("Error before geolocation: ") + e.what());
            }
        }
        std::vector<std::string> ips;
        ips.reserve(found.size());
        // One entry per record, empty ones included, so that ips, countries and found share the
        // same index.
        for (const auto& record : found) ips.push_back(server_ip(record));
        const std::vector<CountryInfo> countries = locate_all(ips);
        for (std::size_t i = 0; i < found.size() && i < countries.size(); ++i) {
            // A record without an IP gets neither country key.
            if (ips[i].empty()) continue;
            found[i].set(COUNTRY_CODE_KEY, countries[i].first);
            found[i].set(options.country_name_key, countries[i].second);
        }

        // Like the address cache: a search where nothing answered (an outage) keeps the last
        // list rather than leaving the next launch with nothing to show.
        if (found.empty())
            log_line("No server answered; the server snapshot is kept as it was.");
        else {
            // Lent to the snapshot, not copied: ten thousand servers are tens of megabytes.
            ServerSnapshot snapshot{searched_at, std::move(found)};
            const bool saved = save_snapshot(path, snapshot);
            // Moved back whether or not the save worked, since the caller needs the records either
            // way.
            found = std::move(snapshot.servers);
            // Skipped when the snapshot was not saved, so the silent list on disk is not replaced
            // by one from a different search than the snapshot beside it.
            if (saved) write_silent_servers(silent_path, silent);
        }
    } catch (const std::exception& e) {
        log_line(std::string("Error in the server search: ") + e.what());
    } catch (...) {
        log_line("Error in the server search.");
    }
    // A window waiting for the last search's servers must not wait forever.
    if (!previous_handed_over) hand_over(std::nullopt);
    return found;
}

std::vector<ServerRecord> snapshot_servers_for(const ServerSnapshot& snapshot,
                                               std::string_view country_name_key) {
    std::vector<ServerRecord> servers = snapshot.servers;
    for (auto& record : servers) {
        if (record.has(country_name_key)) continue;
        for (std::string_view other : {THEMED_COUNTRY_NAME_KEY, CLASSIC_COUNTRY_NAME_KEY}) {
            // With "country" wanted and "country_name" holding "France", the record ends with
            // "country" = "France" and no "country_name". A record that already has the wanted key
            // is left alone above.
            if (other == country_name_key || !record.has(other)) continue;
            record.set(country_name_key, record.get_text(other));
            record.erase(other);
            break;
        }
    }
    return servers;
}

}  // namespace tarnwick
