#pragma once
// The settings store over launcher_config.ini in the data folder. Every window, dialog and
// worker that needs a setting makes its own store; each keeps a copy in memory and writes the
// whole file at every set (atomically, so no reader ever sees half a file and concurrent writers
// from any thread or process each land whole). Call reload() after another store may have
// written.
//
// A store may be used from its owner's thread and that owner's workers at once: every operation
// takes the store's own lock and readers see whole values.
//
// Construction never throws. When the data folder cannot be created or the settings file cannot
// be read or written, ok() is false and error() says why, for the entry point to show before it
// exits; the store then still answers get with the defaults. A file that exists but cannot be
// read is never overwritten.
//
// File format and value escaping: see ini_document.h.
#include <array>
#include <concepts>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "services/core/file_util.h"
#include "services/core/result.h"
#include "services/settings/ini_document.h"

namespace tarnwick {

struct DefaultSetting {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

inline constexpr std::string_view CONFIG_FILE_NAME = "launcher_config.ini";

inline constexpr std::string_view DEFAULT_SERVER_LIST_URL =
    "http://master.tarnwick.net/api/serverlist-ingame.php";
inline constexpr std::string_view DEFAULT_SERVER_LIST_URL_2 =
    "http://mirror.tarnwick.net/api/serverlist-ingame.php";
inline constexpr std::string_view DEFAULT_MOTD_URL = "http://www.tarnwick.net/motd";
// The update list decides what is offered for installation, so it comes over TLS like the
// archives. A plain http address of the user's own is still used, with a warning in the log.
inline constexpr std::string_view DEFAULT_UPDATE_CHECK_URL =
    "https://www.tarnwick.net/api/updates.json";
inline constexpr std::string_view DEFAULT_LOBBY_URL = "https://www.tarnwick.net/api/lobby.php";
inline constexpr std::string_view DEFAULT_GAME_PATH =
    "C:\\Program Files (x86)\\Sierra\\FEAR Combat (SEC2)\\FEARMP.exe";

// In the order of a newly created file.
inline constexpr auto DEFAULT_SETTINGS = std::to_array<DefaultSetting>({
    {"General", "ui_style", "FEAR"},
    {"General", "update_frequency", "0"},
    {"General", "minimize_to_tray", "True"},
    {"Player", "player_name", "YourPlayerName"},
    {"Player", "selected_profile", ""},
    {"Friends", "friend_names", ""},
    {"Favorites", "server_list", ""},
    {"Notifications", "notify_friend_join", "True"},
    {"Notifications", "notify_friend_leave", "True"},
    {"Notifications", "notify_favorite_join", "True"},
    {"Notifications", "notify_favorite_leave", "True"},
    {"Notifications", "notify_lobby_join", "True"},
    {"Notifications", "notify_lobby_leave", "True"},
    {"Notifications", "suppress_ingame", "True"},
    {"Game", "game_path", DEFAULT_GAME_PATH},
    {"Advanced", "server_list_url", DEFAULT_SERVER_LIST_URL},
    {"Advanced", "server_list_url_2", DEFAULT_SERVER_LIST_URL_2},
    {"Advanced", "motd_url", DEFAULT_MOTD_URL},
    {"Advanced", "update_check_url", DEFAULT_UPDATE_CHECK_URL},
    {"Advanced", "lobby_url", DEFAULT_LOBBY_URL},
});

// The value a new file has for section/key; empty for a key the table does not hold.
constexpr std::string_view default_setting(std::string_view section, std::string_view key) {
    for (const DefaultSetting& d : DEFAULT_SETTINGS)
        if (d.section == section && d.key == key) return d.value;
    return {};
}

// Where the game keeps its CD key (HKEY_LOCAL_MACHINE, 32-bit view), value "CDKey".
inline constexpr std::string_view CD_KEY_REGISTRY_PATH =
    "SOFTWARE\\Monolith Productions\\FEAR Combat\\1.00.0000";
inline constexpr std::string_view CD_KEY_REGISTRY_VALUE = "CDKey";

class ConfigManager {
  public:
    // Creates the data folder, then creates launcher_config.ini with the defaults or completes
    // the existing file with the missing ones, and writes it.
    ConfigManager();
    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    // False when the store could not be set up (see error()).
    bool ok() const;
    // Why the store could not be set up; empty when ok().
    std::string error() const;
    // What the player should know about the file although the store works (it is read-only, or
    // was unreadable and replaced with a copy kept); empty when nothing.
    std::string notice() const;

    const std::filesystem::path data_path;
    const std::filesystem::path config_filename;
    // True only when this store created the file because it did not exist.
    bool is_new_config = false;

    // Re-reads the file over memory: keys in the file replace those in memory, keys only in
    // memory stay. Does nothing when the file does not exist.
    void reload();

