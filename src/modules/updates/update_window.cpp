#include "modules/updates/update_window.h"

#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/thread.h>

#include <algorithm>
#include <utility>

#include "modules/resource_bitmaps.h"
#include "modules/updates/interface_update_manager.h"
#include "modules/updates/update_report_dialog.h"
#include "services/core/display_text.h"

namespace tarnwick::ui {

namespace {

struct StatusIcon {
    const char* status;
    const char* file;
};
constexpr StatusIcon STATUS_ICONS[] = {
    {STATUS_UP_TO_DATE, "assets/icons/green_check.png"},
    {STATUS_UPDATE_AVAILABLE, "assets/icons/yellow_warning.png"},
    {STATUS_NOT_FOUND, "assets/icons/red_error.png"},
};

enum Column { COLUMN_NAME, COLUMN_INSTALLED, COLUMN_LATEST, COLUMN_STATUS };

bool offered(const UpdateComponent& component) {
    return component.status == STATUS_UPDATE_AVAILABLE || component.status == STATUS_NOT_FOUND;
}

wxString text(const std::optional<std::string>& value) {
    return value ? wxString::FromUTF8(display_line(*value)) : wxString();
}

void set_button_bitmap(wxButton* button, const char* file) {
    const wxBitmap bitmap = load_resource_bitmap(file, ICON_SIZE);
    if (bitmap.IsOk()) button->SetBitmap(bitmap);
}

}  // namespace

UpdateWindow::UpdateWindow(wxWindow* parent, std::shared_ptr<UpdateManager> update_manager)
    : wxDialog(parent, wxID_ANY, "Update Manager", wxDefaultPosition,
               wxWindow::FromDIP(wxSize(700, 400), parent),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      manager_(std::move(update_manager)) {
    build();
}

UpdateWindow::UpdateWindow(wxWindow* parent, std::shared_ptr<ConfigManager> config_manager)
    : wxDialog(parent, wxID_ANY, "Update Manager", wxDefaultPosition,
               wxWindow::FromDIP(wxSize(700, 400), parent),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    manager_ = make_interface_update_manager(std::move(config_manager), lifetime_);
    build();
}

UpdateWindow::~UpdateWindow() {
    // Checks and installations go on; what they post is dropped from now on.
    lifetime_.end();
}

void UpdateWindow::build() {
    show_message = [this](const std::string& message, const std::string& caption, long style) {
        wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), style | wxCENTRE,
                     this);
    };
    show_report = [this](const std::string& message, const std::vector<UpdateReportEntry>& report) {
        UpdateReportDialog dialog(this, message, report);
        dialog.ShowModal();
    };

    auto* panel = new wxPanel(this);
    auto* main = new wxBoxSizer(wxVERTICAL);

    list = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxLC_REPORT | wxLC_SINGLE_SEL);
    // The list's pictures at the display's scale (buttons scale theirs themselves).
    const int icon_size = FromDIP(ICON_SIZE);
    auto* images = new wxImageList(icon_size, icon_size, true);
    for (const StatusIcon& icon : STATUS_ICONS) {
        const wxBitmap bitmap = load_resource_bitmap(icon.file, icon_size);
        if (bitmap.IsOk()) image_of_status_[icon.status] = images->Add(bitmap);
    }
    list->AssignImageList(images, wxIMAGE_LIST_SMALL);
    list->AppendColumn("Component", wxLIST_FORMAT_LEFT, FromDIP(180));
    list->AppendColumn("Installed Date", wxLIST_FORMAT_LEFT, FromDIP(150));
    list->AppendColumn("Latest Date", wxLIST_FORMAT_LEFT, FromDIP(150));
    list->AppendColumn("Status", wxLIST_FORMAT_LEFT, FromDIP(120));
    main->Add(list, 1, wxEXPAND | wxALL, FromDIP(10));

    auto* status_row = new wxBoxSizer(wxHORIZONTAL);
    status_label = new wxStaticText(panel, wxID_ANY, "Ready.");
    status_row->Add(status_label, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(10));
    gauge = new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    status_row->Add(gauge, 1, wxALIGN_CENTER_VERTICAL);
    main->Add(status_row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    refresh_button = new wxButton(panel, wxID_ANY, "Refresh List");
    set_button_bitmap(refresh_button, "assets/icons/update.png");
    buttons->Add(refresh_button, 0, wxRIGHT, FromDIP(10));
    buttons->AddStretchSpacer();
    update_selected_button = new wxButton(panel, wxID_ANY, "Update Selected");
    set_button_bitmap(update_selected_button, "assets/icons/download.png");
    buttons->Add(update_selected_button, 0, wxRIGHT, FromDIP(5));
    update_all_button = new wxButton(panel, wxID_ANY, "Update All");
    set_button_bitmap(update_all_button, "assets/icons/download.png");
    buttons->Add(update_all_button, 0, wxRIGHT, FromDIP(10));
    close_button = new wxButton(panel, wxID_CANCEL, "Close");
    set_button_bitmap(close_button, "assets/icons/close.png");
    buttons->Add(close_button);
    main->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));

    panel->SetSizer(main);
    auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
    frame_sizer->Add(panel, 1, wxEXPAND);
    SetSizer(frame_sizer);
    Layout();
    Centre();

    list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { _apply_selection_rule(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { _apply_selection_rule(); });
    refresh_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { refresh_and_populate_list(); });
    update_selected_button->Bind(wxEVT_BUTTON, &UpdateWindow::on_update_selected, this);
    update_all_button->Bind(wxEVT_BUTTON, &UpdateWindow::on_update_all, this);
    Bind(wxEVT_BUTTON, &UpdateWindow::on_close_button, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &UpdateWindow::on_close, this);

    refresh_and_populate_list();
}

