// The Game tab: the game executable, the mouse-input fix, the DirectX 9 runtime and the full
// diagnostics. The add-on checks and installs run on the interface thread, as short as they are;
// the offline DirectX download and unpacking run on a worker behind a progress dialog.
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <atomic>
#include <memory>
#include <thread>

#include "modules/config_window/config_window.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace cw = config_window;

namespace {

// Builds the Game page and handles its four buttons. For both add-on rows the dependency checker
// reports the state, a cw function turns that into text, colour and button label, and
// apply_addon_status puts them on the row. The rows are created blank, so update_hid_fix_ui and
// update_dx9_ui must run before they say anything. The offline DirectX install shares a small
// block of atomics with its worker, and the interface thread polls it until the worker reports
// that it is done.
constexpr unsigned long PROGRESS_POLL_MS = 50;

long result_style(bool success) {
    return success ? wxOK | wxICON_INFORMATION : wxOK | wxICON_ERROR;
}

}  // namespace

wxWindow* ConfigWindow::build_game_tab(wxNotebook* book) {
    auto* page = new wxPanel(book);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* location = new wxStaticBoxSizer(wxVERTICAL, page, "Game Location");
    // The group's controls are the box's siblings, made after it, not its children: Windows
    // draws no frame around a box whose own children include buttons or check boxes.
    wxWindow* location_box = page;
    location->Add(new wxStaticText(location_box, wxID_ANY, "FEAR Combat executable (FEARMP.exe):"),
                  0, wxALL, FromDIP(5));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    game_path_field =
        new wxTextCtrl(location_box, wxID_ANY, from_utf8(settings::game_path(*config_manager_)));
    browse_button = new wxButton(location_box, wxID_ANY, "Browse...");
    if (icon("folder").IsOk()) browse_button->SetBitmap(icon("folder"));
    row->Add(game_path_field, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(5));
    row->Add(browse_button, 0, wxALIGN_CENTER_VERTICAL);
    location->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(5));
    sizer->Add(location, 0, wxEXPAND | wxALL, FromDIP(10));

    auto* fixes = new wxStaticBoxSizer(wxVERTICAL, page, "Troubleshooting && Fixes");
    wxWindow* fixes_box = page;
    auto* grid = new wxFlexGridSizer(3, FromDIP(10), FromDIP(10));
    grid->AddGrowableCol(1);
    hid_fix_status = new wxStaticText(fixes_box, wxID_ANY, wxEmptyString);
    hid_fix_button = new wxButton(fixes_box, wxID_ANY, "Install");
    dx9_status = new wxStaticText(fixes_box, wxID_ANY, wxEmptyString);
    dx9_button = new wxButton(fixes_box, wxID_ANY, "Install");
    grid->Add(new wxStaticText(fixes_box, wxID_ANY, "FPS Fix:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(hid_fix_status, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(hid_fix_button, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(fixes_box, wxID_ANY, "DirectX 9:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(dx9_status, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(dx9_button, 0, wxALIGN_CENTER_VERTICAL);
    fixes->Add(grid, 0, wxEXPAND | wxALL, FromDIP(5));
    diagnostics_button = new wxButton(fixes_box, wxID_ANY, "Run Full Diagnostics");
    if (icon("wrench").IsOk()) diagnostics_button->SetBitmap(icon("wrench"));
    fixes->Add(diagnostics_button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, FromDIP(5));
    sizer->Add(fixes, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    page->SetSizer(sizer);

    browse_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_browse_game_path(); });
    hid_fix_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_toggle_hid_fix(); });
    dx9_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_install_dx9(); });
    diagnostics_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_run_diagnostics(); });
    return page;
}

void ConfigWindow::on_browse_game_path() {
    const std::optional<std::string> path = choose_game_path();
    if (!path) return;
    game_path_field->ChangeValue(from_utf8(*path));
    settings::set_game_path(*config_manager_, *path);
    // The opening window restarts once this dialog has ended; unsaved edits are discarded.
    if (options_.reload_config) options_.reload_config();
    end_dialog(wxID_OK);
}

void ConfigWindow::apply_addon_status(wxStaticText* text, wxButton* button,
                                      const cw::AddonStatus& status) {
    // The status carries UTF-8 text and plain red, green and blue numbers; they become toolkit
    // values only here.
    text->SetLabel(from_utf8(status.text));
    text->SetForegroundColour(wxColour(status.colour.r, status.colour.g, status.colour.b));
    button->SetLabel(from_utf8(status.button_label));
    button->Enable(status.button_enabled);
    text->GetParent()->Layout();
}

