/*
 * Runs the checks of a diagnostics list: each writes its details to the log and hands back a short
 * outcome. make_diagnostic_items ties the checks to their optional fixes and keeps references to
 * the two objects it is given. Five checks run inside guarded, which turns an exception into a
 * fixed failure; check_environment and check_connectivity catch their own. The checks share the
 * settings, the log sink and the sleeper but pass no results to each other, so none relies on
 * another having run first.
 */
#include "services/diagnostics/diagnostic_checks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sstream>

#include "net/http_client.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "platform/utf8_path.h"
#include "services/core/file_util.h"
#include "services/core/text_trim.h"
#include "services/game/game_installation.h"
#include "services/lobby/lobby_protocol.h"

namespace tarnwick {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Names listed under "--- CRITICAL FILES ---" besides the endings below.
constexpr std::string_view CRITICAL_NAMES[] = {"FEARMP.exe", "FEAR.exe", "F.E.A.R.exe",
                                               "dinput8.dll"};
constexpr std::string_view CRITICAL_ENDINGS[] = {".exe", ".dll", ".arch00"};
constexpr std::string_view GAME_EXECUTABLE = "FEARMP.exe";
constexpr std::string_view SEC2_FOLDER = "SEC2";
constexpr std::string_view ARCHCFG_FILE = "default.archcfg";
// 1024 * 1024 = 1048576 bytes, given to read_file as its limit, because the content goes to the
// log in one piece.
constexpr std::size_t MAX_ARCHCFG_BYTES = 1024 * 1024;
// Enough of a page to read its status; the body of a connectivity GET is not used.
constexpr std::size_t CONNECTIVITY_MAX_BODY = 256 * 1024;
// Has to contain the word DisplayVersion: check_os_version picks lines by that word and would
// otherwise skip this text. It holds no REG_SZ, so reg_value_data returns it whole.
constexpr std::string_view DISPLAY_VERSION_FALLBACK = "DisplayVersion not found";

// One address to test: key names its setting in the Advanced section, name stands for it in the
// log and in the list of failures.
struct Endpoint {
    std::string_view name;
    std::string_view key;
};
// Tested from top to bottom, which also sets the order of names in a message such as "Failed:
// Mirror List, Update".
constexpr Endpoint CONNECTIVITY_ENDPOINTS[] = {
    {"Primary List", "server_list_url"},
    {"Mirror List", "server_list_url_2"},
    {"MOTD", "motd_url"},
    {"Update", "update_check_url"},
};

// The overload with an error code returns false where the other would throw, so false means
// missing or impossible to examine.
bool exists_quietly(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The game path when it is set and names something that exists; empty otherwise.
std::string existing_game_path(const ConfigManager& config) {
    std::string game_path = settings::game_path(config);
    // The converted path serves this test alone; callers get the setting's own text.
    if (game_path.empty() || !exists_quietly(platform::path_from_utf8(game_path))) return {};
    return game_path;
}

// Rounds to a fixed number of decimals: 1572864 bytes / 1048576.0 is 1.5, which two decimals show
// as "1.50". A text longer than the buffer is cut, not written past its end.
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string local_time_text(std::chrono::system_clock::time_point when) {
    static std::mutex localtime_mutex;  // std::localtime shares one buffer
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    // Held until strftime is done, not just for the localtime call: parts points into the shared
    // buffer, and another thread in this function could change it halfway through the formatting.
    std::lock_guard lock(localtime_mutex);
    const std::tm* parts = std::localtime(&t);
    if (!parts) return "unknown";
    char buffer[64];
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", parts) == 0) return "unknown";
    return buffer;
}

// The file clock may have another epoch and finer steps than the system clock. to_sys moves the
// time to the system epoch, and the explicit cast then cuts it to the system clock's precision.
std::chrono::system_clock::time_point to_system(fs::file_time_type when) {
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        fs::file_time_type::clock::to_sys(when));
}

// Splits at line feeds only. A carriage return stays at the end of its line until reg_value_data
// trims the value. Empty text gives no lines, and a final line feed adds no empty one.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compact JSON on one line. By default dump throws on a string that is not valid UTF-8; the
// replace handler writes U+FFFD instead, so an odd reply does not end the login check.
std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Replaces every occurrence of secret. An empty secret returns early because find would match it
// at every position. The search resumes behind the inserted mask, so a mask that contains the
// secret, as with a key made of asterisks, cannot keep the loop going for ever.
std::string redact(std::string text, const std::string& secret, const std::string& mask) {
    if (secret.empty()) return text;
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + mask.size()))
        text.replace(at, secret.size(), mask);
    return text;
}

}  // namespace

