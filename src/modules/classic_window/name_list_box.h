#pragma once
// A list of names drawn row by row as they come into view: a lobby can list hundreds of
// thousands, which a list box of the toolkit's own would take seconds to fill.
#include <wx/vlbox.h>

#include <string>
#include <vector>

namespace tarnwick::ui {

class NameListBox : public wxVListBox {
  public:
    NameListBox(wxWindow* parent, long style);

    // Replaces the shown names.
    void Set(const std::vector<std::string>& names);
    unsigned int GetCount() const { return static_cast<unsigned int>(names_.size()); }
    wxString GetString(unsigned int n) const { return n < names_.size() ? names_[n] : wxString(); }

  protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

  private:
    std::vector<wxString> names_;
};

}  // namespace tarnwick::ui
