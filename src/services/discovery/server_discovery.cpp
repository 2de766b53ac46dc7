/*
 * Finds the servers that are up: it gathers addresses, queries them on a small pool of threads and
 * returns the records of those that answer. A search starts from the cache file, adds the first
 * master list that yields addresses, puts the union in asking order, and after the queries writes
 * the answering addresses back to the cache for the next search. Text from the cache and from the
 * lists passes the same host check and port range before it becomes an address. Errors are logged
 * and turned into empty or partial results, so one bad list, file or server does not end a search.
 */
#include "services/discovery/server_discovery.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/http_client.h"
#include "platform/platform.h"
#include "services/core/file_util.h"
#include "services/core/log.h"
#include "services/core/text_trim.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Two searches may overlap; each read and each rewrite of the cache file happens whole. The
// rename in write_file_atomically covers other processes.
std::mutex& cache_mutex() {
    // Built on first use; C++ guarantees a single construction even when two threads get here
    // together.
    static std::mutex mutex;
    return mutex;
}

constexpr int MIN_PORT = 1;
constexpr int MAX_PORT = 65535;

// An empty input passes through as none. The range is tested on the 64-bit value before narrowing,
// so 4294967297 is refused instead of wrapping to port 1.
std::optional<int> port_in_range(std::optional<std::int64_t> number) {
    if (!number || *number < MIN_PORT || *number > MAX_PORT) return std::nullopt;
    return static_cast<int>(*number);
}

// Splits at every occurrence of any of the separator characters.
std::vector<std::string_view> split_lines(std::string_view text, std::string_view separators) {
    // The pieces are views into text, which must outlive them. Empty pieces are kept: "a\n" split
    // at "\n" gives "a" and "", and an empty text gives one empty piece.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find_first_of(separators, start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

std::vector<ServerRecord> query_all(const std::vector<ServerAddress>& work,
                                    const SearchOptions& options) {
    // The counter deals out the work: fetch_add gives each index to exactly one worker, so no
    // entry is asked twice and a worker stuck in a time-out does not hold up the rest of the
    // queue.
    std::atomic<std::size_t> next{0};
    std::mutex results_mutex;
    std::vector<ServerRecord> results;
    std::mutex answer_mutex;
    auto hand_over = [&](const ServerRecord& record) {
        if (!options.on_answer) return;
        // Held for the whole callback, which is what keeps two workers from being inside on_answer
        // at once.
        std::lock_guard lock(answer_mutex);
        try {
            options.on_answer(record);
        } catch (const std::exception& e) {
            log_line(std::string("Error handing over a server's answer: ") + e.what());
        } catch (...) {
            log_line("Error handing over a server's answer.");
        }
    };
    auto worker = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(1);
            if (i >= work.size()) return;
            const ServerAddress& address = work[i];
            try {
                auto record = query_gamespy2(address.host, address.port, options.query_timeout,
                                             options.name_lookup);
                if (!record) continue;
                // Has to come before the move below, which takes the record's contents. It also
                // runs before results_mutex is taken, so the callback never runs under that lock.
                hand_over(*record);
                std::lock_guard lock(results_mutex);
                results.push_back(std::move(*record));
            } catch (const std::exception& e) {
                log_line("Error querying " + address.text() + ": " + e.what());
            }
        }
    };
    // Never more threads than addresses: 7 addresses start 7 threads, 500 start QUERY_WORKERS.
    std::size_t wanted = std::min<std::size_t>(QUERY_WORKERS, work.size());
    std::vector<std::thread> pool;
    pool.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
        // The threads already running share the counter and so cover all of the work. Letting the
        // exception escape would destroy joinable threads, which terminates the program.
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error& e) {
            log_line(std::string("Could not start a query thread: ") + e.what());
            break;
        }
    }
    if (pool.empty()) worker();  // no thread could start: query here, one at a time
    // The workers use this function's locals by reference, so they must have ended before it
    // returns; after the joins, results can be read without its lock.
    for (auto& thread : pool) thread.join();
    return results;
}

}  // namespace