// ---- Helpers ----

std::string mask_cd_key(const std::optional<std::string>& key) {
    // Only a missing key reads "None"; an empty one has no characters to star and gives an empty
    // text.
    if (!key) return "None";
    // Count characters, not bytes.
    std::vector<std::size_t> starts;
    // A byte of the form 10xxxxxx continues a character, so all others mark where one begins;
    // starts collects those offsets.
    for (std::size_t i = 0; i < key->size(); ++i)
        if ((static_cast<unsigned char>((*key)[i]) & 0xC0) != 0x80) starts.push_back(i);
    constexpr std::size_t SHOWN = 4;
    // Showing the last four characters of so short a key would show all of it, so it is starred
    // throughout.
    if (starts.size() <= SHOWN) return std::string(starts.size(), '*');
    // "ABCD-1234" has 9 characters, so 5 are hidden, starts[5] is 5 and the result is "*****1234".
    // Cutting at a recorded start keeps a multi-byte character whole.
    const std::size_t hidden = starts.size() - SHOWN;
    return std::string(hidden, '*') + key->substr(starts[hidden]);
}

// Takes what follows the last REG_SZ: "ProductName    REG_SZ    Windows 10 Pro" gives "Windows 10
// Pro". A line without the marker is returned whole, only trimmed.
std::string reg_value_data(std::string_view line) {
    constexpr std::string_view MARKER = "REG_SZ";
    if (auto at = line.rfind(MARKER); at != std::string_view::npos)
        line = line.substr(at + MARKER.size());
    return std::string(trim_unicode_space(line));
}

namespace {

// Copies the valid UTF-8 of text; each invalid byte becomes replacement (which may be empty).
std::string clean_utf8(std::string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte decides the length and the smallest code point that needs it; a smaller
        // value would be an overlong form. For a stray continuation byte, or a byte from F8 up, no
        // branch applies and length stays 0.
        std::size_t length = 0;
        char32_t min = 0;
        if ((c >> 5) == 0x6) {
            length = 2;
            min = 0x80;
        } else if ((c >> 4) == 0xE) {
            length = 3;
            min = 0x800;
        } else if ((c >> 3) == 0x1E) {
            length = 4;
            min = 0x10000;
        }
        // The size is tested first because the loop below reads text[i + k], which must lie inside
        // text.
        bool ok = length != 0 && i + length <= text.size();
        // The shifted mask keeps the lead byte's payload bits. For C3 A9 the mask is 0x1F, so cp
        // starts at 3 and the second byte makes it (3 << 6) | 0x29 = 0xE9.
        char32_t cp = ok ? (c & (0x7F >> length)) : 0;
        for (std::size_t k = 1; ok && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Besides overlong forms this refuses UTF-16 surrogates and values beyond the end of
        // Unicode. E0 80 80 decodes to 0, below the minimum of 0x800; only its first byte is
        // handled then, and the other two are each found invalid in later rounds, giving three
        // replacements.
        if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append(replacement);
            ++i;  // look again at the next byte
        }
    }
    return out;
}

// Invalid bytes as U+FFFD, the way a lenient decoder shows them.
std::string replace_invalid_utf8(std::string_view text) {
    return clean_utf8(text, "\xEF\xBF\xBD");
}

}  // namespace

