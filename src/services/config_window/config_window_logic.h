#pragma once
// The settings dialog's rules that need no window: its tabs and icons, the keys each field
// shows and Save writes, the refresh-period list, the friends list, the player-name button
// states and the add-on status lines. The dialog applies what these return.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::config_window {

inline constexpr std::string_view DIALOG_TITLE = "Settings";
inline constexpr int DIALOG_WIDTH = 600;
inline constexpr int DIALOG_HEIGHT = 500;

// ---- Icons -----------------------------------------------------------------------------------

inline constexpr std::string_view ICON_FOLDER = "assets/icons";
inline constexpr int ICON_SIZE = 16;

struct IconFile {
    std::string_view key;
    std::string_view file;
};

inline constexpr auto ICON_FILES = std::to_array<IconFile>({
    {"save", "save.png"},
    {"close", "close.png"},
    {"verify", "accept.png"},
    {"folder", "folder.png"},
    {"add", "add.png"},
    {"delete", "delete.png"},
    {"user", "yellow-vcard.png"},
    {"cog", "cog.png"},
    {"gamepad", "FEARCombat.png"},
    {"users", "users.png"},
    {"bell", "bell.png"},
    {"wrench", "wrench.png"},
});

// ---- Tabs ------------------------------------------------------------------------------------

struct TabSpec {
    std::string_view title;
    std::string_view icon;
};

// In notebook order; the pages are also built in this order.
inline constexpr auto TABS = std::to_array<TabSpec>({
    {"Player", "user"},
    {"General", "cog"},
    {"Game", "gamepad"},
    {"Friends", "users"},
    {"Notifications", "bell"},
    {"Advanced", "wrench"},
});

// Room a tab takes in the strip beyond its label's text: its icon, the gap between them and the
// tab's own padding (generous: the toolkit's theme decides the real one).
inline constexpr int TAB_EXTRA_WIDTH = ICON_SIZE + 40;
// Room around the tab strip: the dialog's margins and the notebook's frame.
inline constexpr int TAB_STRIP_MARGIN = 2 * 10 + 24;

// The dialog's width for tab labels of these widths: DIALOG_WIDTH, or more where the strip needs
// it, so that every tab shows at once (a strip that does not fit scrolls, hiding tabs).
int dialog_width(const std::vector<int>& label_widths);

// ---- General tab -----------------------------------------------------------------------------

inline constexpr std::string_view UI_STYLE_NATIVE = "legacy";
inline constexpr std::string_view UI_STYLE_THEMED = "modern";

// "legacy" in any letter case shows "Native Windows"; anything else "FEAR Combat Style".
bool is_native_style(std::string_view stored);
// What Save writes for the chosen radio button.
std::string_view ui_style_to_store(bool native);
// Whether the stored style changed the window it opens: "FEAR" and "modern" open the same one, so
// a Save that only respells the style asks for no restart.
bool ui_style_changed(std::string_view before, std::string_view after);

inline constexpr auto UPDATE_FREQUENCY_CHOICES =
    std::to_array<std::string_view>({"0", "1", "5", "10", "15", "30", "60"});

// The refresh-period list for a stored value: the seven periods, plus the stored text itself
// when it is none of them (a hand-edited file), so Save writes it back unchanged. A whole number
// goes in numeric order, anything else at the end.
std::vector<std::string> update_frequency_choices(std::string_view stored);

// ---- Friends tab -----------------------------------------------------------------------------

// The name "Add" appends: the typed text trimmed, when it is not empty, not already in the list
// (exact comparison) and holds no ",", which the stored list would split into two names.
std::optional<std::string> friend_to_add(std::string_view typed,
                                         const std::vector<std::string>& names);
inline constexpr std::string_view FRIEND_COMMA_TEXT =
    "A friend's name cannot contain a comma: the friends list keeps its names separated by "
    "commas.";
// What Add tells the player when it refuses the typed text for a reason they cannot see (a
// comma); none otherwise.
std::optional<std::string> friend_refusal(std::string_view typed);

// ---- Notifications tab -----------------------------------------------------------------------

struct NotificationSwitch {
    std::string_view box;
    std::string_view label;
    std::string_view key;  // in section Notifications
    bool default_value;    // when the key is absent
};

inline constexpr std::string_view NOTIFICATIONS_SECTION = "Notifications";

inline constexpr auto NOTIFICATION_SWITCHES = std::to_array<NotificationSwitch>({
    {"Friend Activity Notifications", "Notify when a friend joins a server", "notify_friend_join",
     false},
    {"Friend Activity Notifications", "Notify when a friend leaves a server", "notify_friend_leave",
     false},
    {"Favorite Server Activity", "Notify when a player joins a favorite server",
     "notify_favorite_join", true},
    {"Favorite Server Activity", "Notify when a player leaves a favorite server",
     "notify_favorite_leave", true},
    {"Lobby Activity", "Notify when a player joins the lobby", "notify_lobby_join", true},
    {"Lobby Activity", "Notify when a player leaves the lobby", "notify_lobby_leave", true},
    {"General", "Do not disturb while playing (Suppress notifications)", "suppress_ingame", true},
});

