#include "services/settings/config_manager.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/platform.h"
#include "services/core/log.h"
#include "services/settings/player_profile.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// A settings file is a few hundred bytes; anything this large is not one we wrote.
constexpr std::size_t MAX_CONFIG_BYTES = 4u * 1024 * 1024;
// Beside the settings file: what it held before an unreadable file was replaced.
constexpr std::string_view KEPT_CONFIG_SUFFIX = ".unreadable";

// No write permission for anyone: the player's way of saying "leave this file alone".
bool is_read_only(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // A missing file, or one whose status cannot be read, does not count as read-only, so a first
    // save can create it.
    if (ec || !fs::exists(status)) return false;
    constexpr auto writable =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // Every write bit must be clear: mode 0444 is read-only, 0464 is not.
    return (status.permissions() & writable) == fs::perms::none;
}

// Text before the first section counts as content, a section without entries does not.
// load_or_create uses this to tell a damaged file from one that still gave something.
bool holds_any_setting(const IniDocument& document) {
    if (!document.preamble().empty()) return true;
    for (const auto& name : document.section_names())
        if (const auto* entries = document.entries(name); entries && !entries->empty()) return true;
    return false;
}

constexpr std::string_view MOTD_KEY = "motd_url";
constexpr std::string_view INSECURE_SCHEME = "http://";
constexpr std::string_view SECURE_SCHEME = "https://";
constexpr std::string_view SERVER_LIST_KEY_PREFIX = "server_list_url";
constexpr std::string_view FAVORITES_SECTION = "Favorites";
constexpr std::string_view FAVORITES_KEY = "server_list";
constexpr std::string_view PLAYER_SECTION = "Player";
constexpr std::string_view SELECTED_PROFILE_KEY = "selected_profile";
constexpr std::string_view WHITE_SPACE = " \t\r\n\f\v";

std::string upgrade_if_motd(std::string_view key, std::string value) {
    if (ini_key(key) == MOTD_KEY && value.starts_with(INSECURE_SCHEME))
        value = std::string(SECURE_SCHEME) + value.substr(INSECURE_SCHEME.size());
    return value;
}

// The result is a view into the argument, so the text behind it must outlive the result. "  on "
// has begin 2 and last character 3, which gives length 2.
std::string_view trim(std::string_view text) {
    std::size_t begin = text.find_first_not_of(WHITE_SPACE);
    // For blank text begin is npos, and substr would throw.
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(WHITE_SPACE) - begin + 1);
}

// Favourites are compared as this exact text: "host" and 2300 give "host:2300", and another
// spelling of the same host is another entry.
std::string favorite_entry(std::string_view ip, int port) {
    return std::string(ip) + ":" + std::to_string(port);
}

void log_warnings(const fs::path& file, const std::vector<std::string>& warnings) {
    for (const auto& warning : warnings)
        log_line("Settings file " + file.string() + ", " + warning);
}

}  // namespace

// config_filename is built from data_path, so data_path must be declared before it in the class.
ConfigManager::ConfigManager()
    : data_path(platform::data_folder()), config_filename(data_path / CONFIG_FILE_NAME) {
    try {
        load_or_create();
    } catch (const std::exception& e) {
        // The object stays usable after a failure; callers learn of it through ok() and error().
        error_ = std::string("Cannot set up the settings: ") + e.what();
    }
    if (!error_.empty()) log_line(error_);
}