// Invalid bytes vanish without a mark, so the text on both sides of one is joined.
std::string drop_invalid_utf8(std::string_view text) {
    return clean_utf8(text, "");
}

// ---- The checks ----

DiagnosticChecks::DiagnosticChecks(ConfigManager& config_manager, LogSink log, Sleeper sleeper)
    : config_manager_(config_manager),
      log_(std::move(log)),
      sleeper_(sleeper ? std::move(sleeper) : real_sleeper()),
      os_value_query_(platform::query_os_version_value) {}

// Without a sink the line is dropped. The catch takes exceptions of any type, which matters
// because guarded itself calls log from its handler, where a second exception would escape to the
// caller.
void DiagnosticChecks::log(std::string line) const {
    if (!log_) return;
    try {
        log_(std::move(line));
    } catch (...) {
        // A log that cannot take a line must not end the check.
    }
}

// Runs check and returns its result unchanged. A std::exception is logged behind log_prefix and
// replaced by failure, so the user reads a short fixed message and the detail stays in the log.
// Other exception types pass through.
OpResult DiagnosticChecks::guarded(std::string_view log_prefix, OpResult failure,
                                   const std::function<OpResult()>& check) const {
    try {
        return check();
    } catch (const std::exception& e) {
        log(std::string(log_prefix) + e.what());
        return failure;
    }
}

// Tests the setting in steps: not set, nothing at the path, then something there that is not a
// regular file. The last two give the user the same message, and only the log tells them apart.
OpResult DiagnosticChecks::check_game_path() {
    return guarded("ERROR: ", {false, "File not found"}, [&]() -> OpResult {
        const std::string game_path = settings::game_path(config_manager_);
        log("Configured Game Path: " + game_path);
        if (game_path.empty()) return {false, "Not configured"};
        const fs::path path = platform::path_from_utf8(game_path);
        if (!exists_quietly(path)) {
            log("ERROR: File does not exist at path.");
            return {false, "File not found"};
        }
        // A folder (or a device) is no game to start.
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            // The outcome is already settled; this second look only picks the wording for the log.
            log(fs::is_directory(path, ec) ? "ERROR: The path is a folder, not a file."
                                           : "ERROR: The path is not a regular file.");
            return {false, "File not found"};
        }
        return {true, "Found FEARMP.exe"};
    });
}