void ConfigWindow::update_hid_fix_ui() {
    apply_addon_status(hid_fix_status, hid_fix_button,
                       cw::hid_fix_status(dependency_checker_->check_fps_hid_fix().success,
                                          dependency_checker_->fps_hid_fix_available()));
}

void ConfigWindow::on_toggle_hid_fix() {
    // The state is read once, before the question, and picks both the question and the action. The
    // user therefore gets exactly the action that was confirmed.
    const bool installed = dependency_checker_->check_fps_hid_fix().success;
    const bool confirmed = installed
                               ? ask_yes_no("Uninstall FPS HID Fix (dinput8.dll)?", "Confirm")
                               : ask_yes_no("Install FPS HID Fix? (Requires Admin)", "Confirm");
    if (confirmed) {
        const OpResult result = installed ? dependency_checker_->uninstall_fps_hid_fix()
                                          : dependency_checker_->install_fps_hid_fix();
        show_message(result.message, "Info", result_style(result.success));
    }
    // Runs after a refusal or a failure too, and asks the checker again instead of relying on the
    // result.
    update_hid_fix_ui();
}

void ConfigWindow::update_dx9_ui() {
    apply_addon_status(dx9_status, dx9_button,
                       cw::dx9_status(dependency_checker_->check_directx9().success,
                                      dependency_checker_->web_installer_available()));
}

OpResult ConfigWindow::install_offline_with_progress() {
    // The download and the unpacking (about 100 MB) run on a worker; the dialog only shows how
    // far it is and passes its abort button on. The worker touches no wx object.
    struct Shared {
        std::atomic<int> percent{0};
        std::atomic<bool> cancelled{false};
        std::atomic<bool> done{false};
        OpResult result;
    };
    // Both this function and the worker hold the block. The worker can still be leaving its last
    // statement when this function returns, and the block must outlive that.
    auto shared = std::make_shared<Shared>();
    DependencyChecker* checker = dependency_checker_.get();
    // The thread is detached, so the done flag takes the place of a join.
    std::thread([shared, checker] {
        OpResult result;
        try {
            // The same callable serves both callbacks: it stores the percentage and answers false
            // once the user has aborted.
            auto report = [shared](int percent) {
                shared->percent = percent;
                return !shared->cancelled.load();
            };
            result = checker->install_directx_offline(report, report);
        } catch (const std::exception& e) {
            // An exception leaving the thread function would end the program, so it becomes a
            // failed result. The code below then still sets done, without which the polling loop
            // would never end.
            result = {false, e.what()};
        }
        // The result is not atomic. It is written before done is set and read only after done was
        // seen, and this order is what keeps the two threads apart. Swapping the two lines would
        // be a data race.
        shared->result = std::move(result);
        shared->done = true;
    }).detach();
    {
        // The inner scope destroys the progress dialog before the caller shows its message.
        wxProgressDialog progress("Downloading DirectX 9",
                                  "Downloading offline installer (82MB)...", 100, this,
                                  wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT);
        // The checker lives in this dialog: wait for the worker before going on.
        while (!shared->done) {
            // An abort only raises the flag. If it comes at 40 percent, the next report answers
            // false and the loop keeps polling until the worker has finished.
            if (!progress.Update(cw::clamp_percent(shared->percent))) shared->cancelled = true;
            // With 50 ms the bar moves at most about 20 times a second, and the end is noticed
            // within roughly one such pause.
            wxMilliSleep(PROGRESS_POLL_MS);
        }
    }
    return shared->result;
}

void ConfigWindow::on_install_dx9() {
    const std::optional<cw::Dx9Method> method =
        choose_dx9_method(cw::dx9_install_question(dependency_checker_->web_installer_available()));
    // Nothing was started, so the row needs no refresh either.
    if (!method) return;
    if (*method == cw::Dx9Method::web) {
        // A started installer shows its own progress; one that could not start must say so.
        const OpResult result = dependency_checker_->install_directx_web();
        if (!result.success)
            show_message("Failed: " + result.message, "Error", wxOK | wxICON_ERROR);
    } else {
        // Blocks until the worker is done. An abort has no branch of its own: whatever result the
        // checker returns for it is shown below.
        OpResult result = install_offline_with_progress();
        if (result.success)
            show_message(result.message, "Install Launched", wxOK | wxICON_INFORMATION);
        else
            show_message("Failed: " + result.message, "Error", wxOK | wxICON_ERROR);
    }
    // Reads the state as it is now. A launched installer may still be running, so the row can go
    // on showing the earlier state.
    update_dx9_ui();
}

void ConfigWindow::on_run_diagnostics() {
    // The callback is optional; an empty one is skipped, as calling it would throw.
    if (show_diagnostics) show_diagnostics();
    update_hid_fix_ui();
}

}  // namespace tarnwick::ui