void ConfigManager::load_or_create() {
    std::lock_guard lock(mutex_);
    auto fill_defaults = [this] {
        for (const auto& d : DEFAULT_SETTINGS) config_.set(d.section, d.key, std::string(d.value));
    };
    std::error_code ec;
    fs::create_directories(data_path, ec);
    if (ec || !fs::is_directory(data_path, ec)) {
        error_ = "Cannot create the data folder " + data_path.string() + ": " +
                 (ec ? ec.message() : "not a folder");
        fill_defaults();
        return;
    }

    std::optional<std::string> text;
    if (fs::exists(config_filename, ec)) {
        text = read_file(config_filename, MAX_CONFIG_BYTES);
        if (!text && fs::exists(config_filename, ec)) {
            std::error_code size_ec;
            const auto size = fs::file_size(config_filename, size_ec);
            if (!size_ec && size > MAX_CONFIG_BYTES)
                error_ = "The settings file " + config_filename.string() + " is larger than " +
                         std::to_string(MAX_CONFIG_BYTES / (1024 * 1024)) +
                         " MB, the most a settings file may be, so it is not read. It is left "
                         "as it is.";
            else
                error_ = "Cannot read the settings file " + config_filename.string();
            can_write_ = false;
            fill_defaults();
            return;
        }
    } else if (ec) {
        error_ =
            "Cannot look for the settings file " + config_filename.string() + ": " + ec.message();
        can_write_ = false;
        fill_defaults();
        return;
    }

    read_only_ = text && is_read_only(config_filename);
    if (read_only_)
        notice_ = "The settings file " + config_filename.string() +
                  " is read-only: changes to the settings cannot be saved.";

    if (text) {
        IniParseResult parsed = parse_ini(*text);
        log_warnings(config_filename, parsed.warnings);
        // Nothing usable in a file with something in it: keep those bytes beside the new file.
        if (!read_only_ && !parsed.warnings.empty() && !holds_any_setting(parsed.document)) {
            fs::path kept = config_filename;
            kept += std::string(KEPT_CONFIG_SUFFIX);
            FileResult copy = write_file_atomically(kept, *text);
            if (copy.ok)
                notice_ = "The settings file " + config_filename.string() +
                          " could not be read and was replaced by the defaults. The old file was "
                          "kept as " +
                          kept.string() + ".";
            else
                log_line("Cannot keep a copy of the settings file: " + copy.error);
        }
        config_ = std::move(parsed.document);
        // Completed in memory, then written once: the file ends up as if each missing default
        // had been set in turn.
        for (const auto& d : DEFAULT_SETTINGS) {
            config_.add_section(d.section);
            if (!config_.has_key(d.section, d.key))
                config_.set(d.section, d.key, upgrade_if_motd(d.key, std::string(d.value)));
        }
    } else {
        is_new_config = true;
        fill_defaults();
    }
    if (read_only_) return;
    // A full disk (or a file-size limit) is no reason not to start: the settings work from
    // memory, and the player is told they cannot be saved.
    FileResult written = write_locked();
    if (!written.ok) {
        log_line("Cannot write the settings file: " + written.error);
        // The system's reason, without the name of the temporary file it was said about.
        const std::size_t colon = written.error.rfind(": ");
        const std::string reason =
            colon == std::string::npos ? written.error : written.error.substr(colon + 2);
        notice_ += std::string(notice_.empty() ? "" : "\n\n") + "The settings cannot be saved to " +
                   config_filename.string() + " (" + reason +
                   "). Tarnwick runs with them, but changes will be lost.";
    }
}

std::string ConfigManager::notice() const {
    std::lock_guard lock(mutex_);
    return notice_;
}

// Tells how setting up went. A failed save in set() is logged and returned as false, but leaves
// error_ alone.
bool ConfigManager::ok() const {
    std::lock_guard lock(mutex_);
    return error_.empty();
}

std::string ConfigManager::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// Every save of the settings file goes through here, with mutex_ held, so both write blocks are
// enforced in one place.
FileResult ConfigManager::write_locked() {
    if (!can_write_)
        return {false, config_filename.string() + " could not be read, so it is left as it is"};
    // A rename would replace a file the player made read-only.
    if (read_only_ || is_read_only(config_filename)) {
        // The file is checked at each save because the player may protect it while the program
        // runs. Once set, the flag stops later saves without asking the file system again.
        read_only_ = true;
        return {false, config_filename.string() + " is read-only"};
    }
    return write_file_atomically(config_filename, config_.serialize());
}

