/*
 * Asks the full-server question in a modal box and maps the pressed button to the caller's choice.
 */
#include "modules/full_server_dialog.h"

#include <wx/msgdlg.h>

namespace tarnwick::ui {

FullServerChoice ask_full_server_dialog(wxWindow* parent, const ServerRecord& server) {
    wxMessageDialog dialog(parent, wxString::FromUTF8(full_server_question(server)), "Server Full",
                           wxYES_NO | wxCANCEL | wxICON_QUESTION);
    dialog.SetYesNoCancelLabels("Wait for a free slot", "Join Anyway", "Cancel");
    switch (dialog.ShowModal()) {
        case wxID_YES:
            return FullServerChoice::wait;
        case wxID_NO:
            return FullServerChoice::join_anyway;
        // Closing the box with Esc gives wxID_CANCEL and lands here, so dismissing the question
        // never joins.
        default:
            return FullServerChoice::cancel;
    }
}

}  // namespace tarnwick::ui
