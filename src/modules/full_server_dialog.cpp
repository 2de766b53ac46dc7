#include "modules/full_server_dialog.h"

#include <wx/msgdlg.h>

// After the base class it needs.
#include <wx/generic/msgdlgg.h>

namespace tarnwick::ui {

FullServerChoice ask_full_server_dialog(wxWindow* parent, const ServerRecord& server) {
    // The toolkit's own dialog: Windows' message box sizes renamed buttons to their bare text,
    // which cuts "Wait for a free slot".
    wxGenericMessageDialog dialog(parent, wxString::FromUTF8(full_server_question(server)),
                                  "Server Full", wxYES_NO | wxCANCEL | wxICON_QUESTION | wxCENTRE);
    dialog.SetYesNoCancelLabels("Wait for a free slot", "Join Anyway", "Cancel");
    switch (dialog.ShowModal()) {
        case wxID_YES:
            return FullServerChoice::wait;
        case wxID_NO:
            return FullServerChoice::join_anyway;
        default:
            return FullServerChoice::cancel;
    }
}

}  // namespace tarnwick::ui
