/*
 * Builds the diagnostics dialog and shows in it what the checks report. The constructor makes the
 * log sink, the session and the passes in that order, since the later ones take the earlier, then
 * lays out one row per item and queues the first pass. A pass posts its row changes through a
 * dispatcher tied to lifetime_, and they arrive in apply_row; log lines go the same way from
 * log_sink_ to log_append. Closing stops the passes, and the destructor ends lifetime_ before
 * stopping them once more.
 */
#include "modules/diagnostics/diagnostic_window.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <utility>

#include "modules/diagnostics/diagnostic_session.h"
#include "modules/resource_bitmaps.h"
#include "modules/window_placement.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "services/core/display_text.h"

namespace tarnwick::ui {

namespace {

constexpr int CHECK_LIST_HEIGHT = 200;
constexpr int CHECK_LIST_SCROLL_STEP = 10;
constexpr int HEADER_LOGO_SIZE = 24;
// Compared with item.name in the constructor, so it must match the item's name exactly; otherwise
// the row keeps the fix action it came with.
constexpr const char* HID_FIX_ROW = "FPS HID Fix";

}  // namespace

DiagnosticWindow::DiagnosticWindow(wxWindow* parent, DiagnosticWindowOptions options)
    : wxDialog(parent, wxID_ANY, "Tarnwick Diagnostics", wxDefaultPosition,
               wxWindow::FromDIP(wxSize(600, 700), parent),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    SetBackgroundColour(wxColour(DIAGNOSTIC_BG_COLOR));
    set_resource_icon(*this, "assets/icons/FEARCombat.ico");
    // Loaded before build_layout and kept as a member, because every row holds a reference to this
    // map instead of a copy.
    icons_ = load_status_icons();

    show_message = [this](const std::string& message, const std::string& caption, long style) {
        wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), style | wxCENTRE,
                     this);
    };
    // Cancel gives nullopt, so the caller can tell it from a chosen path. The filter lists
    // FEARMP.exe alone, and the file must exist.
    choose_game_path = [this]() -> std::optional<std::string> {
        wxFileDialog dialog(this, "Select FEARMP.exe", "", "", "FEARMP.exe|FEARMP.exe",
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        return dialog.GetPath().utf8_string();
    };

    // Worker threads write to this sink too. The dispatcher brings each line to the interface
    // thread, the only place where log_ctrl may be touched.
    log_sink_ = stamped_log_sink(window_dispatcher(lifetime_),
                                 [this](const std::string& text) { log_append(text); });
    DependencyOptions dependency_options;
    dependency_options.start_elevated = options.start_elevated;
    session_ = std::make_shared<Session>(
        log_sink_, options.game_test_wait,
        options.dependency_paths.value_or(default_dependency_paths()), dependency_options);

    // These actions hold a bare pointer to the dialog, which suits the rows, its own descendants.
    // The pass threads get items built with empty actions instead, so none of them carries that
    // pointer.
    DiagnosticFixActions fixes;
    fixes.fix_game_path = [this] { fix_game_path(); };
    fixes.prompt_dx9_install = [this] { prompt_dx9_install(); };
    fixes.retry_credentials = [this] { retry_credentials(); };
    std::vector<DiagnosticItem> items = session_->items(fixes);
    // Installing the mouse-input fix runs here too, so its outcome is shown and its row checked.
    for (DiagnosticItem& item : items)
        if (item.name == HID_FIX_ROW && item.fix_action)
            item.fix_action = [this] { install_hid_fix(); };

    // The checks handed over each hold the session, so a check still running after the dialog has
    // gone keeps its settings store.
    passes_ = DiagnosticPasses::create(
        session_->pass_checks(), log_sink_, window_dispatcher(lifetime_),
        [this](std::size_t index, const std::string& status, const std::string& message) {
            apply_row(index, status, message);
        },
        background_runner(), options.timing);

    build_layout(items);
    CentreOnScreen();
    keep_position_when_shown(*this);

    Bind(wxEVT_CLOSE_WINDOW, &DiagnosticWindow::on_close, this);
    Bind(wxEVT_BUTTON, &DiagnosticWindow::on_close_button, this, wxID_CANCEL);
    copy_button->Bind(wxEVT_BUTTON, &DiagnosticWindow::on_copy_log, this);
    log_folder_button->Bind(wxEVT_BUTTON, &DiagnosticWindow::on_open_log_folder, this);

    // The first pass starts once the dialog's event loop runs.
    window_dispatcher(lifetime_)([this] { run_checks(); });
}

