#include "services/discovery/geolocator.h"

#include <algorithm>
#include <condition_variable>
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
bool g_load_pending = false;

// Joined before IP_COUNTRY_CACHE (defined earlier) is destroyed.
struct LoaderThread {
    std::thread thread;
    ~LoaderThread() {
        if (thread.joinable()) thread.join();
    }
} g_loader;

void wait_for_ip_cache_load() {
    std::unique_lock lock(g_load_mutex);
    g_load_done.wait(lock, [] { return !g_load_pending; });
}

void load_ip_cache_now();

}  // namespace

CountryInfo unknown_country() {
    return {std::string(UNKNOWN_COUNTRY_CODE), std::string(UNKNOWN_COUNTRY_NAME)};
}

namespace {

constexpr std::size_t MAX_FLAG_NAME_LENGTH = 16;
constexpr int MAX_GEOLOCATION_ANSWER_DEPTH = 8;

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_plain_name(std::string_view text) {
    if (text.empty() || text.size() > MAX_FLAG_NAME_LENGTH) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// A country code is two ASCII letters; it becomes part of a file name (the flag).
bool is_country_code(std::string_view code) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return code.size() == 2 && letter(code[0]) && letter(code[1]);
}

// Collects the member names of the outermost object, in file order.
struct TopLevelKeys : nlohmann::json::json_sax_t {
    std::vector<std::string> keys;
    int depth = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        ++depth;
        return true;
    }
    bool key(string_t& name) override {
        if (depth == 1) keys.push_back(name);
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth;
        return true;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

bool is_country_pair(const nlohmann::ordered_json& value) {
    return value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string() &&
           is_country_code(value[0].get_ref<const std::string&>());
}

}  // namespace

// ---- Resources ----

fs::path resource_base_folder() {
    std::error_code ec;
    fs::path exe = platform::executable_folder();
    if (!exe.empty() && fs::is_directory(exe / "assets", ec)) return exe;
    fs::path cwd = fs::current_path(ec);
    if (ec) return exe;
    fs::path absolute = fs::absolute(cwd, ec);
    return ec ? cwd : absolute;
}

fs::path ruta_relativa(std::string_view relative) {
    std::string portable(relative);
    std::replace(portable.begin(), portable.end(), '\\', '/');
    return resource_base_folder() / fs::path(portable);
}

fs::path flags_directory() {
    return ruta_relativa(FLAGS_DIRECTORY);
}

fs::path get_flag_path(std::string_view country_code) {
    fs::path folder = flags_directory();
    std::string code = ascii_lower(std::string(country_code));
    if (is_plain_name(code)) {
        fs::path flag = folder / (code + ".png");
        std::error_code ec;
        if (fs::is_regular_file(flag, ec)) return flag;
    }
    return folder / (std::string(UNKNOWN_COUNTRY_CODE) + ".png");
}

// ---- The cache ----

std::optional<CountryInfo> IpCountryCache::known(const std::string& ip) {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(ip); it != values_.end()) {
        if (is_country_pair(it->second))
            return CountryInfo{it->second[0].get<std::string>(), it->second[1].get<std::string>()};
        values_.erase(it);
        order_.erase(std::find(order_.begin(), order_.end(), ip));
    }
    if (failed_this_run_.count(ip)) return unknown_country();
    return std::nullopt;
}

void IpCountryCache::store(const std::string& ip, const CountryInfo& info) {
    std::lock_guard lock(mutex_);
    auto [it, added] =
        values_.insert_or_assign(ip, nlohmann::ordered_json::array({info.first, info.second}));
    if (added) order_.push_back(ip);
    failed_this_run_.erase(ip);
}

void IpCountryCache::remember_failure(const std::string& ip) {
    std::lock_guard lock(mutex_);
    failed_this_run_.insert(ip);
}

nlohmann::ordered_json IpCountryCache::snapshot() const {
    std::lock_guard lock(mutex_);
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Appended to the underlying vector: the ordered map's own insert looks for the key first,
    // which made a save of 100,000 entries take seconds.
    auto& entries = static_cast<nlohmann::ordered_json::object_t::Container&>(
        object.get_ref<nlohmann::ordered_json::object_t&>());
    entries.reserve(order_.size());
    for (const auto& ip : order_) entries.emplace_back(ip, values_.at(ip));
    return object;
}

std::size_t IpCountryCache::size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

void IpCountryCache::clear() {
    std::lock_guard lock(mutex_);
    order_.clear();
    values_.clear();
    failed_this_run_.clear();
}

bool IpCountryCache::load_text(std::string_view text, std::string* error) {
    clear();
    std::string why;
    try {
        // The depth-limited parse validates and gives the values (in a sorted map); the keys'
        // order in the file comes from a second, event-only pass. Parsing into an ordered object
        // directly looks up every key among all before it.
        auto parsed = net::parse_json_limited(text, MAX_CACHE_FILE_DEPTH, &why);
        if (!parsed) {
            if (error) *error = why;
            return false;
        }
        if (!parsed->is_object()) {
            if (error) *error = "the file does not hold a JSON object";
            return false;
        }
        TopLevelKeys keys;
        nlohmann::json::sax_parse(text.begin(), text.end(), &keys);
        std::lock_guard lock(mutex_);
        auto& object = parsed->get_ref<nlohmann::json::object_t&>();
        values_.reserve(object.size());
        order_.reserve(object.size());
        for (auto& ip : keys.keys) {
            auto it = object.find(ip);
            if (it == object.end()) continue;  // a repeated key: its first place, last value
            values_.emplace(ip, nlohmann::ordered_json(std::move(it->second)));
            object.erase(it);
            order_.push_back(std::move(ip));
        }
        if (error) error->clear();
        return true;
    } catch (const std::exception& e) {
        clear();
        if (error) *error = e.what();
    } catch (...) {
        clear();
        if (error) *error = "cannot read the file";
    }
    return false;
}

