/*
 * Shows names in a virtual list: Set converts them to wxString once and hands the base class only
 * their count, after which wxVListBox asks the two overrides to measure and paint the rows that
 * come into view.
 */
#include "modules/classic_window/name_list_box.h"

#include <wx/dc.h>
#include <wx/settings.h>

namespace tarnwick::ui {

NameListBox::NameListBox(wxWindow* parent, long style)
    : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
}

void NameListBox::Set(const std::vector<std::string>& names) {
    std::vector<wxString> shown;
    shown.reserve(names.size());
    for (const std::string& name : names) shown.push_back(wxString::FromUTF8(name));
    names_ = std::move(shown);
    // The count follows the names, so a row asked for from here on finds its text.
    SetItemCount(names_.size());
    if (GetSelection() >= static_cast<int>(names_.size())) SetSelection(wxNOT_FOUND);
    Refresh();
}

void NameListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    if (n >= names_.size()) return;
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                       : GetForegroundColour());
    dc.DrawText(names_[n], rect.x + FromDIP(4), rect.y + FromDIP(2));
}

// Equal for all rows: the 4 are the 2 that OnDrawItem leaves above the text plus 2 below.
wxCoord NameListBox::OnMeasureItem(size_t) const {
    return GetCharHeight() + FromDIP(4);
}

}  // namespace tarnwick::ui
