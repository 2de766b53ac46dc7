#pragma once
// The update dialog: every component of the update list with its installed and latest date, and
// installing the selected one or all that need it, with progress in a status line and a gauge.
// A failed installation shows its report. Checks and installations run on background threads;
// whatever they post after the dialog is gone is dropped.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "modules/ui_async.h"
#include "services/settings/config_manager.h"
#include "services/updates/update_manager.h"

namespace tarnwick::ui {

class UpdateWindow : public wxDialog {
  public:
    // Shares the manager of the window that opens it (its workers keep it alive).
    UpdateWindow(wxWindow* parent, std::shared_ptr<UpdateManager> update_manager);
    // With a manager of its own over the settings store.
    UpdateWindow(wxWindow* parent, std::shared_ptr<ConfigManager> config_manager);
    ~UpdateWindow() override;

    // Starts a check; the list is filled again when it ends.
    void refresh_and_populate_list();
    // Progress of an installation: the gauge, and the label when message is not empty.
    void _update_progress(int value, const std::string& message);

    // A check or an installation is running (the action buttons are disabled).
    bool busy() const { return busy_; }
    // The entries the list shows, row by row, as the last check evaluated them.
    const std::vector<UpdateComponent>& shown_components() const { return shown_; }
    UpdateManager& update_manager() { return *manager_; }

    wxListCtrl* list = nullptr;
    wxStaticText* status_label = nullptr;
    wxGauge* gauge = nullptr;
    wxButton* refresh_button = nullptr;
    wxButton* update_selected_button = nullptr;
    wxButton* update_all_button = nullptr;
    wxButton* close_button = nullptr;

    // Replaceable by tests: the message box, and the modal report of a failed installation.
    std::function<void(const std::string& message, const std::string& caption, long style)>
        show_message;
    std::function<void(const std::string& message, const std::vector<UpdateReportEntry>& report)>
        show_report;
    // Called when the player closes the modeless dialog, just before it goes: what it installed
    // may have changed what the opener shows.
    std::function<void()> on_closed;
    // Called after each successful check with what is still offered (an installation ends with
    // one), so the opener's count of updates follows while the dialog stays open.
    std::function<void(const std::vector<UpdateComponent>& updates)> on_checked;

  private:
    void build();
    void _populate();
    void _check_failed(const std::string& error);
    void _set_busy(bool busy);
    void _apply_selection_rule();
    long selected_row() const;
    void _start_update_thread(std::vector<UpdateComponent> components);
    void on_update_selected(wxCommandEvent& event);
    void on_update_all(wxCommandEvent& event);
    void on_close(wxCloseEvent& event);
    void on_close_button(wxCommandEvent& event);
    void close_dialog();

    Lifetime lifetime_;
    std::shared_ptr<UpdateManager> manager_;
    std::map<std::string, int> image_of_status_;
    std::vector<UpdateComponent> shown_;
    bool busy_ = false;
};

}  // namespace tarnwick::ui