// Reads the folder once into entries, then logs from that list in groups, folders before critical
// files. The state of SEC2 and default.archcfg is logged but does not decide the outcome: once the
// listing is complete, the result depends on an entry named FEARMP.exe.
OpResult DiagnosticChecks::check_filesystem() {
    return guarded("Error scanning directory: ", {false, "Scan Error"}, [&]() -> OpResult {
        const std::string game_path = existing_game_path(config_manager_);
        if (game_path.empty()) {
            log("Skipping filesystem check (Game path invalid).");
            return {false, "Skipped"};
        }
        const fs::path folder = game_folder(game_path);
        log("Scanning directory: " + platform::path_to_utf8(folder));

        struct Entry {
            std::string name;
            bool is_folder = false;
            bool is_file = false;
            std::uintmax_t size = 0;
        };
        std::vector<Entry> entries;
        std::error_code ec;
        // An empty folder part means the current folder, as a relative path would.
        const fs::path listed = folder.empty() ? fs::path(".") : folder;
        // increment reports a read error through ec instead of throwing. The error ends the loop,
        // and the test after it tells a broken listing from a complete one.
        for (fs::directory_iterator it(listed, ec), end; !ec && it != end; it.increment(ec)) {
            Entry entry;
            entry.name = platform::path_to_utf8(it->path().filename());
            // Kept apart from ec, which steers the loop: an entry whose type or size cannot be
            // read stays in the list, and the scan goes on.
            std::error_code type_ec;
            entry.is_folder = it->is_directory(type_ec);
            entry.is_file = it->is_regular_file(type_ec);
            if (entry.is_file) {
                entry.size = it->file_size(type_ec);
                if (type_ec) entry.size = 0;
            }
            entries.push_back(std::move(entry));
        }
        if (ec) {
            log("Error scanning directory: " + ec.message());
            return {false, "Scan Error"};
        }

        log("--- FOLDERS ---");
        for (const Entry& entry : entries)
            if (entry.is_folder) log(" [DIR] " + entry.name);

        log("--- CRITICAL FILES ---");
        for (const Entry& entry : entries) {
            if (!entry.is_file) continue;
            const bool named = std::find(std::begin(CRITICAL_NAMES), std::end(CRITICAL_NAMES),
                                         entry.name) != std::end(CRITICAL_NAMES);
            const bool ending =
                std::any_of(std::begin(CRITICAL_ENDINGS), std::end(CRITICAL_ENDINGS),
                            [&](std::string_view end) { return entry.name.ends_with(end); });
            if (named || ending)
                log(" " + entry.name + " (" + fixed(entry.size / 1048576.0, 2) + " MB)");
        }

        const fs::path sec2 = listed / SEC2_FOLDER;
        if (fs::is_directory(sec2, ec)) {
            log("--- SEC2 FOLDER CONTENT ---");
            std::error_code list_ec;
            for (fs::directory_iterator it(sec2, list_ec), end; !list_ec && it != end;
                 it.increment(list_ec)) {
                std::error_code file_ec;
                if (!it->is_regular_file(file_ec)) continue;
                const std::uintmax_t size = it->file_size(file_ec);
                const auto modified = it->last_write_time(file_ec);
                // The standard library offers no creation time, so it comes from the platform
                // layer and may be absent.
                const auto created = platform::file_creation_time(it->path());
                log(" " + platform::path_to_utf8(it->path().filename()) + " | " +
                    fixed(size / 1024.0, 1) +
                    " KB | Created: " + (created ? local_time_text(*created) : "unknown") +
                    " | Mod: " + local_time_text(to_system(modified)));
            }
            // Trouble inside SEC2 ends only this listing; the check goes on to the configuration
            // file and the executable.
            if (list_ec) log("Error reading SEC2: " + list_ec.message());
        } else {
            log("WARNING: SEC2 folder not found.");
        }

        const fs::path archcfg = listed / ARCHCFG_FILE;
        if (exists_quietly(archcfg)) {
            log("--- default.archcfg CONTENT ---");
            if (auto content = read_file(archcfg, MAX_ARCHCFG_BYTES)) {
                // The file may hold any bytes. The log gets valid UTF-8, with U+FFFD showing where
                // a byte did not fit.
                const std::string text = replace_invalid_utf8(*content);
                log(std::string(trim_unicode_space(text)));
            } else {
                log("Error reading archcfg: cannot read " + platform::path_to_utf8(archcfg));
            }
            log("--- END default.archcfg ---");
        } else {
            log("WARNING: default.archcfg not found.");
        }

        const bool has_executable =
            std::any_of(entries.begin(), entries.end(),
                        [](const Entry& entry) { return entry.name == GAME_EXECUTABLE; });
        if (!has_executable) return {false, "FEARMP.exe missing"};
        return {true, "Scan Complete"};
    });
}

// Purely informative, so it reports success even when something could not be read. An exception
// skips the lines after it, but those already logged stay.
OpResult DiagnosticChecks::check_environment() {
    try {
        log("Launcher Path: " + platform::path_to_utf8(platform::executable_path()));
        std::error_code ec;
        log("Working Directory: " + platform::path_to_utf8(fs::current_path(ec)));
        // __cplusplus gives the language standard and not the compiler, which is therefore added
        // when a description of it exists.
        std::string runtime = "Runtime: C++ " + std::to_string(__cplusplus);
        if (const std::string compiler = platform::compiler_description(); !compiler.empty())
            runtime += " (compiler " + compiler + ")";
        log(runtime);
        log("Platform: " + platform::platform_description());
    } catch (const std::exception& e) {
        log(std::string("Error reading the environment: ") + e.what());
    }
    return {true, "Environment Logged"};
}

