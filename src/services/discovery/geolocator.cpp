/*
 * Finds the country of an IP address, first in a cache shared by the whole program and then by
 * asking a web service. locate is the common path: it waits for the cache file to be read, looks
 * the address up, asks the service within the time that is left and records the outcome. The cache
 * keeps addresses as numbers with indexes into shared tables, reads its JSON file through a
 * streaming loader and writes it back as text. A GeoLookupSession bounds a run of lookups in time,
 * gives up on an unreachable service and saves once at the end. A single lookup saves at once.
 */
#include "services/discovery/geolocator.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "net/http_client.h"
#include "net/json_util.h"
#include "platform/platform.h"
#include "services/core/display_text.h"
#include "services/core/log.h"
#include "services/core/web_hosts.h"

namespace tarnwick {

namespace fs = std::filesystem;

IpCountryCache IP_COUNTRY_CACHE;

namespace {

// Longer than any country's name.
constexpr std::size_t COUNTRY_NAME_MAX_CHARS = 64;

// The cache file is read off the start-up path; lookups and saves wait until it is in.
std::mutex g_load_mutex;
std::condition_variable g_load_done;
// True from start_loading_ip_cache until its read has ended; guarded by g_load_mutex.
bool g_load_pending = false;

// Joined before IP_COUNTRY_CACHE (defined earlier) is destroyed.
struct LoaderThread {
    std::thread thread;
    ~LoaderThread() {
        if (thread.joinable()) thread.join();
    }
} g_loader;

// Returns at once when no load is pending. The load itself must not call this: the flag is still
// set while it runs, so it would wait for itself.
void wait_for_ip_cache_load() {
    std::unique_lock lock(g_load_mutex);
    g_load_done.wait(lock, [] { return !g_load_pending; });
}

// Reads the file without waiting for a pending load, because it is also the body of that load.
void load_ip_cache_now();

}  // namespace

CountryInfo unknown_country() {
    return {std::string(UNKNOWN_COUNTRY_CODE), std::string(UNKNOWN_COUNTRY_NAME)};
}

namespace {

constexpr int MAX_GEOLOCATION_ANSWER_DEPTH = 8;

// Touches A to Z only, so the result does not depend on the locale and bytes of other characters
// stay as they are.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A country code is two ASCII letters; it becomes part of a file name (the flag).
bool is_country_code(std::string_view code) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return code.size() == 2 && letter(code[0]) && letter(code[1]);
}

// A plain dotted IPv4 address as its number: four parts of 0..255 without leading zeros, so
// that the text comes back unchanged from the number.
std::optional<std::uint32_t> dotted_address(std::string_view text) {
    if (text.size() < 7 || text.size() > 15) return std::nullopt;
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t i = 0;
    // Running up to and including the size lets a trailing dot show as an empty part, so
    // "1.2.3.4." is refused.
    while (i <= text.size()) {
        std::size_t end = text.find('.', i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(i, end - i);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') || ++parts > 4)
            return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        address = address << 8 | value;
        i = end + 1;
    }
    if (parts != 4) return std::nullopt;
    return address;
}

std::string dotted_text(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) + "." +
           std::to_string(address >> 8 & 255) + "." + std::to_string(address & 255);
}

// slot_count must be a power of two, since the mask at the end stands in for a modulo.
// rebuild_index_locked starts at 16 and only doubles.
std::size_t slot_of(std::uint32_t address, std::size_t slot_count) {
    // Fibonacci hashing spreads neighbouring addresses over the table.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15ull) >>
                                    32) &
           (slot_count - 1);
}

// A JSON string as the file writes it: quoted, non-ASCII as \u escapes.
std::string quoted(const std::string& text) {
    // Invalid UTF-8 is replaced instead of making dump throw, so one bad name cannot stop the
    // whole file from being written.
    return nlohmann::ordered_json(text).dump(-1, ' ', true,
                                             nlohmann::ordered_json::error_handler_t::replace);
}