// Brings changes made in the file into memory without writing anything. A missing or unreadable
// file leaves the settings in memory as they were.
void ConfigManager::reload() {
    try {
        std::lock_guard lock(mutex_);
        std::error_code ec;
        if (!fs::exists(config_filename, ec)) return;
        auto text = read_file(config_filename, MAX_CONFIG_BYTES);
        if (!text) {
            log_line("Cannot read the settings file " + config_filename.string());
            return;
        }
        IniParseResult parsed = parse_ini(*text);
        log_warnings(config_filename, parsed.warnings);
        // Merges into config_ instead of assigning the parsed document, as load_or_create does.
        config_.merge(parsed.document);
        // The contents are now known and merged, so a save no longer overwrites settings that were
        // never read. read_only_ is not touched.
        can_write_ = true;
    } catch (const std::exception& e) {
        log_line(std::string("Cannot reload the settings: ") + e.what());
    }
}

std::optional<std::string> ConfigManager::get_locked(std::string_view section,
                                                     std::string_view key) const {
    return config_.get(section, key);
}

std::optional<std::string> ConfigManager::get(std::string_view section, std::string_view key,
                                              std::optional<std::string> default_value) const {
    try {
        std::optional<std::string> value;
        {
            // Held only while the value is copied; the default and the upgrade work on the copy.
            std::lock_guard lock(mutex_);
            value = get_locked(section, key);
        }
        // Only an absent setting takes the default; a value that is present but empty is kept. The
        // default goes through upgrade_if_motd as well.
        if (!value) value = std::move(default_value);
        if (value) value = upgrade_if_motd(key, std::move(*value));
        return value;
    } catch (const std::exception& e) {
        log_line(std::string("Cannot read a setting: ") + e.what());
        return default_value;
    }
}

bool ConfigManager::set_locked(std::string_view section, std::string_view key,
                               std::string_view value) {
    return put_locked(section, key, value) && write_logged_locked();
}

bool ConfigManager::put_locked(std::string_view section, std::string_view key,
                               std::string_view value) {
    if (config_.set(section, key, upgrade_if_motd(key, std::string(value)))) return true;
    log_line("Cannot store the setting [" + std::string(section) + "] " + std::string(key) +
             ": the name cannot be written to the file");
    return false;
}

bool ConfigManager::write_logged_locked() {
    FileResult written = write_locked();
    if (!written.ok) log_line("Cannot write the settings file: " + written.error);
    return written.ok;
}

bool ConfigManager::set(std::string_view section, std::string_view key, std::string_view value) {
    try {
        std::lock_guard lock(mutex_);
        return set_locked(section, key, value);
    } catch (const std::exception& e) {
        log_line(std::string("Cannot store a setting: ") + e.what());
        return false;
    }
}

bool ConfigManager::set_many(std::string_view section,
                             const std::vector<std::pair<std::string, std::string>>& values) {
    try {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : values)
            if (!put_locked(section, key, value)) return false;
        return write_logged_locked();
    } catch (const std::exception& e) {
        log_line(std::string("Cannot store a setting: ") + e.what());
        return false;
    }
}

// Any word outside the two lists gives the default, as a missing setting does. There is no lock
// here because get() takes it.
bool ConfigManager::get_boolean(std::string_view section, std::string_view key,
                                bool default_value) const {
    auto value = get(section, key);
    if (!value) return default_value;
    std::string word = ini_key(trim(*value));
    if (word == "1" || word == "yes" || word == "true" || word == "on") return true;
    if (word == "0" || word == "no" || word == "false" || word == "off") return false;
    return default_value;
}

int ConfigManager::get_int(std::string_view section, std::string_view key,
                           int default_value) const {
    auto value = get(section, key);
    if (!value) return default_value;
    // A view into value, which therefore has to stay alive until the parsing is done.
    std::string_view digits = trim(*value);
    // from_chars takes a minus sign but not a plus sign.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
        // Once the plus sign is gone, "+-5" would be read as -5, so it is turned away here.
        if (digits.starts_with('-')) return default_value;
    }
    int result = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    // The whole text must be a number that fits an int. "12x" stops before the x, "99999999999" is
    // out of range and blank text has no digits: all three give the default.
    if (ec != std::errc() || end != digits.data() + digits.size()) return default_value;
    return result;
}

