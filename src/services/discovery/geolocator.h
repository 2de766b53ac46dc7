#pragma once
// Country of a server's IP address through an IP-geolocation web service, remembered in
// launcher_ip_cache.json.
//
// Only definitive answers of the service are written to the cache file. A transient failure
// (no connection, time-out, HTTP error status, an unreadable answer, a country code that is not
// two ASCII letters) gives ("un", "Unknown") and
// is remembered for the rest of the run only, so a passing outage does not mark addresses as
// unknown for good. Everything here is safe to call from several threads; no function throws.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/core/file_util.h"

namespace tarnwick {

// (country code in lower case, country name)
using CountryInfo = std::pair<std::string, std::string>;

inline constexpr std::string_view UNKNOWN_COUNTRY_CODE = "un";
inline constexpr std::string_view UNKNOWN_COUNTRY_NAME = "Unknown";
CountryInfo unknown_country();

// In the data folder.
inline constexpr std::string_view CACHE_FILE = "launcher_ip_cache.json";

inline constexpr std::chrono::milliseconds GEOLOCATION_TIMEOUT{2000};
// The longest one pass of lookups (a search's) asks the service: a service that answers just
// under the time-out would otherwise hold a search for 2 s per new address.
inline constexpr std::chrono::milliseconds GEOLOCATION_PASS_LIMIT{10000};
inline constexpr std::size_t MAX_GEOLOCATION_ANSWER_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_CACHE_FILE_BYTES = 32u * 1024 * 1024;
inline constexpr int MAX_CACHE_FILE_DEPTH = 16;

// ---- The cache ----

// IP text -> [code, name], in order of insertion, plus the addresses whose lookup failed
// transiently in this run (never written). Guarded inside; readers get copies. Kept compact: a
// dotted address as its 32-bit number, each distinct country once, so a large file costs about
// its own size in memory; keys and values of other shapes are kept as they were read.
class IpCountryCache {
  public:
    // The answer already known for ip: a well-formed stored entry, or unknown_country() for an
    // address that failed earlier in this run. A stored entry that is not an array of two strings
    // whose first is a two-letter code is removed (and none returned) so the address is asked
    // again.
    std::optional<CountryInfo> known(const std::string& ip);

    // A definitive answer, kept in the file from now on. A new address goes to the end; a
    // known one keeps its place.
    void store(const std::string& ip, const CountryInfo& info);
    // A transient failure: answered as unknown for the rest of the run, not written.
    void remember_failure(const std::string& ip);

    // The stored entries as they are written to the file.
    nlohmann::ordered_json snapshot() const;
    std::size_t size() const;
    void clear();

    // Replaces the stored entries with those of a cache file's text. On failure (not JSON, too
    // deep, not an object) the cache is left empty, false is returned and error says why.
    bool load_text(std::string_view text, std::string* error = nullptr);
    // The file text: indent 4, non-ASCII as \u escapes.
    std::string to_text() const;
    // Writes the whole cache atomically (creating the folder). Saves are serialised and each
    // writes a snapshot taken after the previous save, so the file never goes back in time.
    FileResult save(const std::filesystem::path& file) const;

  private:
    struct Entry {
        std::uint32_t key = 0;    // the address, or its place in odd_keys_
        std::uint32_t value = 0;  // its place in countries_, or in odd_values_
        bool odd_key = false;
        bool odd_value = false;
        bool removed = false;
    };
    struct Loader;

    // Place in entries_ of the entry for ip, removed or not; none when there never was one.
    std::optional<std::size_t> find_locked(std::string_view ip) const;
    // Adds an entry at the end, or replaces the value of a live one in its place.
    void put_locked(std::string_view ip, std::uint32_t value, bool odd_value);
    std::uint32_t country_locked(const CountryInfo& info);
    std::string key_text_locked(const Entry& entry) const;
    nlohmann::ordered_json value_locked(const Entry& entry) const;
    void index_locked(std::uint32_t address, std::size_t place);
    void rebuild_index_locked(std::size_t live);
    void clear_locked();

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::size_t live_ = 0;
    std::vector<CountryInfo> countries_;
    std::unordered_map<std::string, std::uint32_t> country_places_;  // code + '\0' + name
    std::vector<std::string> odd_keys_;
    std::vector<nlohmann::ordered_json> odd_values_;
    std::unordered_map<std::string, std::uint32_t> odd_key_places_;  // key -> place in entries_
    // Open addressing over the dotted keys: place in entries_ + 1, 0 for a free slot.
    std::vector<std::uint32_t> slots_;
    std::size_t slots_used_ = 0;
    std::unordered_set<std::string> failed_this_run_;
    mutable std::mutex save_mutex_;
};

// The process's cache, used by the functions below.
extern IpCountryCache IP_COUNTRY_CACHE;

// data_folder() / CACHE_FILE
std::filesystem::path ip_cache_path();
// Fills IP_COUNTRY_CACHE from the cache file. A missing file leaves it empty; an unreadable one
// logs "Error loading IP cache file: <reason>" and is replaced at the next save.
void load_ip_cache();
// load_ip_cache on a thread of its own, so a large file does not hold up the first window;
// lookups and saves wait until it is done.
void start_loading_ip_cache();
// Writes IP_COUNTRY_CACHE to the cache file; a failure logs "Error saving IP cache file: ...".
void save_ip_cache();

// ---- The service ----

// The service's base URL (default web_hosts::GEOLOCATION_BASE_URL). The settings owner passes the
// [Advanced] geolocation_url value here when the settings file has one.
void set_geolocation_base_url(std::string base_url);
std::string geolocation_base_url();
// Per-request time-out (default GEOLOCATION_TIMEOUT).
void set_geolocation_timeout(std::chrono::milliseconds timeout);
// Time one GeoLookupSession may spend asking (default GEOLOCATION_PASS_LIMIT).
void set_geolocation_pass_limit(std::chrono::milliseconds limit);

// One pass of lookups, e.g. the geolocation step of one server search. Once the service cannot
// be reached (refused or timed out), or the pass has asked for the pass limit in all, the
// remaining lookups of the pass give ("un", "Unknown") without asking, instead of waiting for
// the time-out each; a request never runs past the limit either. Those addresses are not
// remembered as failed, so a later pass asks for them again. New answers are saved to the cache
// file once, by finish() or at the end of the session. Meant for one thread.
class GeoLookupSession {
  public:
    GeoLookupSession();
    GeoLookupSession(const GeoLookupSession&) = delete;
    GeoLookupSession& operator=(const GeoLookupSession&) = delete;
    ~GeoLookupSession();

    CountryInfo get_country_info_from_ip(const std::string& ip);
    bool service_unreachable() const { return unreachable_.load(); }
    // Saves the cache file when this session added to it.
    void finish();

  private:
    std::atomic<bool> unreachable_{false};
    bool stored_ = false;
    bool out_of_time_ = false;
    std::chrono::steady_clock::time_point ends_at_;
};

// Country of ip: from the cache, else asked of the service (blocking up to the time-out).
// Never fails: every failure gives ("un", "Unknown"). An empty ip is not asked for.
CountryInfo get_country_info_from_ip(const std::string& ip);

// Looks up every address in order within one GeoLookupSession; results in the same order.
std::vector<CountryInfo> locate_all(const std::vector<std::string>& ips);

}  // namespace tarnwick