std::vector<ServerAddress> query_order(const AddressSet& addresses,
                                       const std::optional<AddressSet>& answered_last_time,
                                       const AddressSet& silent_last_time) {
    const AddressSet no_addresses;
    const AddressSet& answered = answered_last_time ? *answered_last_time : no_addresses;
    // Without either set every address would count as new and come out in the set's own order
    // anyway, so a plain copy does.
    if (answered.empty() && silent_last_time.empty())
        return std::vector<ServerAddress>(addresses.begin(), addresses.end());
    // The loop walks a sorted set, so each group stays sorted by host, then port. An address in
    // both sets counts as known, because that test comes first.
    std::vector<ServerAddress> order, fresh, known;
    for (const auto& address : addresses) {
        if (answered.count(address))
            known.push_back(address);
        else if (silent_last_time.count(address))
            order.push_back(address);  // last time's silent servers all go first
        else
            fresh.push_back(address);
    }
    // One round of new addresses next, then one more after every NEW_AMONG_KNOWN known servers:
    // a few dead ones among them start early instead of trailing, while a long list of them
    // holds the known servers back by little more than a round.
    std::size_t next_fresh = std::min<std::size_t>(QUERY_WORKERS, fresh.size());
    order.insert(order.end(), fresh.begin(), fresh.begin() + next_fresh);
    // With 25 new and 30 known addresses, 20 new ones are already placed; then come 10 known, 1
    // new, 10 known, 1 new, 10 known, 1 new, and the insert after the loop adds the last 2 new
    // ones.
    for (std::size_t k = 0; k < known.size(); ++k) {
        order.push_back(known[k]);
        if ((k + 1) % NEW_AMONG_KNOWN == 0 && next_fresh < fresh.size())
            order.push_back(fresh[next_fresh++]);
    }
    order.insert(order.end(), fresh.begin() + next_fresh, fresh.end());
    return order;
}

bool is_server_host(std::string_view host) {
    if (host.empty() || host.size() > MAX_HOST_NAME_LENGTH) return false;
    // Length of the current label. It is 0 right after a dot and at the start, which is how
    // leading dots, doubled dots and leading hyphens are noticed.
    std::size_t label = 0;
    char previous = '.';
    for (char c : host) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == '.') {
            if (label == 0 || previous == '-') return false;
            label = 0;
        } else if (alnum || c == '-') {
            if (c == '-' && label == 0) return false;
            if (++label > 63) return false;
        } else {
            return false;
        }
        previous = c;
    }
    // The last label has no dot after it to trigger the checks in the loop, so they are repeated
    // here; a host ending in a dot is refused too.
    if (label == 0 || previous == '-') return false;
    // All digits and dots: only a dotted IPv4 address with four parts of 0..255.
    if (host.find_first_not_of("0123456789.") != std::string_view::npos) return true;
    int parts = 0;
    for (std::string_view part : split_lines(host, ".")) {
        if (part.empty() || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
        ++parts;
    }
    return parts == 4;
}

AddressSet parse_master_list(std::string_view body) {
    AddressSet addresses;
    std::size_t dropped = 0;
    for (std::string_view raw : split_lines(trim_unicode_space(body), "\n")) {
        if (raw.find(':') == std::string_view::npos) continue;
        std::string_view line = trim_unicode_space(raw);
        std::size_t colon = line.find(':');
        // With a second colon it is unclear where the port starts, so "a:1:2" and IPv6 text are
        // skipped.
        if (line.find(':', colon + 1) != std::string_view::npos) continue;
        std::string_view host = trim_unicode_space(line.substr(0, colon));
        auto port = port_in_range(parse_whole_number(trim_unicode_space(line.substr(colon + 1))));
        // An empty host would be taken as this machine; paths and such go nowhere.
        if (!is_server_host(host) || !port) continue;
        ServerAddress address{std::string(host), *port};
        // At the limit an address already in the set still passes, since inserting it again adds
        // nothing and it should not be counted as left out. The limit goes by the order of the
        // lines, not by the sorted order.
        if (addresses.size() >= MAX_SEARCH_ADDRESSES && !addresses.count(address)) {
            ++dropped;
            continue;
        }
        addresses.insert(std::move(address));
    }
    if (dropped)
        log_line("Master list too long: " + std::to_string(dropped) +
                 " addresses beyond the first " + std::to_string(MAX_SEARCH_ADDRESSES) +
                 " were left out.");
    return addresses;
}

