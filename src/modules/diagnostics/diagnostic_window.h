#pragma once
// The diagnostics dialog: runs the nine checks on a background thread, one row per check with its
// status, result and fix button, above a time-stamped technical log the user can copy.
//
// Shown modally (first start, settings dialog) and closable at any moment: closing skips the
// remaining checks of a running pass, and whatever a worker still posts is dropped once the
// dialog is gone. The workers keep the dialog's settings store and checks alive by themselves.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/diagnostics/diagnostic_row.h"
#include "modules/ui_async.h"
#include "services/diagnostics/diagnostic_checks.h"
#include "services/diagnostics/diagnostic_passes.h"
#include "services/game/dependency_checker.h"

namespace tarnwick {
class ConfigManager;
}

namespace tarnwick::ui {

inline constexpr const char* DIAGNOSTIC_HEADER_BG = "#ffffff";
inline constexpr const char* DIAGNOSTIC_LOG_BG = "#000000";
inline constexpr const char* DIAGNOSTIC_LOG_TEXT = "#00FF00";

struct DiagnosticWindowOptions {
    DiagnosticPasses::Timing timing;
    // How long Test Execution lets the game run before ending it.
    std::chrono::milliseconds game_test_wait = GAME_TEST_WAIT;
    // Where the add-ons are looked for; none: the real places.
    std::optional<DependencyPaths> dependency_paths;
    // How the add-ons start elevated work (tests); empty: the system's way.
    ElevatedStarter start_elevated;
};

// After an install that asked for administrator rights, the mouse-fix row is checked again this
// often until the file is there, for at most this long.
inline constexpr std::chrono::milliseconds ELEVATED_INSTALL_POLL{500};
inline constexpr std::chrono::milliseconds ELEVATED_INSTALL_WAIT{60000};

class DiagnosticWindow : public wxDialog {
  public:
    explicit DiagnosticWindow(wxWindow* parent = nullptr, DiagnosticWindowOptions options = {});
    ~DiagnosticWindow() override;

    // Logs "--- STARTING DIAGNOSTICS ---" and starts a pass; a pass still running ends after its
    // current check and the new one begins after it.
    void run_checks();
    // Time-stamps the message now and appends it to the log through the interface queue. The
    // checks log through the same sink from their threads, never through this object.
    void log(const std::string& message);
    // Appends one line to the log, in green.
    void log_append(const std::string& text);

    // The fix actions (interface thread).
    void fix_game_path();
    void prompt_dx9_install();
    void retry_credentials();
    // Installs the mouse-input fix, shows the outcome and checks that row again.
    void install_hid_fix();

    // The dialog's own settings store (the checks read it, "Browse" writes it).
    ConfigManager& config_manager();
    // Pass threads not yet ended (tests wait for them before their folders go).
    int pass_threads() const;

    std::vector<DiagnosticRow*> rows;
    wxScrolledWindow* check_list = nullptr;
    wxTextCtrl* log_ctrl = nullptr;
    wxButton* copy_button = nullptr;
    wxButton* log_folder_button = nullptr;
    wxButton* close_button = nullptr;

    // Replaceable by tests: the file choice of "Browse" (none on cancel), the message box, and
    // an observer told of every row change after it is shown.
    std::function<std::optional<std::string>()> choose_game_path;
    std::function<void(const std::string& message, const std::string& caption, long style)>
        show_message;
    std::function<void(std::size_t index, const std::string& status, const std::string& message)>
        on_row_status;

  private:
    struct Session;

    void build_layout(const std::vector<DiagnosticItem>& items);
    void apply_row(std::size_t index, const std::string& status, const std::string& message);
    // Runs check on a worker and shows its outcome (or its exception) in row index.
    void check_row(std::size_t index, std::function<OpResult()> check);
    std::size_t row_index(const std::string& name) const;
    void on_copy_log(wxCommandEvent& event);
    void on_open_log_folder(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);
    void on_close_button(wxCommandEvent& event);
    void close_dialog();

    Lifetime lifetime_;
    StatusIconMap icons_;
    LogSink log_sink_;
    std::shared_ptr<Session> session_;
    std::shared_ptr<DiagnosticPasses> passes_;
};

}  // namespace tarnwick::ui
