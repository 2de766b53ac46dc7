#pragma once
// One row of the diagnostics list: status icon, name, message and, for an item with a fix, the
// fix button, shown only while the row's status is "error".
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <map>
#include <string>

#include "services/diagnostics/diagnostic_checks.h"

namespace tarnwick::ui {

inline constexpr const char* DIAGNOSTIC_BG_COLOR = "#f0f0f0";
inline constexpr const char* DIAGNOSTIC_MESSAGE_COLOR = "#444444";

// 16x16 bitmap for each status ("pending", "running", "success", "error").
using StatusIconMap = std::map<std::string, wxBitmap>;

// The status icons from assets/icons, each falling back to its second file and then to an
// empty bitmap.
StatusIconMap load_status_icons();

class DiagnosticRow : public wxPanel {
  public:
    // icons belongs to the dialog and outlives the row.
    DiagnosticRow(wxWindow* parent, DiagnosticItem item, const StatusIconMap& icons);

    // Shows the status's icon and, when message is not empty, the message; the fix button only
    // for "error" on an item with a fix.
    void update_status(const std::string& status, const std::string& message = "");
    const DiagnosticItem& item() const { return item_; }

    wxStaticBitmap* status_icon = nullptr;
    wxStaticText* name_label = nullptr;
    wxStaticText* message_label = nullptr;
    wxButton* fix_button = nullptr;  // none when the item has no fix

  private:
    void on_fix(wxCommandEvent& event);
    const wxBitmap& icon_for(const std::string& status) const;

    DiagnosticItem item_;
    const StatusIconMap& icons_;
};

}  // namespace tarnwick::ui