// Asks for three values, each answered as text whose lines are searched for the value's name.
// ProductName and CurrentBuild are required, and a failed query for either ends the check;
// DisplayVersion may be missing. The product and display version together become the message,
// while the build number is only logged.
OpResult DiagnosticChecks::check_os_version() {
    return guarded("Error checking OS: ", {false, "Check Failed"}, [&]() -> OpResult {
        auto query = [&](const std::string& name,
                         std::string& error) -> std::optional<std::string> {
            // Calling an empty std::function would throw, so without a query function a default
            // answer is used.
            platform::OsValueQuery answer =
                os_value_query_ ? os_value_query_(name) : platform::OsValueQuery{};
            if (!answer.ok) {
                error = answer.error.empty() ? "query of " + name + " failed" : answer.error;
                return std::nullopt;
            }
            return std::string(trim_unicode_space(drop_invalid_utf8(answer.output)));
        };
        std::string error;
        // Captures error by reference, so it reports whatever the latest required query stored
        // there.
        auto fail = [&] {
            log("Error checking OS: " + error);
            return OpResult{false, "Check Failed"};
        };

        auto product_output = query("ProductName", error);
        if (!product_output) return fail();
        // Takes the error of the optional DisplayVersion query, so that error keeps to the
        // required ones. On failure the fallback text stands in, and the result reads like
        // "Windows 10 Pro DisplayVersion not found".
        std::string ignored;
        const std::string display_output =
            query("DisplayVersion", ignored).value_or(std::string(DISPLAY_VERSION_FALLBACK));

        // Stays when no line names the value; if several do, the last one wins.
        std::string product = "Unknown";
        for (const std::string& line : split_lines(*product_output))
            if (line.find("ProductName") != std::string::npos) product = reg_value_data(line);
        std::string display;
        for (const std::string& line : split_lines(display_output))
            if (line.find("DisplayVersion") != std::string::npos) display = reg_value_data(line);

        // With an empty display version the joining space would be left at the end, so the whole
        // is trimmed.
        const std::string os_info(trim_unicode_space(product + " " + display));
        log("OS Info: " + os_info);

        auto build_output = query("CurrentBuild", error);
        if (!build_output) return fail();
        for (const std::string& line : split_lines(*build_output))
            if (line.find("CurrentBuild") != std::string::npos)
                log("Build: " + reg_value_data(line));
        return {true, os_info};
    });
}

// Returns true at the first status below 400 and false once all attempts are used up. Each attempt
// logs its own line, so the caller adds only the summary.
bool DiagnosticChecks::_endpoint_reachable(const std::string& name, const std::string& url) {
    (void)name;
    const net::HttpClient client;
    net::RequestOptions head_options;
    head_options.timeout = CONNECTIVITY_TIMEOUT;
    head_options.follow_redirects = false;
    net::RequestOptions get_options;
    get_options.timeout = CONNECTIVITY_TIMEOUT;
    get_options.follow_redirects = true;
    get_options.max_body_bytes = CONNECTIVITY_MAX_BODY;

    for (int attempt = 1; attempt <= CONNECTIVITY_ATTEMPTS; ++attempt) {
        const std::string prefix = "  Attempt " + std::to_string(attempt) + ": ";
        const auto start = std::chrono::steady_clock::now();
        // Redirects are not followed here, so a 301 is itself an answer and counts as reachable. A
        // 405 means the server does not allow HEAD for this address; a GET, which does follow
        // redirects, then decides the attempt.
        net::HttpResponse response = client.head(url, head_options);
        if (response.answered() && response.status == 405)
            response = client.get(url, {}, get_options);
        // Covers both requests when a GET followed the HEAD.
        const auto elapsed =
            std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        // A page larger than the cap still answered with its status.
        const bool answered = response.status != 0 && (response.error == net::HttpError::none ||
                                                       response.error == net::HttpError::too_large);
        if (answered) {
            if (response.status < 400) {
                log(prefix + "OK (" + std::to_string(response.status) + ") - " +
                    std::to_string(elapsed.count()) + "ms");
                return true;
            }
            log(prefix + "HTTP " + std::to_string(response.status));
            continue;
        }
        log(prefix + "Failed - " + response.reason());
        // Only a request without an answer waits before the next one; an HTTP error status goes on
        // at once. After the last attempt there is nothing left to wait for.
        if (attempt < CONNECTIVITY_ATTEMPTS) sleeper_(CONNECTIVITY_RETRY_PAUSE);
    }
    return false;
}