// A value one level inside the file's object, written with the file's indent.
std::string nested_text(const nlohmann::ordered_json& value) {
    const std::string text =
        value.dump(4, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        out += c;
        // Line breaks inside strings are written as escapes: every one here is the layout's.
        if (c == '\n') out += "    ";
    }
    return out;
}

}  // namespace

// ---- The cache ----

// Reads a cache file's events straight into the compact form: a document of half a million
// entries never exists as a tree. Values that are not a country pair are built as a tree of
// their own, as the full parser would build them.
struct IpCountryCache::Loader : nlohmann::json::json_sax_t {
    IpCountryCache& cache;
    std::string error;
    // Containers open at the moment: 1 inside the file's object, where keys are addresses, and 2
    // or more inside the value of an entry.
    int depth = 0;
    bool top_is_object = false;
    std::string entry_key;
    // The value of the current entry while it may still be a country pair: its strings.
    bool simple_array = false;
    std::vector<std::string> strings;
    // Otherwise the value's tree, with the containers being filled.
    nlohmann::json tree;
    // The path from the tree's root to the innermost open container. The pointers stay valid
    // because only the innermost one grows: that may move its closed children, but not the
    // containers around it.
    std::vector<nlohmann::json*> open;
    std::string inner_key;

    explicit Loader(IpCountryCache& owner) : cache(owner) {}

    // Returning false from a callback makes the parser stop; load_text then reports the error
    // text.
    bool too_deep() {
        error = "JSON nested deeper than " + std::to_string(MAX_CACHE_FILE_DEPTH) + " levels";
        return false;
    }
    void finish_entry(nlohmann::json value) {
        // The index is taken before the value is appended, so it names the place the value is
        // about to get.
        cache.put_locked(entry_key, static_cast<std::uint32_t>(cache.odd_values_.size()), true);
        cache.odd_values_.emplace_back(std::move(value));
    }
    void finish_pair() {
        // ["de", "Germany"] becomes a compact entry. ["Germany"] or a list of three strings is
        // kept as an odd value, which known drops when the address is asked for.
        if (strings.size() == 2 && is_country_code(strings[0])) {
            cache.put_locked(entry_key, cache.country_locked({strings[0], strings[1]}), false);
        } else {
            nlohmann::json array = nlohmann::json::array();
            for (auto& text : strings) array.push_back(std::move(text));
            finish_entry(std::move(array));
        }
        strings.clear();
    }
    // The simple array turns out to hold more than strings: its tree from here on.
    void to_tree() {
        // For ["de", 5] the strings read so far are moved into the tree first, then the caller
        // appends the 5, so the order of the list is kept.
        simple_array = false;
        tree = nlohmann::json::array();
        for (auto& text : strings) tree.push_back(std::move(text));
        strings.clear();
        open.assign(1, &tree);
    }
    bool scalar(nlohmann::json value) {
        // Depth 0 means the whole file is a single value such as a number, and depth 1 means an
        // entry whose value is no container, such as null.
        if (depth == 0) {
            error = "the file does not hold a JSON object";
            return false;
        }
        if (depth == 1) {
            finish_entry(std::move(value));
            return true;
        }
        if (simple_array) to_tree();
        nlohmann::json& top = *open.back();
        if (top.is_array())
            top.push_back(std::move(value));
        else
            top[inner_key] = std::move(value);
        return true;
    }
    bool start(nlohmann::json container) {
        // Counted before the test, so exactly MAX_CACHE_FILE_DEPTH levels are accepted and the
        // next one stops the parser.
        if (++depth > MAX_CACHE_FILE_DEPTH) return too_deep();
        if (depth == 1) {
            if (!container.is_object()) {
                error = "the file does not hold a JSON object";
                return false;
            }
            top_is_object = true;
            return true;
        }
        if (depth == 2) {
            // Each array directly under an address starts out as a possible country pair; an
            // object goes to the tree at once.
            if (container.is_array()) {
                simple_array = true;
                strings.clear();
            } else {
                tree = std::move(container);
                open.assign(1, &tree);
            }
            return true;
        }
        // A container inside the array rules out a country pair.
        if (simple_array) to_tree();
        nlohmann::json& top = *open.back();
        nlohmann::json* child = nullptr;
        if (top.is_array()) {
            top.push_back(std::move(container));
            child = &top.back();
        } else {
            child = &(top[inner_key] = std::move(container));
        }
        open.push_back(child);
        return true;
    }
    bool end() {
        --depth;
        // Back at depth 1 the value of the entry is complete and can be filed under entry_key. At
        // depth 0 the file's object has closed and nothing is left to do.
        if (depth == 1) {
            if (simple_array) {
                simple_array = false;
                finish_pair();
            } else {
                open.clear();
                finish_entry(std::move(tree));
                // The tree was moved from, so it gets a defined value again before the next entry.
                tree = nullptr;
            }
        } else if (depth > 1) {
            open.pop_back();
        }
        return true;
    }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override {
        // Strings directly in a possible pair are only collected, so an ordinary entry needs no
        // tree.
        if (simple_array && depth == 2) {
            strings.push_back(std::move(value));
            return true;
        }
        return scalar(std::move(value));
    }
    // JSON text has no binary values; the parser interface demands the method all the same.
    bool binary(binary_t&) override { return scalar(nullptr); }
    bool start_object(std::size_t) override { return start(nlohmann::json::object()); }
    bool key(string_t& name) override {
        if (depth == 1)
            entry_key = std::move(name);
        else
            inner_key = std::move(name);
        return true;
    }
    bool end_object() override { return end(); }
    bool start_array(std::size_t) override { return start(nlohmann::json::array()); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error = std::string("invalid JSON: ") + e.what();
        return false;
    }
};