void UpdateWindow::_set_busy(bool busy) {
    busy_ = busy;
    refresh_button->Enable(!busy);
    update_all_button->Enable(!busy);
    if (busy)
        update_selected_button->Disable();
    else
        _apply_selection_rule();
}

long UpdateWindow::selected_row() const {
    return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

void UpdateWindow::_apply_selection_rule() {
    if (busy_) {
        update_selected_button->Disable();
        return;
    }
    const long row = selected_row();
    const bool installable = row >= 0 && static_cast<std::size_t>(row) < shown_.size() &&
                             offered(shown_[static_cast<std::size_t>(row)]);
    update_selected_button->Enable(installable);
}

void UpdateWindow::refresh_and_populate_list() {
    status_label->SetLabel("Checking for updates...");
    list->DeleteAllItems();
    shown_.clear();
    _set_busy(true);
    if (!manager_) {
        _check_failed("no update manager");
        return;
    }
    // Not silent: the manager shows its own message when the list cannot be had.
    run_async([manager = manager_] { return manager->check_for_updates(false); })
        .then_on_window(
            lifetime_,
            [this](std::optional<std::vector<UpdateComponent>> updates) {
                _populate();
                // A copy: the opener may drop its reference to this dialog.
                if (const auto checked = on_checked; checked && updates) checked(*updates);
            },
            [this](const std::string& error) { _check_failed(error); });
}

void UpdateWindow::_populate() {
    list->DeleteAllItems();
    // One whole evaluation: the rows and what the buttons install come from this snapshot.
    shown_ = manager_->update_info();
    if (shown_.empty()) {
        status_label->SetLabel("Could not retrieve update information.");
        _set_busy(false);
        return;
    }
    std::size_t available = 0;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const UpdateComponent& component = shown_[i];
        const long row = static_cast<long>(i);
        int image = -1;
        if (component.status)
            if (auto it = image_of_status_.find(*component.status); it != image_of_status_.end())
                image = it->second;
        list->InsertItem(row, text(component.name), image);
        list->SetItem(row, COLUMN_INSTALLED, text(component.local_date));
        list->SetItem(row, COLUMN_LATEST, text(component.latest_date));
        list->SetItem(row, COLUMN_STATUS, text(component.status));
        if (offered(component)) ++available;
    }
    status_label->SetLabel(wxString::Format("Found %zu update(s).", available));
    _set_busy(false);
}

void UpdateWindow::_check_failed(const std::string& error) {
    // The manager reports its own failures; this is anything else that ended the check.
    status_label->SetLabel("Could not retrieve update information.");
    _set_busy(false);
    show_message(display_box("Could not check for updates.\nError: " + error),
                 "Update Check Failed", wxOK | wxICON_WARNING);
}

void UpdateWindow::_update_progress(int value, const std::string& message) {
    gauge->SetValue(std::clamp(value, 0, gauge->GetRange()));
    if (!message.empty()) status_label->SetLabel(wxString::FromUTF8(display_line(message)));
}

void UpdateWindow::on_update_selected(wxCommandEvent&) {
    const long row = selected_row();
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return;
    const UpdateComponent& component = shown_[static_cast<std::size_t>(row)];
    if (!offered(component)) return;
    _start_update_thread({component});
}

void UpdateWindow::on_update_all(wxCommandEvent&) {
    std::vector<UpdateComponent> components;
    for (const UpdateComponent& component : shown_)
        if (offered(component)) components.push_back(component);
    if (components.empty()) {
        show_message("All components are up to date.", "No Updates", wxOK | wxICON_INFORMATION);
        return;
    }
    _start_update_thread(std::move(components));
}

void UpdateWindow::_start_update_thread(std::vector<UpdateComponent> components) {
    _set_busy(true);
    gauge->SetValue(0);
    status_label->SetLabel(
        wxString::Format("Starting update for %zu component(s)...", components.size()));

    // The manager hands progress to the interface thread itself; it still must not reach a
    // dialog that has gone, and must never touch widgets from a worker.
    Dispatcher dispatch = window_dispatcher(lifetime_);
    UpdateProgressCallback progress = [dispatch, alive = lifetime_.watch(), this](
                                          int value, const std::string& message) {
        if (!wxThread::IsMain()) {
            dispatch([this, value, message] { _update_progress(value, message); });
            return;
        }
        if (!alive.expired()) _update_progress(value, message);
    };

    run_async(
        [manager = manager_, components = std::move(components), progress = std::move(progress)] {
            return manager->download_and_apply_updates(components, progress);
        })
        .then_on_window(
            lifetime_,
            [this](UpdateResult result) {
                // The new check runs once this returns or inside the modal report, whichever
                // comes first; it re-enables the buttons when it ends.
                window_dispatcher(lifetime_)([this] { refresh_and_populate_list(); });
                if (!result.success)
                    show_report(result.message, result.report);
                else
                    show_message(display_box(result.message), "Update Complete",
                                 wxOK | wxICON_INFORMATION);
            },
            [this](const std::string& error) {
                window_dispatcher(lifetime_)([this] { refresh_and_populate_list(); });
                show_report("An unexpected error occurred: " + error, {});
            });
}

void UpdateWindow::on_close_button(wxCommandEvent&) {
    close_dialog();
}

void UpdateWindow::on_close(wxCloseEvent&) {
    close_dialog();
}

void UpdateWindow::close_dialog() {
    if (IsModal()) {
        EndModal(wxID_CANCEL);
        return;
    }
    // A copy: the opener may drop its reference to this dialog.
    if (const std::function<void()> closed = on_closed) closed();
    Destroy();
}

}  // namespace tarnwick::ui