    // The value, or default_value when the section or key is missing. A motd_url starting with
    // "http://" comes back as "https://".
    std::optional<std::string> get(std::string_view section, std::string_view key,
                                   std::optional<std::string> default_value = std::nullopt) const;

    // Stores the value (booleans as "True"/"False", integers in decimal) and writes the whole
    // file. A motd_url starting with "http://" is stored as "https://". False when the file could
    // not be written (memory keeps the value) or the names cannot be stored.
    bool set(std::string_view section, std::string_view key, std::string_view value);
    bool set(std::string_view section, std::string_view key, const std::string& value) {
        return set(section, key, std::string_view(value));
    }
    bool set(std::string_view section, std::string_view key, const char* value) {
        return set(section, key, std::string_view(value ? value : ""));
    }
    // Several keys of one section stored together with one write of the file.
    bool set_many(std::string_view section,
                  const std::vector<std::pair<std::string, std::string>>& values);
    template <typename T>
    requires std::same_as<T, bool>
    bool set(std::string_view section, std::string_view key, T value) {
        return set(section, key, std::string_view(value ? "True" : "False"));
    }
    template <std::integral T>
    requires(!std::same_as<T, bool>) bool set(std::string_view section, std::string_view key,
                                              T value) {
        return set(section, key, std::string_view(std::to_string(value)));
    }

    // 1/yes/true/on and 0/no/false/off in any letter case; default_value when missing or
    // anything else.
    bool get_boolean(std::string_view section, std::string_view key,
                     bool default_value = false) const;
    // A whole decimal number; default_value when missing or not one.
    int get_int(std::string_view section, std::string_view key, int default_value = 0) const;

    // Non-empty values of the Advanced keys starting with "server_list_url", in file order.
    std::vector<std::string> get_server_list_urls() const;

    std::vector<std::string> get_available_profiles() const;
    bool set_selected_profile(std::string_view profile_file_name);
    // The name in the selected profile; selects (and stores) Profile000.gdb or the first profile
    // when the stored choice is not one of them. None when there is no profile or no name.
    std::optional<std::string> get_ingame_player_name();
    OpResult set_ingame_player_name(std::string_view new_name);

    // The game's CD key, none when none is installed. Never log it.
    std::optional<std::string> get_cd_key() const;

    // Favourite servers as "ip:port" entries.
    std::vector<std::string> get_favorite_servers() const;
    // True when the list changed and was written; false when there was nothing to change or the
    // file could not be written.
    bool add_favorite_server(std::string_view ip, int port);
    bool remove_favorite_server(std::string_view ip, int port);
    bool is_favorite_server(std::string_view ip, int port) const;
    // The favourites read once, for checking many servers (favorite_server_entry of each).
    std::unordered_set<std::string> get_favorite_server_set() const;

  private:
    void load_or_create();
    std::optional<std::string> select_profile_locked();
    std::optional<std::string> get_locked(std::string_view section, std::string_view key) const;
    bool set_locked(std::string_view section, std::string_view key, std::string_view value);
    // In memory only; false (logged) when the names cannot be stored.
    bool put_locked(std::string_view section, std::string_view key, std::string_view value);
    // Writes the file; false (logged) when it could not be written.
    bool write_logged_locked();
    FileResult write_locked();
    std::vector<std::string> favorites_locked() const;
    bool store_favorites_locked(const std::vector<std::string>& entries);

    mutable std::mutex mutex_;
    IniDocument config_;
    std::string error_;
    std::string notice_;
    // Off while an existing file could not be read, so it is never replaced by defaults.
    bool can_write_ = true;
    // The file is marked read-only: left as it is, settings live in memory only.
    bool read_only_ = false;
};

// A favourite's stored form for an address: "ip:port".
std::string favorite_server_entry(std::string_view ip, int port);

// The settings read in more than one place, each with what a missing key reads as.
namespace settings {

// General/ui_style as stored; a new file's value when missing.
std::string ui_style(const ConfigManager& config);
// General/update_frequency as stored (minutes; a hand-edited file may hold any text); a new
// file's value when missing.
std::string update_frequency(const ConfigManager& config);
// The same as a whole number of minutes; 0 (off) when missing or not a number.
int update_frequency_minutes(const ConfigManager& config);
// General/minimize_to_tray; off when missing or not a yes/no word.
bool minimize_to_tray(const ConfigManager& config);
// Game/game_path; empty when missing.
std::string game_path(const ConfigManager& config);
bool set_game_path(ConfigManager& config, std::string_view path);
// Advanced/motd_url (upgraded to https as get does); empty when missing.
std::string motd_url(const ConfigManager& config);

}  // namespace settings

}  // namespace tarnwick