// May return the place of an entry marked as removed, so callers check that flag. Dotted addresses
// are found through the hash table and other keys through odd_key_places_.
std::optional<std::size_t> IpCountryCache::find_locked(std::string_view ip) const {
    if (auto address = dotted_address(ip)) {
        if (slots_.empty()) return std::nullopt;
        // Probes the following slots, wrapping at the end, until the address or an empty slot
        // turns up. The search ends because put_locked keeps at least half of the slots empty.
        for (std::size_t slot = slot_of(*address, slots_.size());;
             slot = (slot + 1) & (slots_.size() - 1)) {
            const std::uint32_t held = slots_[slot];
            if (held == 0) return std::nullopt;
            if (entries_[held - 1].key == *address) return held - 1;
        }
    }
    auto it = odd_key_places_.find(std::string(ip));
    if (it == odd_key_places_.end()) return std::nullopt;
    return it->second;
}

// Needs a table with a free slot. An address that is already indexed is pointed at the new place,
// which is how a removed entry gives way to its successor.
void IpCountryCache::index_locked(std::uint32_t address, std::size_t place) {
    for (std::size_t slot = slot_of(address, slots_.size());;
         slot = (slot + 1) & (slots_.size() - 1)) {
        std::uint32_t& held = slots_[slot];
        if (held == 0) ++slots_used_;
        if (held == 0 || entries_[held - 1].key == address) {
            // Stored one higher than the place, because 0 marks an empty slot.
            held = static_cast<std::uint32_t>(place + 1);
            return;
        }
    }
}

void IpCountryCache::rebuild_index_locked(std::size_t live) {
    // Sized so that the live entries and one more fill at most half of it: 7 live entries fit 16
    // slots, while 8 need 18 and so get 32.
    std::size_t count = 16;
    while (count < 2 * (live + 1)) count *= 2;
    slots_.assign(count, 0);
    slots_used_ = 0;
    // Removed entries are passed over, so a rebuild also frees their slots.
    for (std::size_t place = 0; place < entries_.size(); ++place)
        if (!entries_[place].odd_key && !entries_[place].removed)
            index_locked(entries_[place].key, place);
}