std::string IpCountryCache::to_text() const {
    return snapshot().dump(4, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

FileResult IpCountryCache::save(const fs::path& file) const {
    try {
        // Held across snapshot and write: the last write always carries the newest snapshot.
        std::lock_guard save_lock(save_mutex_);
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

void load_ip_cache() {
    wait_for_ip_cache_load();
    load_ip_cache_now();
}

void start_loading_ip_cache() {
    {
        std::lock_guard lock(g_load_mutex);
        if (g_load_pending) return;
        g_load_pending = true;
    }
    auto load = [] {
        load_ip_cache_now();
        {
            std::lock_guard lock(g_load_mutex);
            g_load_pending = false;
        }
        g_load_done.notify_all();
    };
    try {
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
        wait_for_ip_cache_load();
        FileResult result = IP_COUNTRY_CACHE.save(ip_cache_path());
        if (!result.ok) log_line("Error saving IP cache file: " + result.error);
    } catch (...) {
    }
}

// ---- The service ----

namespace {

std::mutex g_settings_mutex;
std::string g_base_url(web_hosts::GEOLOCATION_BASE_URL);
std::chrono::milliseconds g_timeout = GEOLOCATION_TIMEOUT;

std::chrono::milliseconds geolocation_timeout() {
    std::lock_guard lock(g_settings_mutex);
    return g_timeout;
}

enum class Outcome { located, refused, transient };

struct Answer {
    Outcome outcome = Outcome::transient;
    CountryInfo info = unknown_country();
    bool unreachable = false;  // refused or timed out: the service is not there right now
};

Answer ask_service(const std::string& ip) {
    Answer answer;
    std::string base = geolocation_base_url();
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The address comes from a master list; encoding keeps it inside the path segment.
    std::string url = base + "/json/" + net::HttpClient::url_encode(ip);

    net::RequestOptions options;
    options.timeout = geolocation_timeout();
    options.max_body_bytes = MAX_GEOLOCATION_ANSWER_BYTES;
    net::HttpResponse response = net::HttpClient().get(url, {}, options);

    if (!response.ok()) {
        answer.unreachable =
            response.error == net::HttpError::connect || response.error == net::HttpError::timeout;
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
    if (*status != "success") {
        std::string message = "no reason given";
        if (auto m = body->find("message"); m != body->end() && m->is_string())
            message = m->get<std::string>();
        log_line("Geolocation failed for " + ip + ": " + message);
        answer.outcome = Outcome::refused;
        return answer;
    }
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
    answer.outcome = Outcome::located;
    // The name is shown as it is stored: one line, short, for good.
    answer.info = {ascii_lower(*code), display_line(*name, COUNTRY_NAME_MAX_CHARS)};
    return answer;
}

// stored: when given, a new answer is only marked there and the caller saves once.
CountryInfo locate(const std::string& ip, std::atomic<bool>* unreachable, bool* stored) {
    try {
        if (ip.empty()) return unknown_country();
        wait_for_ip_cache_load();
        if (auto known = IP_COUNTRY_CACHE.known(ip)) return *known;
        if (unreachable && unreachable->load()) return unknown_country();

        Answer answer = ask_service(ip);
        switch (answer.outcome) {
            case Outcome::located:
            case Outcome::refused:
                IP_COUNTRY_CACHE.store(ip, answer.info);
                if (stored)
                    *stored = true;
                else
                    save_ip_cache();
                break;
            case Outcome::transient:
                IP_COUNTRY_CACHE.remember_failure(ip);
                if (answer.unreachable && unreachable && !unreachable->exchange(true))
                    log_line("Geolocation service unreachable; skipping it for this search");
                break;
        }
        return answer.info;
    } catch (...) {
        return unknown_country();
    }
}

}  // namespace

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

CountryInfo GeoLookupSession::get_country_info_from_ip(const std::string& ip) {
    return locate(ip, &unreachable_, &stored_);
}

void GeoLookupSession::finish() {
    if (!stored_) return;
    stored_ = false;
    save_ip_cache();
}

GeoLookupSession::~GeoLookupSession() {
    finish();
}

CountryInfo get_country_info_from_ip(const std::string& ip) {
    return locate(ip, nullptr, nullptr);
}

std::vector<CountryInfo> locate_all(const std::vector<std::string>& ips) {
    std::vector<CountryInfo> results;
    try {
        GeoLookupSession session;
        results.reserve(ips.size());
        for (const auto& ip : ips) results.push_back(session.get_country_info_from_ip(ip));
        session.finish();
    } catch (...) {
        results.resize(ips.size(), unknown_country());
    }
    return results;
}

}  // namespace tarnwick
