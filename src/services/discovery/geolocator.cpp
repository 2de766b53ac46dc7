#include "services/discovery/geolocator.h"

#include <algorithm>
#include <system_error>

#include "net/http_client.h"
#include "net/json_util.h"
#include "platform/platform.h"
#include "services/core/log.h"
#include "services/core/web_hosts.h"

namespace tarnwick {

namespace fs = std::filesystem;

IpCountryCache IP_COUNTRY_CACHE;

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
    for (const auto& ip : order_) object[ip] = values_.at(ip);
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
        // The depth-limited parse validates; the ordered parse keeps the file's order.
        if (!net::parse_json_limited(text, MAX_CACHE_FILE_DEPTH, &why)) {
            if (error) *error = why;
            return false;
        }
        auto parsed = nlohmann::ordered_json::parse(text.begin(), text.end());
        if (!parsed.is_object()) {
            if (error) *error = "the file does not hold a JSON object";
            return false;
        }
        std::lock_guard lock(mutex_);
        for (auto& [ip, value] : parsed.items()) {
            if (values_.insert_or_assign(ip, std::move(value)).second) order_.push_back(ip);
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

void save_ip_cache() {
    try {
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
    answer.info = {ascii_lower(*code), *name};
    return answer;
}

CountryInfo locate(const std::string& ip, std::atomic<bool>* unreachable) {
    try {
        if (ip.empty()) return unknown_country();
        if (auto known = IP_COUNTRY_CACHE.known(ip)) return *known;
        if (unreachable && unreachable->load()) return unknown_country();

        Answer answer = ask_service(ip);
        switch (answer.outcome) {
            case Outcome::located:
            case Outcome::refused:
                IP_COUNTRY_CACHE.store(ip, answer.info);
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
    return locate(ip, &unreachable_);
}

CountryInfo get_country_info_from_ip(const std::string& ip) {
    return locate(ip, nullptr);
}

std::vector<CountryInfo> locate_all(const std::vector<std::string>& ips) {
    std::vector<CountryInfo> results;
    try {
        GeoLookupSession session;
        results.reserve(ips.size());
        for (const auto& ip : ips) results.push_back(session.get_country_info_from_ip(ip));
    } catch (...) {
        results.resize(ips.size(), unknown_country());
    }
    return results;
}

}  // namespace tarnwick