// The game-on alert's box, after the switches: a number of players (0: off) and which servers.
inline constexpr std::string_view GAME_ON_BOX = "Game On";
inline constexpr std::string_view GAME_ON_LABEL = "Tell me when a server has at least";
inline constexpr std::string_view GAME_ON_UNIT = "players (0: off)";
inline constexpr std::string_view GAME_ON_FAVORITES_LABEL = "on a favorite server";
inline constexpr std::string_view GAME_ON_ANY_LABEL = "on any server";

// ---- Advanced tab ----------------------------------------------------------------------------

struct UrlField {
    std::string_view box;
    std::string_view label;
    std::string_view key;  // in section Advanced
};

inline constexpr std::string_view ADVANCED_SECTION = "Advanced";
// The least width of the labels' column; a label that needs more widens it.
inline constexpr int URL_LABEL_WIDTH = 120;

inline constexpr auto URL_FIELDS = std::to_array<UrlField>({
    {"Server List URLs", "Primary URL:", "server_list_url"},
    {"Server List URLs", "Mirror URL:", "server_list_url_2"},
    {"Other URLs", "MOTD URL:", "motd_url"},
    {"Other URLs", "Version Check URL:", "update_check_url"},
    {"Other URLs", "Lobby URL:", "lobby_url"},
});
// Index of "Lobby URL:" in URL_FIELDS: the endpoint the lobby login test uses.
inline constexpr std::size_t LOBBY_URL_FIELD = 4;

// ---- Save ------------------------------------------------------------------------------------

// What the dialog's fields hold when Save is pressed.
struct DialogValues {
    bool native_style = false;
    std::string update_frequency;
    bool minimize_to_tray = false;
    std::vector<std::string> friends;
    std::array<bool, NOTIFICATION_SWITCHES.size()> notifications{};  // in table order
    int game_on_players = 0;
    bool game_on_any_server = false;
    std::array<std::string, URL_FIELDS.size()> urls;  // in table order, as typed
};

struct SettingWrite {
    std::string_view section;
    std::string_view key;
    std::string value;
};

// The eighteen writes of Save, in the order they are made. The executable path is not among
// them: Save writes it separately when it was typed by hand (executable_path_to_save).
std::vector<SettingWrite> settings_to_save(const DialogValues& values);

// The executable path Save writes: the field's text when it differs from the stored path (typed
// by hand), none otherwise.
std::optional<std::string> executable_path_to_save(std::string_view field_text,
                                                   std::string_view stored);

// ---- Player tab ------------------------------------------------------------------------------

inline constexpr std::string_view NO_PROFILE_TEXT = "No profile found";
inline constexpr std::string_view VERIFY_TOOLTIP = "Verify login with Lobby";
inline constexpr std::string_view VERIFY_DISABLED_TOOLTIP = "Save changes to enable verification";

struct NameButtons {
    bool changed = false;
    bool verify_enabled = false;
    std::string_view verify_tooltip;
    bool save_enabled = false;
};

// The unsaved-change test: saved is the profile's name (none when it has none), field the name
// field's text. The name is changed when the trimmed field differs from the saved name (empty
// when none); Verify only while unchanged, Save only while changed and a profile was found.
NameButtons name_buttons(const std::optional<std::string>& saved, std::string_view field,
                         bool profile_missing);

inline constexpr std::string_view NO_PROFILE_CAPTION = "Profile Not Found";
inline constexpr std::string_view NO_PROFILE_MESSAGE =
    "No player profile was found.\n\n"
    "FEAR Combat creates a profile the first time you run the game and set your player name.\n\n"
    "Would you like to launch the game now to create your profile?";
inline constexpr std::string_view LAUNCH_GAME_LABEL = "Launch Game";
inline constexpr std::string_view CANCEL_LABEL = "Cancel";

// ---- Game tab --------------------------------------------------------------------------------

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb INSTALLED_COLOUR{0, 100, 0};
inline constexpr Rgb NOT_INSTALLED_COLOUR{100, 0, 0};

// One status line of the Game tab and its button.
struct AddonStatus {
    std::string text;
    Rgb colour;
    std::string button_label;
    bool button_enabled = true;
    bool operator==(const AddonStatus&) const = default;
};

// available: the fix's archive ships with the program. Without it nothing can be installed, so
// the line says so and the button is disabled (removing an installed fix still works).
AddonStatus hid_fix_status(bool installed, bool available);
// The offline redistributable is downloaded, so an install is offered whenever it is missing;
// without the web installer's archive the line says that Install means the download.
AddonStatus dx9_status(bool installed, bool web_installer_available);

inline constexpr std::string_view DX9_CHOICE_CAPTION = "Install DirectX 9.0c";

enum class Dx9Method { web, offline };

struct Dx9Choice {
    std::string_view label;
    Dx9Method method;
};

struct Dx9Question {
    std::string message;
    std::vector<Dx9Choice> choices;
};

// The install-method question. The web installer is offered only when its archive ships with
// the program; without it the text says so and the download is the one choice.
Dx9Question dx9_install_question(bool web_installer_available);

// A percentage for the progress dialog, kept within 0 to 100.
int clamp_percent(int percent);

}  // namespace tarnwick::config_window
