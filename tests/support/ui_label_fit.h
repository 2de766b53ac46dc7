#pragma once
// Window tests only: whether the labels of a dialog show their whole text, and whether a
// notebook's tab strip shows every tab at once.
#include <wx/notebook.h>
#include <wx/window.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

// One line per label (static text, check box, radio button, button) that is narrower or lower
// than its text needs, or that reaches past its parent's client area, each with the sizes.
// Labels meant to be cut (ellipsized, the whole text in their tool tip) are skipped; so are
// hidden ones. An empty list: every label shows its whole text.
std::vector<std::string> cut_labels(wxWindow* top);

// Per tab, whether the tab strip shows it now (GTK scrolls a strip that does not fit and hides
// the tabs outside it). None where the toolkit cannot tell.
std::optional<std::vector<bool>> notebook_tabs_shown(wxNotebook* notebook);

}  // namespace tarnwick::test