void IpCountryCache::put_locked(std::string_view ip, std::uint32_t value, bool odd_value) {
    // A live entry is changed where it stands, which keeps one live entry for each key. A removed
    // one is not revived: the address is appended as a new entry.
    if (auto place = find_locked(ip); place && !entries_[*place].removed) {
        entries_[*place].value = value;
        entries_[*place].odd_value = odd_value;
        return;
    }
    // Places are held in 32 bits and the slots store them plus one, so the limit keeps that sum
    // from wrapping to 0.
    if (entries_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("too many cache entries");
    // Entries removed for a malformed value leave a gap until there are many of them.
    if (entries_.size() > 2 * live_ + 1024) {
        // With 100 live entries this happens once the list holds more than 1224. Erasing shifts
        // the places of the entries behind, so the odd-key map and the slot table are both built
        // anew.
        std::erase_if(entries_, [](const Entry& entry) { return entry.removed; });
        odd_key_places_.clear();
        for (std::size_t place = 0; place < entries_.size(); ++place)
            if (entries_[place].odd_key)
                odd_key_places_[odd_keys_[entries_[place].key]] = static_cast<std::uint32_t>(place);
        rebuild_index_locked(live_);
    }
    Entry entry;
    entry.value = value;
    entry.odd_value = odd_value;
    const std::size_t place = entries_.size();
    if (auto address = dotted_address(ip)) {
        entry.key = *address;
        entries_.push_back(entry);
        // The entry is already in the list, so a rebuild indexes it along with the others. With 16
        // slots the eighth address still fits (2 * 8 = 16), and the ninth makes the table grow.
        if (2 * (slots_used_ + 1) > slots_.size())
            rebuild_index_locked(live_ + 1);
        else
            index_locked(*address, place);
    } else {
        // For an odd key this field is a place in odd_keys_, not an address; odd_key tells the two
        // apart.
        entry.key = static_cast<std::uint32_t>(odd_keys_.size());
        entry.odd_key = true;
        odd_keys_.emplace_back(ip);
        entries_.push_back(entry);
        odd_key_places_[odd_keys_.back()] = static_cast<std::uint32_t>(place);
    }
    ++live_;
}

std::uint32_t IpCountryCache::country_locked(const CountryInfo& info) {
    // Code and name are joined with a NUL between them, so that "ab" with "c" and "a" with "bc"
    // remain different countries.
    std::string name = info.first;
    name += '\0';
    name += info.second;
    auto [it, added] =
        country_places_.try_emplace(std::move(name), static_cast<std::uint32_t>(countries_.size()));
    // Entries refer to countries by place, so an existing one is reused and none is taken out
    // short of clear_locked.
    if (added) countries_.push_back(info);
    return it->second;
}

std::string IpCountryCache::key_text_locked(const Entry& entry) const {
    return entry.odd_key ? odd_keys_[entry.key] : dotted_text(entry.key);
}

nlohmann::ordered_json IpCountryCache::value_locked(const Entry& entry) const {
    if (entry.odd_value) return odd_values_[entry.value];
    const CountryInfo& info = countries_[entry.value];
    return nlohmann::ordered_json::array({info.first, info.second});
}

// Nothing returned means the service may be asked. An address that failed earlier in this run
// gives the unknown country instead, so it is not asked for again and again.
std::optional<CountryInfo> IpCountryCache::known(const std::string& ip) {
    std::lock_guard lock(mutex_);
    if (auto place = find_locked(ip); place && !entries_[*place].removed) {
        Entry& entry = entries_[*place];
        if (!entry.odd_value) return countries_[entry.value];
        // Only well-formed pairs are kept compact; any other value is dropped when asked for.
        entry.removed = true;
        --live_;
    }
    if (failed_this_run_.count(ip)) return unknown_country();
    return std::nullopt;
}

void IpCountryCache::store(const std::string& ip, const CountryInfo& info) {
    std::lock_guard lock(mutex_);
    // A code that is not two letters is filed as an odd value: it still reaches the file, but
    // known drops it when the address is next looked up.
    if (is_country_code(info.first)) {
        put_locked(ip, country_locked(info), false);
    } else {
        put_locked(ip, static_cast<std::uint32_t>(odd_values_.size()), true);
        odd_values_.push_back(nlohmann::ordered_json::array({info.first, info.second}));
    }
    // A stored answer replaces the memory of an earlier failure.
    failed_this_run_.erase(ip);
}

// Kept apart from the entries, so failures are not written to the file and a later run asks again.
void IpCountryCache::remember_failure(const std::string& ip) {
    std::lock_guard lock(mutex_);
    failed_this_run_.insert(ip);
}

nlohmann::ordered_json IpCountryCache::snapshot() const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Appended to the underlying vector: the ordered map's own insert looks for the key first.
    auto& members = static_cast<nlohmann::ordered_json::object_t::Container&>(
        object.get_ref<nlohmann::ordered_json::object_t&>());
    members.reserve(live_);
    // Skipping the lookup on insert is sound because put_locked keeps a single live entry for each
    // key.
    for (const Entry& entry : entries_)
        if (!entry.removed) members.emplace_back(key_text_locked(entry), value_locked(entry));
    return object;
}

