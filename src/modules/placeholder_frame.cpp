/*
 * Shows a notice and a settings button, and turns a changed setting into a restart. The button
 * runs on_settings, which holds the dialog open and then decides; reload_config marks the restart
 * and closes the frame. The base class destructor passes should_restart on to the interface loop.
 */
#include "modules/placeholder_frame.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "modules/config_window/config_window.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

PlaceholderFrame::PlaceholderFrame()
    : wxFrame(nullptr, wxID_ANY, "Tarnwick", wxDefaultPosition, wxSize(800, 600)) {
    auto* panel = new wxPanel(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Equal stretch above and below keeps the text and button in the vertical middle.
    sizer->AddStretchSpacer();
    sizer->Add(new wxStaticText(panel, wxID_ANY,
                                "The classic window is not part of this build yet.\n"
                                "Choose \"FEAR Combat Style\" in the settings to return."),
               0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    auto* settings = new wxButton(panel, wxID_ANY, "Settings");
    sizer->Add(settings, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    sizer->AddStretchSpacer();
    panel->SetSizer(sizer);
    settings->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_settings(); });
}

void PlaceholderFrame::on_settings() {
    ConfigManager config;
    const std::string before = config.get("General", "ui_style", "FEAR").value_or("FEAR");
    {
        ConfigWindowOptions options;
        options.reload_config = [this] { reload_config(); };
        // While this is set, reload_config only records the request, since the dialog is a child
        // of the frame that would be closed.
        settings_open_ = true;
        ConfigWindow dialog(this, std::move(options));
        dialog.ShowModal();
        settings_open_ = false;
    }
    // Read again so that the comparison with before sees what the dialog saved.
    config.reload();
    if (should_restart || config.get("General", "ui_style", "FEAR").value_or("FEAR") != before)
        reload_config();
}

void PlaceholderFrame::reload_config() {
    // Must be set before the close, because the destructor reads it.
    should_restart = true;
    // A dialog asking for this is still in its modal loop; on_settings closes after it ended.
    if (!settings_open_) Close(true);
}

}  // namespace tarnwick::ui
