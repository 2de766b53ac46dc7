#pragma once
// The modal "Settings" dialog: six notebook tabs over its own settings store. Fields are written
// by Save; the Player tab and the Game tab's buttons act at once. Split over several files: frame,
// icons, Save and Close (config_window.cpp), the settings tabs (config_window_tabs.cpp), the
// Player tab (config_window_player.cpp) and the Game tab (config_window_game.cpp).
//
// The lobby login test runs on a worker while the dialog's controls are disabled, so the dialog
// keeps repainting through its time-outs; everything else runs on the interface thread.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/ui_async.h"
#include "services/config_window/config_window_logic.h"
#include "services/config_window/lobby_login_test.h"
#include "services/game/dependency_checker.h"

namespace tarnwick {
class ConfigManager;
}

namespace tarnwick::ui {

struct ConfigWindowOptions {
    // What the opening window offers: reload_config restarts the interface (asked for after a
    // new executable was chosen); update_credentials takes "success" or "auth_failed" after a
    // lobby login test. Either may be empty.
    std::function<void()> reload_config;
    std::function<void(const std::string& status)> update_credentials;

    // The lobby login test's time-out, pause and sleeper (tests shorten them).
    config_window::LoginTestOptions login_test;
    // Where the add-ons are looked for and how they are installed; the real places when empty.
    std::optional<DependencyPaths> dependency_paths;
    DependencyOptions dependency_options;
};

class ConfigWindow : public wxDialog {
  public:
    explicit ConfigWindow(wxWindow* parent, ConfigWindowOptions options = {});
    ~ConfigWindow() override;

    // ---- Frame ----
    wxNotebook* notebook = nullptr;
    wxButton* save_button = nullptr;
    wxButton* close_button = nullptr;
    // 16x16 icons by key (an icon that could not be loaded is an empty bitmap).
    std::map<std::string, wxBitmap> icons;

    // ---- Player tab ----
    wxChoice* profile_choice = nullptr;  // only with two or more profiles
    wxTextCtrl* player_name_field = nullptr;
    wxButton* save_name_button = nullptr;
    wxButton* verify_button = nullptr;
    wxStaticText* verify_status = nullptr;
    // The last reading of the selected profile's name gave none.
    bool profile_missing = false;

    // ---- General tab ----
    wxRadioButton* fear_style_radio = nullptr;
    wxRadioButton* native_style_radio = nullptr;
    wxChoice* update_frequency_choice = nullptr;
    wxCheckBox* minimize_to_tray_check = nullptr;

    // ---- Game tab ----
    wxTextCtrl* game_path_field = nullptr;
    wxButton* browse_button = nullptr;
    wxStaticText* hid_fix_status = nullptr;
    wxButton* hid_fix_button = nullptr;
    wxStaticText* dx9_status = nullptr;
    wxButton* dx9_button = nullptr;
    wxButton* diagnostics_button = nullptr;

    // ---- Friends tab ----
    wxListBox* friends_list = nullptr;
    wxTextCtrl* friend_field = nullptr;
    wxButton* add_friend_button = nullptr;
    wxButton* remove_friend_button = nullptr;

    // ---- Notifications and Advanced tabs, in the order of their tables ----
    std::array<wxCheckBox*, config_window::NOTIFICATION_SWITCHES.size()> notification_checks{};
    std::array<wxTextCtrl*, config_window::URL_FIELDS.size()> url_fields{};
    // The game-on alert: players (0: off) and which servers.
    wxSpinCtrl* game_on_players_spin = nullptr;
    wxChoice* game_on_servers_choice = nullptr;

    // ---- Operations (each the handler of its widget) ----
    void add_friend();
    void remove_friend();
    void save_settings();
    void on_cancel();

    void check_unsaved_changes();
    void on_profile_changed();
    void on_update_player_name();
    void _show_no_profile_dialog();
    void on_verify_player_cdkey();
    // A lobby login test is under way (the dialog's controls are disabled meanwhile).
    bool verifying() const { return verifying_; }

    void on_browse_game_path();
    void update_hid_fix_ui();
    void on_toggle_hid_fix();
    void update_dx9_ui();
    void on_install_dx9();
    void on_run_diagnostics();

    // The dialog's own settings store and add-on checker.
    ConfigManager& config_manager() { return *config_manager_; }
    DependencyChecker& dependency_checker() { return *dependency_checker_; }

    // ---- Dialogs behind the actions; tests replace them ----
    std::function<void(const std::string& message, const std::string& caption, long style)>
        show_message;
    // Yes/No question; true for Yes.
    std::function<bool(const std::string& message, const std::string& caption)> ask_yes_no;
    // The no-profile question; true for "Launch Game".
    std::function<bool()> ask_launch_game;
    // The FEARMP.exe file choice; none on cancel.
    std::function<std::optional<std::string>()> choose_game_path;
    // The DirectX install method picked from the question's choices; none on cancel.
    std::function<std::optional<config_window::Dx9Method>(const config_window::Dx9Question&)>
        choose_dx9_method;
    // Starts the game without arguments from its folder; false with error when it did not start.
    std::function<bool(const std::string& game_path, std::string& error)> start_game;
    // Shows the diagnostics dialog modally over this one.
    std::function<void()> show_diagnostics;

  private:
    // The dialog's texts are UTF-8 throughout.
    static wxString from_utf8(std::string_view text) {
        return wxString::FromUTF8(text.data(), text.size());
    }
    wxWindow* build_player_tab(wxNotebook* book);
    wxWindow* build_general_tab(wxNotebook* book);
    wxWindow* build_game_tab(wxNotebook* book);
    wxWindow* build_friends_tab(wxNotebook* book);
    wxWindow* build_notifications_tab(wxNotebook* book);
    wxWindow* build_advanced_tab(wxNotebook* book);
    void load_icons();
    const wxBitmap& icon(const std::string& key) const;
    void install_default_dialogs();

    // Ends the dialog with code: the modal loop when shown modally, else hides it.
    void end_dialog(int code);
    void on_close_window(wxCloseEvent& event);

    void set_verify_status(const std::string& text);
    void show_profile_missing();
    void apply_login_outcome(const config_window::LoginTestOutcome& outcome);
    void set_verifying(bool on);
    void apply_addon_status(wxStaticText* text, wxButton* button,
                            const config_window::AddonStatus& status);
    // The offline DirectX install on a worker, behind a progress dialog.
    OpResult install_offline_with_progress();

    ConfigWindowOptions options_;
    std::unique_ptr<ConfigManager> config_manager_;
    std::unique_ptr<DependencyChecker> dependency_checker_;
    bool verifying_ = false;
    // Widgets disabled while a lobby login test runs, with their state before it.
    std::vector<std::pair<wxWindow*, bool>> disabled_for_test_;
    // Where the keyboard was before the test took the controls away.
    wxWeakRef<wxWindow> focus_before_test_;
    // Results of background work are applied only while the dialog lives.
    Lifetime lifetime_;
};

}  // namespace tarnwick::ui