DiagnosticWindow::~DiagnosticWindow() {
    // Nothing posted from now on reaches this dialog, and the remaining checks are skipped.
    lifetime_.end();
    if (passes_) passes_->stop();
}

// Stacks header, check list, log and footer. Rows are added in the order of items, the same order
// the pass checks are built in, so a check's index is also its place in rows; apply_row depends on
// that.
void DiagnosticWindow::build_layout(const std::vector<DiagnosticItem>& items) {
    auto* main = new wxBoxSizer(wxVERTICAL);

    auto* header = new wxPanel(this);
    header->SetBackgroundColour(wxColour(DIAGNOSTIC_HEADER_BG));
    auto* header_sizer = new wxBoxSizer(wxHORIZONTAL);
    // Without the logo file the header simply shows the title.
    if (std::optional<wxImage> logo = load_resource_image("assets/icons/FEARCombat.png")) {
        logo->Rescale(HEADER_LOGO_SIZE, HEADER_LOGO_SIZE, wxIMAGE_QUALITY_HIGH);
        header_sizer->Add(new wxStaticBitmap(header, wxID_ANY, wxBitmap(*logo)), 0, wxALL,
                          FromDIP(10));
    }
    auto* title = new wxStaticText(header, wxID_ANY, "System Diagnostics");
    title->SetFont(wxFont(wxFontInfo(12).Bold()));
    header_sizer->Add(title, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(10));
    header->SetSizer(header_sizer);
    main->Add(header, 0, wxEXPAND);

    check_list = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition,
                                      FromDIP(wxSize(-1, CHECK_LIST_HEIGHT)), wxVSCROLL);
    check_list->SetBackgroundColour(wxColour(DIAGNOSTIC_BG_COLOR));
    check_list->SetScrollRate(0, CHECK_LIST_SCROLL_STEP);
    check_list->SetMinSize(FromDIP(wxSize(-1, CHECK_LIST_HEIGHT)));
    auto* list_sizer = new wxBoxSizer(wxVERTICAL);
    for (const DiagnosticItem& item : items) {
        auto* row = new DiagnosticRow(check_list, item, icons_);
        rows.push_back(row);
        list_sizer->Add(row, 0, wxEXPAND | wxALL, FromDIP(5));
        list_sizer->Add(new wxStaticLine(check_list), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(5));
    }
    check_list->SetSizer(list_sizer);
    // Works out the scrollable height from the rows just added; apply_row repeats it after each
    // change.
    check_list->FitInside();
    main->Add(check_list, 0, wxEXPAND | wxALL, FromDIP(5));

    auto* log_label = new wxStaticText(this, wxID_ANY, "Advanced Diagnostic Log:");
    log_label->SetFont(wxFont(wxFontInfo(9).Bold()));
    main->Add(log_label, 0, wxLEFT | wxTOP, FromDIP(10));

    log_ctrl = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
    log_ctrl->SetBackgroundColour(wxColour(DIAGNOSTIC_LOG_BG));
    log_ctrl->SetForegroundColour(wxColour(DIAGNOSTIC_LOG_TEXT));
    log_ctrl->SetFont(wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE)));
    log_ctrl->SetDefaultStyle(
        wxTextAttr(wxColour(DIAGNOSTIC_LOG_TEXT), wxColour(DIAGNOSTIC_LOG_BG)));
    // The only part with a proportion of 1, so the log takes all the extra height when the dialog
    // is enlarged.
    main->Add(log_ctrl, 1, wxEXPAND | wxALL, FromDIP(10));

    auto* footer = new wxBoxSizer(wxHORIZONTAL);
    copy_button = new wxButton(this, wxID_ANY, "Copy log to Clipboard");
    footer->Add(copy_button, 0, wxRIGHT, FromDIP(10));
    // The program's own log file, tarnwick.log, for a fault report.
    log_folder_button = new wxButton(this, wxID_ANY, "Open Log Folder");
    footer->Add(log_folder_button, 0, wxRIGHT, FromDIP(10));
    footer->AddStretchSpacer();
    // With wxID_CANCEL the Escape key presses this button as well, and both end in
    // on_close_button.
    close_button = new wxButton(this, wxID_CANCEL, "Close");
    footer->Add(close_button);
    main->Add(footer, 0, wxEXPAND | wxALL, FromDIP(10));

    SetSizer(main);
    Layout();
}

