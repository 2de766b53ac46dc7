#pragma once
// The outcome of a failed installation, step by step, as a console-styled log the user can copy
// and share. Shown modally by the update dialog and destroyed when it closes.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "services/updates/update_manager.h"

namespace tarnwick::ui {

class UpdateReportDialog : public wxDialog {
  public:
    UpdateReportDialog(wxWindow* parent, std::string message,
                       std::vector<UpdateReportEntry> report);

    // The log text (see format_update_report), stamped with the current time.
    std::string _format_report() const;

    wxStaticText* message_label = nullptr;
    wxTextCtrl* log_ctrl = nullptr;
    wxButton* copy_button = nullptr;
    wxButton* close_button = nullptr;

    // The message box; replaceable by tests.
    std::function<void(const std::string& message, const std::string& caption, long style)>
        show_message;

  private:
    void on_copy(wxCommandEvent& event);
    // The message in lines that fit the dialog's width.
    void wrap_message();

    std::string message_;
    std::vector<UpdateReportEntry> report_;
    int wrapped_width_ = 0;
};

// At start: when an elevated update left its outcome in file (see take_update_outcome) and it
// failed, shows the report modally. The file is removed either way. True when a report was shown.
bool show_update_outcome(wxWindow* parent, const std::filesystem::path& file);

}  // namespace tarnwick::ui