AddressSet parse_server_cache(std::string_view text) {
    AddressSet addresses;
    // Reading as text: CR, LF and CR LF all end a line.
    for (std::string_view raw : split_lines(text, "\r\n")) {
        std::string_view line = trim_unicode_space(raw);
        std::size_t colon = line.find(':');
        // CR LF is split at both characters, which leaves an empty piece between them; having no
        // colon, it is skipped here.
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view port_text = line.substr(colon + 1);
        // Stricter than parse_master_list: parse_whole_number alone would take "+80", and here
        // only bare digits count. A second colon in the line fails this test as well.
        if (port_text.empty() ||
            port_text.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        auto port = port_in_range(parse_whole_number(port_text));
        if (!port || !is_server_host(line.substr(0, colon))) continue;
        if (addresses.size() >= MAX_SEARCH_ADDRESSES) break;
        addresses.insert({std::string(line.substr(0, colon)), *port});
    }
    return addresses;
}

std::string format_server_cache(const AddressSet& addresses) {
    std::string text;
    for (const auto& address : addresses) {
        text += address.text();
        text += CACHE_LINE_ENDING;
    }
    return text;
}

fs::path _get_cache_path() {
    fs::path folder = platform::data_folder();
    std::error_code ec;
    // The error_code form does not throw on a failed creation. The path is returned all the same,
    // so a search can go on without a cache.
    fs::create_directories(folder, ec);
    if (ec) log_line("Error creating data folder " + folder.string() + ": " + ec.message());
    return folder / std::string(SERVER_CACHE_FILE_NAME);
}

AddressSet _read_server_cache(const fs::path& path) {
    try {
        std::lock_guard lock(cache_mutex());
        std::error_code ec;
        // Checked again under the lock although find_all_servers has looked already, since the
        // file may have gone in between. A missing, unreadable or empty file gives the same empty
        // set.
        if (!fs::exists(path, ec)) return {};
        auto text = read_file(path);
        if (!text) {
            log_line("Error reading server cache " + path.string());
            return {};
        }
        return parse_server_cache(*text);
    } catch (const std::exception& e) {
        log_line(std::string("Error reading server cache: ") + e.what());
        return {};
    }
}

bool _write_server_cache(const fs::path& path, const AddressSet& addresses) {
    try {
        // The text is built before the lock is taken, so the lock covers just the file access.
        std::string text = format_server_cache(addresses);
        std::lock_guard lock(cache_mutex());
        FileResult result = write_file_atomically(path, text);
        if (!result.ok) log_line("Error writing server cache: " + result.error);
        return result.ok;
    } catch (const std::exception& e) {
        log_line(std::string("Error writing server cache: ") + e.what());
        return false;
    }
}

std::optional<AddressSet> get_server_list_from_url(const std::string& url) {
    try {
        net::RequestOptions options;
        options.timeout = MASTER_LIST_TIMEOUT;
        net::HttpResponse response = net::HttpClient().get(url, {}, options);
        // None means the download failed, whereas an empty set means it worked but held no usable
        // line. find_all_servers logs the two differently and tries again after both.
        if (!response.ok()) {
            log_line("Error fetching server list from " + url + ": " + response.reason());
            return std::nullopt;
        }
        return parse_master_list(response.body);
    } catch (const std::exception& e) {
        log_line("Error fetching server list from " + url + ": " + e.what());
        return std::nullopt;
    }
}

std::vector<ServerRecord> find_all_servers(const std::vector<std::string>& urls,
                                           std::chrono::milliseconds query_timeout) {
    // answered_last_time stays unset here, so the asking order falls back on the cache file.
    SearchOptions options;
    options.query_timeout = query_timeout;
    return find_all_servers(urls, options);
}

std::vector<ServerRecord> find_all_servers(const std::vector<std::string>& urls,
                                           const SearchOptions& options) {
    try {
        fs::path cache_path = _get_cache_path();
        std::error_code ec;
        AddressSet addresses;
        if (!fs::exists(cache_path, ec)) {
            log_line("Cache file not found. A new one will be created.");
        } else {
            addresses = _read_server_cache(cache_path);
            log_line("Loaded " + std::to_string(addresses.size()) + " servers from cache.");
        }
        // The cache holds the servers that answered the last search where any did.
        std::optional<AddressSet> answered_last_time = options.answered_last_time;
        // Copied before the master list is merged in; afterwards the new addresses would pass for
        // servers that answered last time. A set given by the caller is kept even if it is empty.
        if (!answered_last_time) answered_last_time = addresses;

        bool downloaded = false;
        for (const auto& url : urls) {
            // Each list gets up to MASTER_LIST_ATTEMPTS tries, one straight after the other. The
            // first that yields an address ends both loops, so later lists serve only as
            // replacements and are not merged.
            for (int attempt = 1; attempt <= MASTER_LIST_ATTEMPTS && !downloaded; ++attempt) {
                log_line("Fetching server list from " + url + " (attempt " +
                         std::to_string(attempt) + "/" + std::to_string(MASTER_LIST_ATTEMPTS) +
                         ")...");
                auto live = get_server_list_from_url(url);
                if (!live) continue;
                if (live->empty()) {
                    log_line("Server list from " + url + " is empty.");
                    continue;
                }
                log_line("Got " + std::to_string(live->size()) + " servers from " + url + ".");
                std::size_t dropped = 0;
                for (const auto& address : *live) {
                    // Cached addresses are in the set first and count towards the limit: with 40
                    // cached, a list of 10,000 others loses its last 40 in sorted order.
                    if (addresses.size() >= MAX_SEARCH_ADDRESSES && !addresses.count(address))
                        ++dropped;
                    else
                        addresses.insert(address);
                }
                if (dropped)
                    log_line("Too many servers: " + std::to_string(dropped) +
                             " addresses of the list were left out.");
                downloaded = true;
            }
            if (downloaded) break;
        }

        // Leaves before on_scanning and on_silent, so neither is called when there is nothing to
        // ask.
        if (addresses.empty()) {
            log_line("No servers to scan.");
            return {};
        }
        log_line("Scanning " + std::to_string(addresses.size()) + " servers...");
        if (options.on_scanning) {
            // An error in the callback is logged here so that it does not reach the outer handler,
            // which would give up the whole search.
            try {
                options.on_scanning(addresses.size());
            } catch (const std::exception& e) {
                log_line(std::string("Error before the scan: ") + e.what());
            }
        }
        const std::vector<ServerAddress> order =
            query_order(addresses, answered_last_time, options.silent_last_time);
        // Counts the addresses in front of the first known server. It only feeds the log line,
        // which is left out when no known server follows.
        std::size_t ahead = 0;
        while (ahead < order.size() && !answered_last_time->count(order[ahead])) ++ahead;
        if (ahead > 0 && ahead < order.size())
            log_line("Asking first the " + std::to_string(ahead) +
                     " servers that did not answer last time or are new.");
        std::vector<ServerRecord> results = query_all(order, options);
        log_line("Found " + std::to_string(results.size()) + " responding servers.");

        AddressSet answered;
        for (const auto& record : results) {
            // A record without a usable port is not cached but is still returned. An address
            // counts as answered when a record's ip text and port equal it exactly.
            if (auto port = server_port(record)) answered.insert({server_ip(record), *port});
        }
        // When nobody answered, as with the network down, the old file is kept, so the next search
        // still has addresses to start from.
        if (!answered.empty()) _write_server_cache(cache_path, answered);
        if (options.on_silent) {
            AddressSet silent;
            // set_difference needs both ranges sorted alike, which two AddressSets are. Its output
            // arrives in ascending order, so the hint at the end fits each insertion.
            std::set_difference(addresses.begin(), addresses.end(), answered.begin(),
                                answered.end(), std::inserter(silent, silent.end()));
            try {
                options.on_silent(silent);
            } catch (const std::exception& e) {
                log_line(std::string("Error taking the silent servers: ") + e.what());
            }
        }
        return results;
    } catch (const std::exception& e) {
        log_line(std::string("Error finding servers: ") + e.what());
        return {};
    }
}

}  // namespace tarnwick