void DiagnosticWindow::run_checks() {
    log("--- STARTING DIAGNOSTICS ---");
    passes_->start();
}

void DiagnosticWindow::log(const std::string& message) {
    log_sink_(message);
}

// Notes the end position before appending, so the green style covers just the new line and its
// line break. display_line limits the text to DISPLAY_LOG_MAX_CHARS first.
void DiagnosticWindow::log_append(const std::string& text) {
    if (!log_ctrl) return;
    const long start = log_ctrl->GetLastPosition();
    log_ctrl->AppendText(wxString::FromUTF8(display_line(text, DISPLAY_LOG_MAX_CHARS)) + "\n");
    log_ctrl->SetStyle(start, log_ctrl->GetLastPosition(),
                       wxTextAttr(wxColour(0, 255, 0), wxColour(DIAGNOSTIC_LOG_BG)));
}

// An index past the last row is ignored. The list is fitted again because a new message or fix
// button can change the row's height, and the observer is told last, when the row already shows
// the change.
void DiagnosticWindow::apply_row(std::size_t index, const std::string& status,
                                 const std::string& message) {
    if (index >= rows.size()) return;
    rows[index]->update_status(status, message);
    check_list->FitInside();
    if (on_row_status) on_row_status(index, status, message);
}

// Returns the first match, or rows.size() when no row has that name; apply_row ignores that value,
// so a missing row needs no check there.
std::size_t DiagnosticWindow::row_index(const std::string& name) const {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->item().name == name) return i;
    return rows.size();
}

ConfigManager& DiagnosticWindow::config_manager() {
    return session_->config;
}

int DiagnosticWindow::pass_threads() const {
    return passes_ ? passes_->threads() : 0;
}

// When the clipboard can't be opened, nothing is copied and no message appears. The clipboard
// takes ownership of the data object, so it is not deleted here.
void DiagnosticWindow::on_copy_log(wxCommandEvent&) {
    if (!wxTheClipboard->Open()) return;
    wxTheClipboard->SetData(new wxTextDataObject(log_ctrl->GetValue()));
    wxTheClipboard->Close();
    show_message("Log copied to clipboard!", "Success", wxOK | wxICON_INFORMATION);
}

void DiagnosticWindow::on_open_log_folder(wxCommandEvent&) {
    const std::filesystem::path folder = platform::data_folder();
    if (!platform::open_folder(folder))
        show_message("Could not open the log folder:\n" + platform::path_to_utf8(folder), "Error",
                     wxOK | wxICON_ERROR);
}

// Stops the passes first, so the remaining checks are skipped. EndModal only makes ShowModal
// return and leaves the dialog to its caller, while a modeless dialog has to destroy itself.
void DiagnosticWindow::close_dialog() {
    passes_->stop();
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Destroy();
}

void DiagnosticWindow::on_close(wxCloseEvent&) {
    close_dialog();
}

void DiagnosticWindow::on_close_button(wxCommandEvent&) {
    close_dialog();
}

}  // namespace tarnwick::ui
