#include "modules/diagnostics/diagnostic_row.h"

#include <wx/sizer.h>

#include <utility>

#include "modules/resource_bitmaps.h"
#include "services/core/display_text.h"
#include "services/diagnostics/diagnostic_passes.h"

namespace tarnwick::ui {

namespace {

struct StatusIconFiles {
    const char* status;
    const char* file;
    const char* fallback;  // nullptr: none
};
constexpr StatusIconFiles STATUS_ICON_FILES[] = {
    {DIAGNOSTIC_PENDING, "assets/icons/info.png", "assets/icons/question.png"},
    {DIAGNOSTIC_RUNNING, "assets/icons/update.png", nullptr},
    {DIAGNOSTIC_SUCCESS, "assets/icons/green_check.png", "assets/icons/accept.png"},
    {DIAGNOSTIC_ERROR, "assets/icons/red_error.png", "assets/icons/delete.png"},
};

}  // namespace

StatusIconMap load_status_icons() {
    StatusIconMap icons;
    for (const StatusIconFiles& entry : STATUS_ICON_FILES) {
        const char* file =
            resource_exists(entry.file) || !entry.fallback ? entry.file : entry.fallback;
        icons[entry.status] = load_resource_bitmap(file, ICON_SIZE);
    }
    return icons;
}

DiagnosticRow::DiagnosticRow(wxWindow* parent, DiagnosticItem item, const StatusIconMap& icons)
    : wxPanel(parent, wxID_ANY), item_(std::move(item)), icons_(icons) {
    SetBackgroundColour(wxColour(DIAGNOSTIC_BG_COLOR));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);

    status_icon = new wxStaticBitmap(this, wxID_ANY, icon_for(DIAGNOSTIC_PENDING));
    status_icon->SetMinSize(FromDIP(wxSize(ICON_SIZE, ICON_SIZE)));
    sizer->Add(status_icon, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));

    name_label = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(item_.name));
    name_label->SetFont(wxFont(wxFontInfo(9).Bold()));
    sizer->Add(name_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(5));

    sizer->Add(new wxStaticText(this, wxID_ANY, "-"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
               FromDIP(5));

    // Long results are cut at the end; the whole text is in the tooltip and the log.
    message_label = new wxStaticText(this, wxID_ANY, "Waiting...", wxDefaultPosition, wxDefaultSize,
                                     wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
    message_label->SetForegroundColour(wxColour(DIAGNOSTIC_MESSAGE_COLOR));
    sizer->Add(message_label, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(10));

    if (item_.fix_action) {
        fix_button = new wxButton(this, wxID_ANY, wxString::FromUTF8(item_.fix_label),
                                  wxDefaultPosition, FromDIP(wxSize(60, 22)));
        fix_button->SetFont(wxFont(wxFontInfo(8)));
        fix_button->Bind(wxEVT_BUTTON, &DiagnosticRow::on_fix, this);
        fix_button->Hide();
        sizer->Add(fix_button, 0, wxALIGN_CENTER_VERTICAL);
    }
    SetSizer(sizer);
}

const wxBitmap& DiagnosticRow::icon_for(const std::string& status) const {
    if (auto it = icons_.find(status); it != icons_.end()) return it->second;
    if (auto it = icons_.find(DIAGNOSTIC_PENDING); it != icons_.end()) return it->second;
    static const wxBitmap none;
    return none;
}

void DiagnosticRow::update_status(const std::string& status, const std::string& message) {
    item_.status = status;
    if (!message.empty()) {
        item_.message = message;
        message_label->SetLabel(wxString::FromUTF8(display_line(message)));
        message_label->SetToolTip(wxString::FromUTF8(display_line(message)));
    }
    status_icon->SetBitmap(icon_for(status));
    if (fix_button)
        fix_button->Show(status == DIAGNOSTIC_ERROR && bool(item_.fix_action) &&
                         (!item_.fix_available || item_.fix_available()));
    Layout();
}

void DiagnosticRow::on_fix(wxCommandEvent&) {
    // A copy: the action may start a new pass that updates this row.
    const std::function<void()> action = item_.fix_action;
    if (action) action();
}

}  // namespace tarnwick::ui