std::size_t IpCountryCache::size() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void IpCountryCache::clear_locked() {
    // Swapped with empty ones, so the memory goes back.
    std::vector<Entry>().swap(entries_);
    live_ = 0;
    std::vector<CountryInfo>().swap(countries_);
    std::unordered_map<std::string, std::uint32_t>().swap(country_places_);
    std::vector<std::string>().swap(odd_keys_);
    std::vector<nlohmann::ordered_json>().swap(odd_values_);
    std::unordered_map<std::string, std::uint32_t>().swap(odd_key_places_);
    std::vector<std::uint32_t>().swap(slots_);
    slots_used_ = 0;
    // Failures are forgotten as well, so after a load those addresses may be asked for again.
    std::unordered_set<std::string>().swap(failed_this_run_);
}

void IpCountryCache::clear() {
    std::lock_guard lock(mutex_);
    clear_locked();
}

// Replaces the whole content under the lock, so other threads see either the old cache or the
// finished new one. On failure the cache is left empty; error may be null.
bool IpCountryCache::load_text(std::string_view text, std::string* error) {
    std::lock_guard lock(mutex_);
    clear_locked();
    std::string why;
    try {
        // The parser would take a NUL byte as the end of the input; JSON never holds one.
        if (text.find('\0') != std::string_view::npos) {
            why = "invalid JSON: NUL byte";
        } else {
            Loader loader(*this);
            const bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &loader);
            if (parsed && loader.top_is_object) {
                if (error) error->clear();
                return true;
            }
            why = !loader.error.empty() ? loader.error : "the file does not hold a JSON object";
        }
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "cannot read the file";
    }
    // Drops the entries that were read before the error, so a damaged file is not half used.
    clear_locked();
    if (error) *error = why;
    return false;
}

std::string IpCountryCache::to_text() const {
    std::lock_guard lock(mutex_);
    // The layout below would put a line break into an empty object.
    if (live_ == 0) return "{}";
    // Each country's value once, as the file writes it one level in.
    std::vector<std::string> country_texts;
    country_texts.reserve(countries_.size());
    // Built in the order of countries_, so an entry's value indexes both lists.
    for (const CountryInfo& info : countries_)
        country_texts.push_back("[\n        " + quoted(info.first) + ",\n        " +
                                quoted(info.second) + "\n    ]");
    std::string text = "{\n";
    text.reserve(live_ * 64);
    bool first = true;
    for (const Entry& entry : entries_) {
        if (entry.removed) continue;
        // The comma goes before each entry but the first, since the last live entry is not known
        // in advance when removed ones may follow it.
        if (!first) text += ",\n";
        first = false;
        text += "    ";
        if (entry.odd_key) {
            text += quoted(odd_keys_[entry.key]);
        } else {
            text += '"';
            text += dotted_text(entry.key);
            text += '"';
        }
        text += ": ";
        text +=
            entry.odd_value ? nested_text(odd_values_[entry.value]) : country_texts[entry.value];
    }
    text += "\n}";
    return text;
}

