/*
 * Turns plain values from the settings dialog into what it shows and what it stores, without
 * keeping state or touching a window or file. Stored text comes in through is_native_style and
 * update_frequency_choices, which accept hand-edited values, and leaves through settings_to_save
 * as section, key and text. Names that pass friend_to_add make up the list that settings_to_save
 * joins into one text. The name and path functions compare a trimmed field with the stored text to
 * tell whether there is something to save.
 */
#include "services/config_window/config_window_logic.h"

#include <algorithm>
#include <charconv>

#include "services/core/text_trim.h"
#include "services/friends/activity_checks.h"
#include "services/friends/friend_names.h"
#include "services/friends/game_on.h"

namespace tarnwick::config_window {

namespace {

// Changes A to Z only and ignores the locale, so the bytes of other letters pass through
// untouched.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lower;
}

// The value of a text made only of decimal digits (no sign, no blanks), or none.
std::optional<std::uint64_t> whole_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so the end test refuses "15x"; a
    // number too large for 64 bits sets the error and also gives none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

int dialog_width(const std::vector<int>& label_widths) {
    int strip = TAB_STRIP_MARGIN;
    // A negative width counts as 0. Six labels of 50 give 44 + 6 * (50 + 56) = 680, which is wider
    // than DIALOG_WIDTH and so wins.
    for (int width : label_widths) strip += std::max(width, 0) + TAB_EXTRA_WIDTH;
    return std::max(DIALOG_WIDTH, strip);
}

bool is_native_style(std::string_view stored) {
    return lower_ascii(stored) == UI_STYLE_NATIVE;
}

bool ui_style_changed(std::string_view before, std::string_view after) {
    return is_native_style(before) != is_native_style(after);
}

std::string_view ui_style_to_store(bool native) {
    return native ? UI_STYLE_NATIVE : UI_STYLE_THEMED;
}

std::vector<std::string> update_frequency_choices(std::string_view stored) {
    std::vector<std::string> choices(UPDATE_FREQUENCY_CHOICES.begin(),
                                     UPDATE_FREQUENCY_CHOICES.end());
    // The match is on text, not value: "05" is not "5" and gets its own entry, right after "5".
    if (std::find(choices.begin(), choices.end(), stored) != choices.end()) return choices;
    auto position = choices.end();
    if (auto value = whole_number(stored)) {
        // The dereference relies on every entry of UPDATE_FREQUENCY_CHOICES being digits only. A
        // stored "7" lands before "10"; "90" finds nothing greater and stays at the end.
        position = std::find_if(choices.begin(), choices.end(), [&](const std::string& choice) {
            return *whole_number(choice) > *value;
        });
    }
    choices.insert(position, std::string(stored));
    return choices;
}

std::optional<std::string> friend_to_add(std::string_view typed,
                                         const std::vector<std::string>& names) {
    // Trimming comes before the duplicate test, so " Bob " is recognised as the "Bob" already in
    // the list.
    const std::string_view name = trim_unicode_space(typed);
    if (name.empty() || !activity::can_store_friend_name(name)) return std::nullopt;
    if (std::find(names.begin(), names.end(), name) != names.end()) return std::nullopt;
    return std::string(name);
}

// Trims and tests as friend_to_add does, so the two agree on what cannot be stored. It does not
// see the list, so a duplicate gets no text.
std::optional<std::string> friend_refusal(std::string_view typed) {
    if (!activity::can_store_friend_name(trim_unicode_space(typed)))
        return std::string(FRIEND_COMMA_TEXT);
    return std::nullopt;
}

// Only value is owned by a SettingWrite; section and key are views and must point at text that
// outlives the returned list, such as literals or the constant tables.
std::vector<SettingWrite> settings_to_save(const DialogValues& values) {
    std::vector<SettingWrite> writes;
    auto boolean = [](bool value) { return std::string(value ? "True" : "False"); };
    writes.push_back({"General", "ui_style", std::string(ui_style_to_store(values.native_style))});
    writes.push_back({"General", "update_frequency", values.update_frequency});
    writes.push_back({"General", "minimize_to_tray", boolean(values.minimize_to_tray)});
    writes.push_back({"Friends", "friend_names", join_friend_names(values.friends)});
    // The index alone ties a flag to its key, so the dialog must fill notifications in the order
    // of NOTIFICATION_SWITCHES.
    for (std::size_t i = 0; i < NOTIFICATION_SWITCHES.size(); ++i)
        writes.push_back({NOTIFICATIONS_SECTION, NOTIFICATION_SWITCHES[i].key,
                          boolean(values.notifications[i])});
    writes.push_back(
        {NOTIFICATIONS_SECTION, activity::GAME_ON_PLAYERS_KEY,
         std::to_string(std::clamp(values.game_on_players, 0, activity::GAME_ON_MAX_PLAYERS))});
    writes.push_back({NOTIFICATIONS_SECTION, activity::GAME_ON_SERVERS_KEY,
                      std::string(values.game_on_any_server ? activity::GAME_ON_ANY
                                                            : activity::GAME_ON_FAVORITES)});
    for (std::size_t i = 0; i < URL_FIELDS.size(); ++i)
        writes.push_back({ADVANCED_SECTION, URL_FIELDS[i].key, values.urls[i]});
    return writes;
}

std::optional<std::string> executable_path_to_save(std::string_view field_text,
                                                   std::string_view stored) {
    const std::string_view path = trim_unicode_space(field_text);
    // An emptied field still differs from a stored path, so it returns an empty string, which is
    // saved, and not none.
    if (path == stored) return std::nullopt;
    return std::string(path);
}

NameButtons name_buttons(const std::optional<std::string>& saved, std::string_view field,
                         bool profile_missing) {
    NameButtons buttons;
    // The string made by value_or lives only to the end of this statement, so the view of it must
    // not be kept.
    buttons.changed = trim_unicode_space(field) != std::string_view(saved.value_or(""));
    buttons.verify_enabled = !buttons.changed;
    buttons.verify_tooltip = buttons.verify_enabled ? VERIFY_TOOLTIP : VERIFY_DISABLED_TOOLTIP;
    // With a changed name and no profile both buttons are off.
    buttons.save_enabled = buttons.changed && !profile_missing;
    return buttons;
}

AddonStatus hid_fix_status(bool installed, bool available) {
    if (installed) return {"FPS Fix: Installed", INSTALLED_COLOUR, "Uninstall", true};
    if (!available) return {"FPS Fix: Not Available", NOT_INSTALLED_COLOUR, "Install", false};
    return {"FPS Fix: Not Installed", NOT_INSTALLED_COLOUR, "Install", true};
}

// Once DirectX is installed the button is only a disabled label, as no removal is offered here,
// unlike for the FPS fix.
AddonStatus dx9_status(bool installed, bool web_installer_available) {
    if (installed) return {"DirectX 9: Installed", INSTALLED_COLOUR, "Installed", false};
    if (!web_installer_available)
        return {"DirectX 9: Not Found (no web installer: Install downloads it)",
                NOT_INSTALLED_COLOUR, "Install", true};
    return {"DirectX 9: Not Found", NOT_INSTALLED_COLOUR, "Install", true};
}

Dx9Question dx9_install_question(bool web_installer_available) {
    // Dx9Choice keeps a view of its label, which stays valid after the return because these are
    // literals.
    constexpr std::string_view web_label = "Web Installer (Recommended)";
    constexpr std::string_view offline_label = "Offline Installer (Download)";
    Dx9Question question;
    question.message = "Selected Install Method:\n\n";
    if (web_installer_available) {
        question.message +=
            "1. Web Installer (Approx 300KB) - Recommended\n"
            "   Runs the official Microsoft Web Setup.\n";
        question.choices.push_back({web_label, Dx9Method::web});
    } else {
        question.message +=
            "1. Web Installer - not available\n"
            "   Microsoft's web setup does not come with this copy of the program.\n";
    }
    question.message +=
        "\n"
        "2. Offline Installer (82MB) - Fallback\n"
        "   Downloads the full redistributable suitable for offline installs.";
    // Without the web installer this choice sits at index 0 although the message numbers it 2, so
    // go by its method, not its position.
    question.choices.push_back({offline_label, Dx9Method::offline});
    return question;
}

int clamp_percent(int percent) {
    return std::clamp(percent, 0, 100);
}

}  // namespace tarnwick::config_window
