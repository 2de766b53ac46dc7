#pragma once
// The themed window's side actions that need no window: the version status after the update
// check, the message-of-the-day address, and where the window goes when it is closed or minimised.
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