FileResult IpCountryCache::save(const fs::path& file) const {
    try {
        // Held across snapshot and write: the last write always carries the newest snapshot.
        std::lock_guard save_lock(save_mutex_);
        // to_text takes mutex_ and releases it on return, so lookups go on while the file is
        // written. save_mutex_ is always taken first here, which fixes the order of the two locks.
        std::string text = to_text();
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec)
            return {false, "cannot create " + file.parent_path().string() + ": " + ec.message()};
        // Rewritten at every new address: a flush to disk each time would cost more than the
        // lookup itself, and a file lost to a crash only costs the lookups again.
        return write_file_atomically(file, text, FileSync::by_system);
    } catch (const std::exception& e) {
        return {false, e.what()};
    } catch (...) {
        return {false, "unexpected error"};
    }
}

fs::path ip_cache_path() {
    return platform::data_folder() / fs::path(std::string(CACHE_FILE));
}

// Reads the file on the caller's thread, after a background load that may still be running, so the
// two do not overlap.
void load_ip_cache() {
    wait_for_ip_cache_load();
    load_ip_cache_now();
}

void start_loading_ip_cache() {
    {
        std::lock_guard lock(g_load_mutex);
        // A load already under way serves this caller too.
        if (g_load_pending) return;
        g_load_pending = true;
    }
    auto load = [] {
        load_ip_cache_now();
        {
            // Changed under the mutex, so a waiter between its test and its sleep cannot miss the
            // notification. It is cleared after the read, when the cache is complete.
            std::lock_guard lock(g_load_mutex);
            g_load_pending = false;
        }
        g_load_done.notify_all();
    };
    try {
        // An earlier load has ended by now but its thread is still joinable, and assigning over a
        // joinable std::thread ends the program.
        if (g_loader.thread.joinable()) g_loader.thread.join();
        g_loader.thread = std::thread(load);
    } catch (...) {
        load();  // no thread: read it here
    }
}

namespace {

void load_ip_cache_now() {
    try {
        fs::path file = ip_cache_path();
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            // No file is the normal state of a first start, so it gives an empty cache without a
            // log line.
            IP_COUNTRY_CACHE.clear();
            return;
        }
        std::string error;
        std::optional<std::string> text = read_file(file, MAX_CACHE_FILE_BYTES);
        bool loaded = false;
        if (!text)
            error = "cannot read " + file.string() + " (unreadable or larger than " +
                    std::to_string(MAX_CACHE_FILE_BYTES) + " bytes)";
        else
            loaded = IP_COUNTRY_CACHE.load_text(*text, &error);
        if (!loaded) {
            // An unreadable file does not get as far as load_text, so the old content has to be
            // dropped here.
            IP_COUNTRY_CACHE.clear();
            log_line("Error loading IP cache file: " + error);
        }
    } catch (const std::exception& e) {
        IP_COUNTRY_CACHE.clear();
        log_line(std::string("Error loading IP cache file: ") + e.what());
    } catch (...) {
        IP_COUNTRY_CACHE.clear();
    }
}

}  // namespace

void save_ip_cache() {
    try {
        // Saving before the file has been read in would replace it with the few addresses known so
        // far.
        wait_for_ip_cache_load();
        FileResult result = IP_COUNTRY_CACHE.save(ip_cache_path());
        if (!result.ok) log_line("Error saving IP cache file: " + result.error);
    } catch (...) {
    }
}

// ---- The service ----