// An address that is not set is logged and skipped, and does not count as a failure. The others
// are all tried even after one fails, so the message can name each that did. The function has its
// own handler because its message carries the exception's text, where guarded would give a fixed
// one.
OpResult DiagnosticChecks::check_connectivity() {
    try {
        std::string failed;
        for (const Endpoint& endpoint : CONNECTIVITY_ENDPOINTS) {
            const std::string name(endpoint.name);
            const std::string url = config_manager_.get("Advanced", endpoint.key).value_or("");
            if (url.empty()) {
                log(name + ": Not configured (Skipping)");
                continue;
            }
            log("Checking " + name + ": " + url);
            if (!_endpoint_reachable(name, url)) {
                log("ERROR: Failed to reach " + name + " after " +
                    std::to_string(CONNECTIVITY_ATTEMPTS) + " attempts.");
                if (!failed.empty()) failed += ", ";
                failed += name;
            }
        }
        if (failed.empty()) return {true, "All URLs Reachable"};
        return {false, "Failed: " + failed};
    } catch (const std::exception& e) {
        log(std::string("ERROR: ") + e.what());
        return {false, "Failed: " + std::string(e.what())};
    }
}

// Logs in to the lobby with the stored name and key. No answer, a reply that is not a JSON object,
// and status codes other than 200 and 401 are retried; a clear refusal is final. Texts that come
// back from the request pass through redact before they are logged, since a server may repeat the
// key it was sent.
OpResult DiagnosticChecks::check_credentials() {
    return guarded("Connection Exception: ", {false, "Connection Error"}, [&]() -> OpResult {
        const std::optional<std::string> name = config_manager_.get_ingame_player_name();
        const std::optional<std::string> key = config_manager_.get_cd_key();
        const std::string lobby_url = config_manager_.get("Advanced", "lobby_url").value_or("");
        const std::string masked = mask_cd_key(key);

        log("Player Name: " + name.value_or("None"));
        log("CD Key: " + masked);
        // The code below relies on this: it dereferences key, and redact does nothing for an empty
        // secret.
        if (!name || name->empty() || !key || key->empty()) return {false, "Missing Config"};
        log("Authenticating with Lobby: " + lobby_url);

        const long pause_seconds =
            std::chrono::duration_cast<std::chrono::seconds>(CREDENTIAL_RETRY_PAUSE).count();
        // Decides what follows a failed attempt. On the last one it hands back the given outcome,
        // which the caller returns; before that it logs, pauses and gives nullopt, and the caller
        // continues the loop. The outcome reported is therefore that of the final attempt.
        auto retry_or = [&](int attempt, OpResult last) -> std::optional<OpResult> {
            if (attempt >= CREDENTIAL_ATTEMPTS) return last;
            log("Retrying in " + std::to_string(pause_seconds) + " seconds...");
            sleeper_(CREDENTIAL_RETRY_PAUSE);
            return std::nullopt;
        };

        for (int attempt = 1; attempt <= CREDENTIAL_ATTEMPTS; ++attempt) {
            const std::string number = std::to_string(attempt);
            log("Attempt " + number + "/" + std::to_string(CREDENTIAL_ATTEMPTS) + "...");
            const net::HttpResponse response =
                send_lobby_login(lobby_url, name, key, CREDENTIAL_TIMEOUT);
            if (!response.answered()) {
                log("Connection Exception on attempt " + number + ": " +
                    redact(response.reason(), *key, masked));
                if (auto done = retry_or(attempt, {false, "Connection Error"})) return *done;
                continue;
            }
            log("Response Status: " + std::to_string(response.status));
            if (response.status == 200) {
                // With exceptions turned off, a body that is not JSON comes back as a discarded
                // value. It is not logged, and since it is no object either it leads to a retry as
                // "Bad Response".
                const nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
                if (!body.is_discarded())
                    log("Response Body: " + redact(json_text(body), *key, masked));
                if (!body.is_object()) {
                    log("Invalid JSON response");
                    if (auto done = retry_or(attempt, {false, "Bad Response"})) return *done;
                    continue;
                }
                const auto status = body.find("status");
                if (status != body.end() && status->is_string() && *status == "success") {
                    log("\u2713 Login successful on attempt " + number);
                    return {true, "Login OK"};
                }
                // The server has understood the request and said no, so there is no retry. Its
                // message may be of any JSON type: a string is logged as it is, and a number such
                // as 7 as the text "7".
                std::string message = "Unknown Error";
                if (auto it = body.find("message"); it != body.end())
                    message = it->is_string() ? it->get<std::string>() : json_text(*it);
                log("Lobby Error: " + redact(message, *key, masked));
                return {false, "Auth Rejected"};
            }
            // Final at once, unlike the other error codes: the same name and key would be sent
            // again.
            if (response.status == 401) {
                log("Authentication failed: Invalid credentials");
                return {false, "Invalid Player Name for the CD Key in use"};
            }
            log("Server returned error code: " + std::to_string(response.status));
            if (auto done = retry_or(attempt, {false, "HTTP " + std::to_string(response.status)}))
                return *done;
        }
        // Reached only if the loop body does not run at all, because the last attempt returns from
        // inside it.
        return {false, "Connection Error"};
    });
}