std::vector<std::string> ConfigManager::get_server_list_urls() const {
    // Declared outside the try block, so addresses collected before a failure are still returned.
    std::vector<std::string> urls;
    try {
        std::lock_guard lock(mutex_);
        // Any key that begins with the prefix counts, so "server_list_url" and "server_list_url2"
        // both add an address; empty values are skipped.
        if (const auto* entries = config_.entries("Advanced")) {
            for (const auto& [key, value] : *entries)
                if (key.starts_with(SERVER_LIST_KEY_PREFIX) && !value.empty())
                    urls.push_back(value);
        }
    } catch (const std::exception& e) {
        log_line(std::string("Cannot read the server list addresses: ") + e.what());
    }
    return urls;
}

std::vector<std::string> ConfigManager::get_available_profiles() const {
    return PlayerProfile::find_profiles(data_path);
}

bool ConfigManager::set_selected_profile(std::string_view profile_file_name) {
    return set(PLAYER_SECTION, SELECTED_PROFILE_KEY, profile_file_name);
}

// Keeps the stored choice only while that profile is among those found. Otherwise the default
// profile wins if it was found, else the first one, and the new choice is saved. With no profiles
// at all the stored choice is left as it is.
std::optional<std::string> ConfigManager::select_profile_locked() {
    std::vector<std::string> profiles = PlayerProfile::find_profiles(data_path);
    if (profiles.empty()) return std::nullopt;
    std::string selected = get_locked(PLAYER_SECTION, SELECTED_PROFILE_KEY).value_or("");
    if (std::find(profiles.begin(), profiles.end(), selected) == profiles.end()) {
        const std::string preferred(PlayerProfile::DEFAULT_PROFILE_FILE);
        bool has_default = std::find(profiles.begin(), profiles.end(), preferred) != profiles.end();
        selected = has_default ? preferred : profiles.front();
        // The result is not checked: the profile is used for this call even when the choice could
        // not be saved.
        set_locked(PLAYER_SECTION, SELECTED_PROFILE_KEY, selected);
    }
    return selected;
}

// Not const, because choosing a profile may store a new selection and write the settings file.
std::optional<std::string> ConfigManager::get_ingame_player_name() {
    try {
        std::optional<std::string> selected;
        {
            std::lock_guard lock(mutex_);
            selected = select_profile_locked();
        }
        if (!selected) return std::nullopt;
        // The profile is opened after the lock is released, so other threads can reach the
        // settings during the file access.
        return PlayerProfile(data_path, *selected).get_player_name();
    } catch (const std::exception& e) {
        log_line(std::string("Cannot read the player name: ") + e.what());
        return std::nullopt;
    }
}

OpResult ConfigManager::set_ingame_player_name(std::string_view new_name) {
    try {
        std::string selected;
        {
            std::lock_guard lock(mutex_);
            selected = get_locked(PLAYER_SECTION, SELECTED_PROFILE_KEY).value_or("");
            // A stored choice is taken here without checking that the profile still exists; the
            // search runs only when nothing is stored.
            if (selected.empty()) selected = select_profile_locked().value_or("");
        }
        if (selected.empty()) return {false, "No profile selected or found."};
        return PlayerProfile(data_path, selected).set_player_name(new_name);
    } catch (const std::exception& e) {
        return {false, std::string("Failed to write to profile: ") + e.what()};
    }
}

std::optional<std::string> ConfigManager::get_cd_key() const {
    try {
        auto key = platform::read_machine_registry_string(std::string(CD_KEY_REGISTRY_PATH),
                                                          std::string(CD_KEY_REGISTRY_VALUE));
        // An empty registry value is treated like a missing one, so callers have a single case to
        // test.
        if (!key || key->empty()) return std::nullopt;
        return key;
    } catch (const std::exception&) {
        // The exception's text is left out, so whatever it contains does not reach the log.
        log_line("Cannot read the CD key.");
        return std::nullopt;
    }
}

