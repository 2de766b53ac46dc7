#include "modules/join_link_clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "services/core/join_link.h"

namespace tarnwick::ui {

std::string copy_join_link(const ServerRecord& server) {
    // Only the address: a link is meant to be passed around, and never carries a password.
    const std::string link = make_join_link(server_ip(server), server_port(server).value_or(0));
    if (link.empty()) return "This server's address cannot be put in a join link.";
    wxClipboard* clipboard = wxTheClipboard;
    if (!clipboard->Open()) return "Could not open the clipboard.";
    const bool copied = clipboard->SetData(new wxTextDataObject(wxString::FromUTF8(link)));
    // Kept after the program ends where the system allows it.
    if (copied) clipboard->Flush();
    clipboard->Close();
    return copied ? "Join link copied: " + link : "Could not put the join link on the clipboard.";
}

}  // namespace tarnwick::ui