// Starts the game for a trial of at most game_test_wait_. Outlasting the wait is the success; a
// process that ends by itself before then is reported as crashed, with its exit code, and what it
// printed is logged to help find the cause.
OpResult DiagnosticChecks::check_game_execution() {
    return guarded("Execution failed: ", {false, "Launch Failed"}, [&]() -> OpResult {
        const std::string game_path = existing_game_path(config_manager_);
        if (game_path.empty()) return {false, "No Game"};
        log("Attempting experimental execution of: " + game_path);
        log("NOTE: This will try to launch the game process.");

        // The start is logged as it happens, before the wait.
        const platform::ProcessResult run = run_game_captured(
            game_path, game_test_wait_,
            [this](unsigned long pid) { log("Process started. PID: " + std::to_string(pid)); });
        if (!run.started) {
            log("Execution failed: " + run.error);
            return {false, "Launch Failed"};
        }
        if (run.timed_out) {
            log("Process is still running (Good).");
            log("Terminating test process...");
            return {true, "Launch Successful"};
        }
        const std::string code = std::to_string(run.exit_code);
        log("Process exited immediately. Return Code: " + code);
        // Output of a program can be in any encoding, so it is made valid UTF-8 first; output of
        // nothing but white space leaves no line in the log.
        const std::string output(trim_unicode_space(replace_invalid_utf8(run.output)));
        if (!output.empty()) log("STDOUT: " + output);
        const std::string errors(trim_unicode_space(replace_invalid_utf8(run.error_output)));
        if (!errors.empty()) log("STDERR: " + errors);
        return {false, "Crashed (Code " + code + ")"};
    });
}

// ---- The list ----