// Splits the comma-separated setting and drops blank pieces: "a:1, ,b:2" gives "a:1" and "b:2". A
// missing setting gives an empty list.
std::vector<std::string> ConfigManager::favorites_locked() const {
    std::vector<std::string> entries;
    std::string list = get_locked(FAVORITES_SECTION, FAVORITES_KEY).value_or("");
    std::string_view rest = list;
    for (;;) {
        std::size_t comma = rest.find(',');
        // Without a further comma the count is npos, and substr takes all that is left; the loop
        // ends after this piece.
        std::string_view piece = trim(rest.substr(0, comma));
        if (!piece.empty()) entries.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return entries;
}

// Entries must not contain a comma, or favorites_locked would read them back as two. An empty list
// is stored as an empty value.
bool ConfigManager::store_favorites_locked(const std::vector<std::string>& entries) {
    std::string joined;
    for (const auto& entry : entries) {
        if (!joined.empty()) joined += ',';
        joined += entry;
    }
    return set_locked(FAVORITES_SECTION, FAVORITES_KEY, joined);
}

std::vector<std::string> ConfigManager::get_favorite_servers() const {
    try {
        std::lock_guard lock(mutex_);
        return favorites_locked();
    } catch (const std::exception& e) {
        log_line(std::string("Cannot read the favourites: ") + e.what());
        return {};
    }
}

// Reading, changing and storing the list happen under one lock; otherwise two threads adding at
// once could lose an entry. False means either that the server was already listed or that storing
// failed.
bool ConfigManager::add_favorite_server(std::string_view ip, int port) {
    try {
        std::lock_guard lock(mutex_);
        std::vector<std::string> entries = favorites_locked();
        std::string entry = favorite_entry(ip, port);
        if (std::find(entries.begin(), entries.end(), entry) != entries.end()) return false;
        entries.push_back(std::move(entry));
        return store_favorites_locked(entries);
    } catch (const std::exception& e) {
        log_line(std::string("Cannot add a favourite: ") + e.what());
        return false;
    }
}

bool ConfigManager::remove_favorite_server(std::string_view ip, int port) {
    try {
        std::lock_guard lock(mutex_);
        std::vector<std::string> entries = favorites_locked();
        auto it = std::find(entries.begin(), entries.end(), favorite_entry(ip, port));
        if (it == entries.end()) return false;
        // Removes the first match only, so an entry listed twice in the file is still a favourite
        // after one call.
        entries.erase(it);
        return store_favorites_locked(entries);
    } catch (const std::exception& e) {
        log_line(std::string("Cannot remove a favourite: ") + e.what());
        return false;
    }
}

bool ConfigManager::is_favorite_server(std::string_view ip, int port) const {
    // Looked at for every row drawn: the stored text is searched, not split into a new list.
    try {
        const std::string entry = favorite_entry(ip, port);
        std::string list;
        {
            std::lock_guard lock(mutex_);
            list = get_locked(FAVORITES_SECTION, FAVORITES_KEY).value_or("");
        }
        std::string_view rest = list;
        for (;;) {
            const std::size_t comma = rest.find(',');
            if (trim(rest.substr(0, comma)) == entry) return true;
            if (comma == std::string_view::npos) return false;
            rest.remove_prefix(comma + 1);
        }
    } catch (const std::exception& e) {
        log_line(std::string("Cannot read the favourites: ") + e.what());
        return false;
    }
}

std::unordered_set<std::string> ConfigManager::get_favorite_server_set() const {
    std::vector<std::string> entries = get_favorite_servers();
    return {std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end())};
}

std::string favorite_server_entry(std::string_view ip, int port) {
    return favorite_entry(ip, port);
}

namespace settings {

namespace {

std::string stored_or_default(const ConfigManager& config, std::string_view section,
                              std::string_view key) {
    return config.get(section, key).value_or(std::string(default_setting(section, key)));
}

}  // namespace

std::string ui_style(const ConfigManager& config) {
    return stored_or_default(config, "General", "ui_style");
}

std::string update_frequency(const ConfigManager& config) {
    return stored_or_default(config, "General", "update_frequency");
}

int update_frequency_minutes(const ConfigManager& config) {
    return config.get_int("General", "update_frequency", 0);
}

bool minimize_to_tray(const ConfigManager& config) {
    return config.get_boolean("General", "minimize_to_tray", false);
}

std::string game_path(const ConfigManager& config) {
    return config.get("Game", "game_path").value_or("");
}

bool set_game_path(ConfigManager& config, std::string_view path) {
    return config.set("Game", "game_path", path);
}

std::string motd_url(const ConfigManager& config) {
    return config.get("Advanced", MOTD_KEY).value_or("");
}

}  // namespace settings

}  // namespace tarnwick