namespace {

// Guards the three settings below. Readers take a copy, so the lock is not held during a request.
std::mutex g_settings_mutex;
std::string g_base_url(web_hosts::GEOLOCATION_BASE_URL);
std::chrono::milliseconds g_timeout = GEOLOCATION_TIMEOUT;
std::chrono::milliseconds g_pass_limit = GEOLOCATION_PASS_LIMIT;

std::chrono::milliseconds geolocation_timeout() {
    std::lock_guard lock(g_settings_mutex);
    return g_timeout;
}

std::chrono::milliseconds geolocation_pass_limit() {
    std::lock_guard lock(g_settings_mutex);
    return g_pass_limit;
}

// locate stores located and refused answers in the cache; a transient one is remembered for this
// run only.
enum class Outcome { located, refused, transient };

struct Answer {
    // The defaults describe a failure, so each early return in ask_service gives a transient
    // answer with the unknown country unless it says otherwise.
    Outcome outcome = Outcome::transient;
    CountryInfo info = unknown_country();
    bool unreachable = false;  // refused or timed out: the service is not there right now
    bool timed_out = false;
};

Answer ask_service(const std::string& ip, std::chrono::milliseconds timeout) {
    Answer answer;
    // Trailing slashes are cut so that the path added below does not begin with a double one.
    std::string base = geolocation_base_url();
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The address comes from a master list; encoding keeps it inside the path segment.
    std::string url = base + "/json/" + net::HttpClient::url_encode(ip);

    net::RequestOptions options;
    options.timeout = timeout;
    options.max_body_bytes = MAX_GEOLOCATION_ANSWER_BYTES;
    net::HttpResponse response = net::HttpClient().get(url, {}, options);

    if (!response.ok()) {
        answer.timed_out = response.error == net::HttpError::timeout;
        // Only a failed connection or a time-out speaks against the service as a whole; other
        // errors count for this address alone.
        answer.unreachable = response.error == net::HttpError::connect || answer.timed_out;
        log_line("Geolocation request for " + ip + " failed: " + response.reason());
        return answer;
    }
    std::string why;
    auto body = net::parse_json_limited(response.body, MAX_GEOLOCATION_ANSWER_DEPTH, &why);
    if (!body || !body->is_object()) {
        log_line("Geolocation answer for " + ip +
                 " unreadable: " + (why.empty() ? std::string("not a JSON object") : why));
        return answer;
    }
    auto status = body->find("status");
    if (status == body->end() || !status->is_string()) {
        log_line("Geolocation answer for " + ip + " has no status");
        return answer;
    }
    // Any other status text is the service's own verdict on the address, so it counts as refused
    // rather than as a failed request.
    if (*status != "success") {
        std::string message = "no reason given";
        if (auto m = body->find("message"); m != body->end() && m->is_string())
            message = m->get<std::string>();
        log_line("Geolocation failed for " + ip + ": " + message);
        answer.outcome = Outcome::refused;
        return answer;
    }
    // An absent field gives the fallback, while one that is present but not text gives nothing and
    // makes the whole answer unreadable.
    auto text_or = [&](const char* key, std::string_view fallback) -> std::optional<std::string> {
        auto it = body->find(key);
        if (it == body->end()) return std::string(fallback);
        if (!it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto code = text_or("countryCode", UNKNOWN_COUNTRY_CODE);
    auto name = text_or("country", UNKNOWN_COUNTRY_NAME);
    if (!code || !name) {
        log_line("Geolocation answer for " + ip + " unreadable: country is not text");
        return answer;
    }
    if (!is_country_code(*code)) {
        log_line("Geolocation answer for " + ip + " unreadable: country code is not two letters");
        return answer;
    }
    // Set only after all checks have passed; the returns above leave the answer transient, so a
    // malformed one does not reach the cache file.
    answer.outcome = Outcome::located;
    // The name is shown as it is stored: one line, short, for good.
    answer.info = {ascii_lower(*code), display_line(*name, COUNTRY_NAME_MAX_CHARS)};
    return answer;
}

// A pass that may still ask the service, and until when.
struct Pass {
    // Shared by the lookups of one pass: the first that finds the service gone spares the others
    // the wait. Null for a single lookup.
    std::atomic<bool>* unreachable = nullptr;
    bool* stored = nullptr;  // a new answer is only marked here and the caller saves once
    std::optional<std::chrono::steady_clock::time_point> ends_at;
};

CountryInfo locate(const std::string& ip, const Pass& pass) {
    try {
        using Clock = std::chrono::steady_clock;
        if (ip.empty()) return unknown_country();
        wait_for_ip_cache_load();
        // Comes before the tests for an unreachable service and for the time left, so known
        // countries are still given when nothing more may be asked.
        if (auto known = IP_COUNTRY_CACHE.known(ip)) return *known;
        std::atomic<bool>* unreachable = pass.unreachable;
        bool* stored = pass.stored;
        if (unreachable && unreachable->load()) return unknown_country();

        const std::chrono::milliseconds full_timeout = geolocation_timeout();
        std::chrono::milliseconds timeout = full_timeout;
        // With a time-out of 3000 ms and 800 ms left in the pass, the request gets 800 ms. Less
        // than a whole millisecond is cut to 0 and counts as no time left.
        if (pass.ends_at) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*pass.ends_at - Clock::now());
            if (left.count() <= 0) return unknown_country();
            timeout = std::min(timeout, left);
        }

        Answer answer = ask_service(ip, timeout);
        // Cut short by the pass's end, not by the service: asked again by the next pass.
        if (answer.timed_out && timeout < full_timeout) return unknown_country();
        switch (answer.outcome) {
            case Outcome::located:
            case Outcome::refused:
                // A refused address is stored with the unknown country that its answer holds by
                // default.
                IP_COUNTRY_CACHE.store(ip, answer.info);
                // Writing the file after each answer would be repeated work in a pass, so the
                // session saves once in finish.
                if (stored)
                    *stored = true;
                else
                    save_ip_cache();
                break;
            case Outcome::transient:
                IP_COUNTRY_CACHE.remember_failure(ip);
                // exchange returns the former value, so only the lookup that sets the flag writes
                // the line.
                if (answer.unreachable && unreachable && !unreachable->exchange(true))
                    log_line("Geolocation service unreachable; skipping it for this search");
                break;
        }
        return answer.info;
    } catch (...) {
        // A lookup that fails in any way costs only the country, not the search that asked for it.
        return unknown_country();
    }
}

}  // namespace