namespace {

// Compared with the message of check_fps_hid_fix, so the two texts must stay identical. If they
// differ, the reason below is not added and the fix is not offered.
constexpr std::string_view HID_FIX_NOT_FOUND_TEXT = "FPS HID Fix (dinput8.dll) not found.";

// The fix's check, saying why it cannot be installed when its archive does not ship.
OpResult hid_fix_check(const DependencyChecker& dependencies) {
    OpResult result = dependencies.check_fps_hid_fix();
    // Only the "not found" outcome is reworded; any other failure keeps its own message.
    if (!result.success && result.message == HID_FIX_NOT_FOUND_TEXT &&
        !dependencies.fps_hid_fix_available())
        result.message = std::string(HID_FIX_DLL) +
                         " not found; cannot install: " + std::string(HID_FIX_ARCHIVE) +
                         " is missing.";
    return result;
}

// The same for DirectX: this list starts only the web installer, which has to ship.
OpResult dx9_check(const DependencyChecker& dependencies) {
    OpResult result = dependencies.check_directx9();
    // The sentence is appended, not put in place of the message, so the user still reads what the
    // check found.
    if (!result.success && !dependencies.web_installer_available())
        result.message += " Cannot install here: " + std::string(DX_WEB_ARCHIVE) + " is missing.";
    return result;
}

}  // namespace

// The functions in the items hold references to checks and dependencies, so both must outlive the
// returned list. The actions in fixes are copied, and that object may go away afterwards. Items
// appear in the order they are added here.
std::vector<DiagnosticItem> make_diagnostic_items(DiagnosticChecks& checks,
                                                  DependencyChecker& dependencies,
                                                  const DiagnosticFixActions& fixes) {
    // Without a fix argument the item's fix_action stays empty; the label is then still "Fix".
    auto item = [](std::string name, std::function<OpResult()> check,
                   std::function<void()> fix = {}, std::string label = "Fix") {
        DiagnosticItem result;
        result.name = std::move(name);
        result.check_func = std::move(check);
        result.fix_action = std::move(fix);
        result.fix_label = std::move(label);
        return result;
    };
    std::vector<DiagnosticItem> items;
    items.reserve(DIAGNOSTIC_ITEM_COUNT);
    items.push_back(item(
        "Game Path", [&checks] { return checks.check_game_path(); }, fixes.fix_game_path,
        "Browse"));
    items.push_back(item("Filesystem", [&checks] { return checks.check_filesystem(); }));
    items.push_back(item("Environment", [&checks] { return checks.check_environment(); }));
    items.push_back(item("OS Version", [&checks] { return checks.check_os_version(); }));
    items.push_back(item("Connectivity", [&checks] { return checks.check_connectivity(); }));
    items.push_back(item(
        "DirectX 9.0c", [&dependencies] { return dx9_check(dependencies); },
        fixes.prompt_dx9_install, "Install"));
    // Has to come directly after its push_back, as back() means the item added last.
    items.back().fix_available = [&dependencies] { return dependencies.web_installer_available(); };
    // Install only where it can work: with the fix's archive and a game folder to put it in.
    items.push_back(item(
        "FPS HID Fix", [&dependencies] { return hid_fix_check(dependencies); },
        [&dependencies] { dependencies.install_fps_hid_fix(); }, "Install"));
    // Asks again on each call, so the answer changes once the fix is installed or its archive is
    // gone. It looks at the message of check_fps_hid_fix itself, not at the one hid_fix_check may
    // have reworded.
    items.back().fix_available = [&dependencies] {
        return dependencies.fps_hid_fix_available() &&
               dependencies.check_fps_hid_fix().message == HID_FIX_NOT_FOUND_TEXT;
    };
    items.push_back(item(
        "Authentication", [&checks] { return checks.check_credentials(); }, fixes.retry_credentials,
        "Retry"));
    items.push_back(item("Test Execution", [&checks] { return checks.check_game_execution(); }));
    return items;
}

}  // namespace tarnwick
