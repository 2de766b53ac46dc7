/*
 * Pure decisions for the themed window: each function turns settings or the update check's result
 * into a value and leaves acting on it to the caller. They share no state and can be called in any
 * order.
 */
#include "services/fear_window/side_actions.h"

#include <algorithm>

#include "net/http_client.h"
#include "services/core/display_text.h"
#include "services/core/text_trim.h"
#include "services/core/web_hosts.h"

namespace tarnwick::fear {

VersionStatus version_status(const std::string& base_text,
                             const std::optional<std::vector<UpdateComponent>>& updates) {
    VersionStatus status;
    status.text = base_text;
    // A failed check keeps the default colour and the bare text, and sets no status.
    if (!updates) return status;
    if (updates->empty()) {
        status.color = VERSION_UP_TO_DATE_COLOR;
        status.status = std::string(UPDATE_INFO_SUCCESS_TEXT);
        return status;
    }
    // One launcher component decides the colour even among game updates; the count below covers
    // them all.
    const bool launcher = std::any_of(updates->begin(), updates->end(),
                                      [](const UpdateComponent& c) { return c.id == "launcher"; });
    status.color = launcher ? VERSION_LAUNCHER_UPDATE_COLOR : VERSION_GAME_UPDATE_COLOR;
    status.text += " (" + std::to_string(updates->size()) + " updates available!)";
    return status;
}

std::string motd_address(std::string_view motd_url) {
    // Trimmed before the tests, so a value of spaces alone counts as empty and a leading space
    // cannot hide the prefix.
    std::string url(trim_unicode_space(motd_url));
    if (url.empty()) return std::string(web_hosts::BUILT_IN_MOTD_URL);
    constexpr std::string_view plain = "http://";
    if (url.compare(0, plain.size(), plain) == 0) url = "https://" + url.substr(plain.size());
    return url;
}

WindowAway on_close_action(bool should_restart, bool minimize_to_tray, bool tray_available) {
    // Without a tray there is no "Exit" to come back to: the close button has to end the program.
    if (should_restart || !minimize_to_tray || !tray_available) return WindowAway::exit;
    return WindowAway::hide;
}

WindowAway on_iconize_action(bool minimize_to_tray, bool tray_available) {
    // Both must hold to hide; otherwise the window stays reachable on the task bar.
    return minimize_to_tray && tray_available ? WindowAway::hide : WindowAway::minimise;
}

}  // namespace tarnwick::fear