// Takes effect with the next request; one that is running has already copied the address.
void set_geolocation_base_url(std::string base_url) {
    std::lock_guard lock(g_settings_mutex);
    g_base_url = std::move(base_url);
}

std::string geolocation_base_url() {
    std::lock_guard lock(g_settings_mutex);
    return g_base_url;
}

void set_geolocation_timeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(g_settings_mutex);
    g_timeout = timeout;
}

// Applies to sessions created afterwards, since a session fixes its end when it is constructed.
void set_geolocation_pass_limit(std::chrono::milliseconds limit) {
    std::lock_guard lock(g_settings_mutex);
    g_pass_limit = limit;
}

GeoLookupSession::GeoLookupSession()
    : ends_at_(std::chrono::steady_clock::now() + geolocation_pass_limit()) {}

CountryInfo GeoLookupSession::get_country_info_from_ip(const std::string& ip) {
    // Taken before the lookup, so the line below is written by the call during which the time ran
    // out, and out_of_time_ keeps it to one line per session.
    const bool asked_before = std::chrono::steady_clock::now() < ends_at_;
    CountryInfo info = locate(ip, Pass{&unreachable_, &stored_, ends_at_});
    if (asked_before && !out_of_time_ && std::chrono::steady_clock::now() >= ends_at_) {
        out_of_time_ = true;
        log_line("Geolocation is slow; the other countries are asked for at the next search");
    }
    return info;
}

void GeoLookupSession::finish() {
    if (!stored_) return;
    // Cleared before saving, so a second call, such as the one from the destructor, does not write
    // the file again.
    stored_ = false;
    save_ip_cache();
}

GeoLookupSession::~GeoLookupSession() {
    finish();
}

// Without a pass there is no time limit beyond the request's own time-out, and a new answer is
// saved at once.
CountryInfo get_country_info_from_ip(const std::string& ip) {
    return locate(ip, Pass{});
}

// The results match ips in number and order, including duplicates: a repeated address is answered
// from the cache or from the remembered failure, or again as unknown.
std::vector<CountryInfo> locate_all(const std::vector<std::string>& ips) {
    std::vector<CountryInfo> results;
    try {
        GeoLookupSession session;
        results.reserve(ips.size());
        for (const auto& ip : ips) results.push_back(session.get_country_info_from_ip(ip));
        session.finish();
    } catch (...) {
        // Countries found before the exception stay; the remaining places are filled with the
        // unknown country so that the sizes still match.
        results.resize(ips.size(), unknown_country());
    }
    return results;
}

}  // namespace tarnwick
