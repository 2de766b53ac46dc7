#include "ui_label_fit.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace tarnwick::test {

namespace {

constexpr int BUTTON_TEXT_MARGIN = 4;

std::string describe(wxWindow* control, const std::string& problem) {
    return "\"" + control->GetLabel().utf8_string() + "\" (" +
           wxString(control->GetClassInfo()->GetClassName()).utf8_string() + "): " + problem;
}

std::string size_text(const wxSize& size) {
    return std::to_string(size.x) + "x" + std::to_string(size.y);
}

bool is_label(wxWindow* window) {
    return dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxCheckBox*>(window) ||
           dynamic_cast<wxRadioButton*>(window) || dynamic_cast<wxButton*>(window);
}

bool cut_on_purpose(wxWindow* window) {
    return dynamic_cast<wxStaticText*>(window) &&
           window->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END);
}

// The size the label's text needs, whatever size it was given. A button's best size also holds
// the toolkit's default button width, which a label does not need: its text and a small margin.
wxSize needed_size(wxWindow* window) {
    if (dynamic_cast<wxButton*>(window)) {
        const wxSize text = window->GetTextExtent(wxControl::RemoveMnemonics(window->GetLabel()));
        int icon = 0;
        if (auto* button = dynamic_cast<wxButton*>(window); button->GetBitmap().IsOk())
            icon = button->GetBitmap().GetWidth() + 2;
        return {text.x + icon + 2 * BUTTON_TEXT_MARGIN, text.y};
    }
    window->InvalidateBestSize();
    return window->GetBestSize();
}

void check(wxWindow* window, std::vector<std::string>& cut) {
    if (!window->IsShown()) return;
    if (is_label(window) && !window->GetLabel().empty() && !cut_on_purpose(window)) {
        const wxSize needed = needed_size(window);
        const wxSize has = window->GetSize();
        if (has.x < needed.x || has.y < needed.y)
            cut.push_back(describe(window, size_text(has) + " for " + size_text(needed)));
        if (wxWindow* parent = window->GetParent(); parent && !window->IsTopLevel()) {
            const wxRect rect = window->GetRect();
            const wxSize room = parent->GetClientSize();
            if (rect.GetRight() >= room.x || rect.GetBottom() >= room.y)
                cut.push_back(describe(window, "ends at " + std::to_string(rect.GetRight()) + "," +
                                                   std::to_string(rect.GetBottom()) + " in " +
                                                   size_text(room)));
        }
    }
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel()) check(child, cut);
}

}  // namespace

std::vector<std::string> cut_labels(wxWindow* top) {
    std::vector<std::string> cut;
    check(top, cut);
    return cut;
}

std::optional<std::vector<bool>> notebook_tabs_shown(wxNotebook* notebook) {
#ifdef __WXGTK__
    // The GTK calls are looked up at run time: the test needs no GTK headers to build. A page's
    // widget sits in the GtkNotebook; its tab label is what the strip shows or hides.
    using TabLabel = void* (*)(void*, void*);
    using Flag = int (*)(void*);
    static auto tab_label =
        reinterpret_cast<TabLabel>(dlsym(RTLD_DEFAULT, "gtk_notebook_get_tab_label"));
    static auto child_visible =
        reinterpret_cast<Flag>(dlsym(RTLD_DEFAULT, "gtk_widget_get_child_visible"));
    static auto mapped = reinterpret_cast<Flag>(dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    if (!tab_label || !child_visible || !mapped) return std::nullopt;
    std::vector<bool> shown;
    for (std::size_t i = 0; i < notebook->GetPageCount(); ++i) {
        void* label = tab_label(notebook->GetHandle(), notebook->GetPage(i)->GetHandle());
        shown.push_back(label && child_visible(label) && mapped(label));
    }
    return shown;
#else
    (void)notebook;
    return std::nullopt;
#endif
}

}  // namespace tarnwick::test
