#pragma once
// The themed window's side actions that need no window: the version status after the update
// check, the message-of-the-day address, the add-server entry and request, and where the window
// goes when it is closed or minimised.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/fear_window/fear_window_logic.h"
#include "services/updates/update_manager.h"

namespace tarnwick::fear {

// ---- Version status ----

inline constexpr Rgba VERSION_UP_TO_DATE_COLOR{0, 255, 0};
inline constexpr Rgba VERSION_LAUNCHER_UPDATE_COLOR{251, 228, 45};
inline constexpr Rgba VERSION_GAME_UPDATE_COLOR{240, 128, 128};
inline constexpr std::string_view UPDATE_INFO_SUCCESS_TEXT = "Update Info successful.";

struct VersionStatus {
    Rgba color = FONT_COLOR;
    std::string text;
    // The status line's new text; none leaves it as it is.
    std::optional<std::string> status;
};

// What the status line shows after the start-up update check: none is a failed check.
VersionStatus version_status(const std::string& base_text,
                             const std::optional<std::vector<UpdateComponent>>& updates);

// ---- Message of the day ----

// The page to open for the setting's value (a leading "http://" becomes "https://"; empty: the
// built-in page).
std::string motd_address(std::string_view motd_url);

// ---- Adding a server ----

inline constexpr std::string_view DEFAULT_ADD_SERVER_PORT = "27885";
inline constexpr std::string_view ADD_SERVER_PATH =
    "/api/serverlistmanager/process_add_server_result.php";
inline constexpr std::chrono::seconds ADD_SERVER_TIMEOUT{10};
inline constexpr std::size_t ADD_SERVER_ANSWER_MAX_BYTES = 16 * 1024;
inline constexpr std::string_view ADD_SERVER_PROMPT = "Enter Server Address (IP:Port):";
inline constexpr std::string_view ADD_SERVER_CAPTION = "Add Server";
inline constexpr std::string_view ADD_SERVER_INVALID_TEXT = "Invalid format. Use IP:Port";
inline constexpr std::string_view ADD_SERVER_RESULT_CAPTION = "Add Server Result";
inline constexpr std::string_view CONNECTION_ERROR_CAPTION = "Connection Error";

struct ServerEntry {
    std::string ip;
    std::string port;
    bool operator==(const ServerEntry&) const = default;
};

// The typed "ip[:port]" as address and port, or none when it is not an address with a numeric
// port ("Invalid format. Use IP:Port").
std::optional<ServerEntry> parse_server_entry(std::string_view text);

// The registration endpoint under base (the built-in site, or the settings' override).
std::string add_server_url(std::string_view base);

// "Attempting to add server {ip}:{port}..."
std::string add_server_status_text(const ServerEntry& entry);
// "Could not add server {ip}:{port}.": replaces the attempt's text when the request fails.
std::string add_server_failed_status_text(const ServerEntry& entry);

struct AddServerAnswer {
    bool accepted = false;
    // The site's answer when accepted (its first ADD_SERVER_ANSWER_MAX_BYTES); otherwise the
    // client's reason.
    std::string text;
};

// Sends the request and blocks up to ADD_SERVER_TIMEOUT. Any status below 400 is accepted.
// ca_file: certificate authorities to trust instead of the program's choice (empty: default).
AddServerAnswer send_add_server(const std::string& url, const ServerEntry& entry,
                                const std::filesystem::path& ca_file = {});

// "Failed to contact the server.\nError: {error}"
std::string add_server_failure_text(const std::string& error);

// ---- Closing and minimising ----

enum class WindowAway {
    exit,      // the full exit path
    hide,      // hidden; the tray icon brings it back
    minimise,  // on the task bar
};

// A close request. Hiding needs a tray to come back from and to exit from: without one the close
// ends the program.
WindowAway on_close_action(bool should_restart, bool minimize_to_tray, bool tray_available);
// A minimise: hidden only when the setting asks for it and a tray can bring it back.
WindowAway on_iconize_action(bool minimize_to_tray, bool tray_available);

// The first close that hides the window says where the program went and how to end it.
inline constexpr std::string_view STILL_RUNNING_TITLE = "Tarnwick is still running";
inline constexpr std::string_view STILL_RUNNING_TEXT =
    "Tarnwick keeps running in the notification area. Click its icon there to bring the window "
    "back; to end the program, right-click the icon and choose Exit.";

}  // namespace tarnwick::fear
