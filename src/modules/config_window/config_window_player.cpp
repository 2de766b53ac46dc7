// The Player tab: profile choice, the in-game player name written into the game's profile file,
// the offer to start the game when there is no profile, and the lobby login test.
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "modules/config_window/config_window.h"
#include "platform/utf8_path.h"
#include "services/core/text_trim.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;
namespace cw = config_window;

namespace {

// Information leaves the switch and shares the final return, which also covers a value outside the
// enumerators. With no default, a compiler can warn when a new enumerator is left out.
long box_style(cw::BoxIcon icon) {
    switch (icon) {
        case cw::BoxIcon::error:
            return wxOK | wxICON_ERROR;
        case cw::BoxIcon::warning:
            return wxOK | wxICON_WARNING;
        case cw::BoxIcon::information:
            break;
    }
    return wxOK | wxICON_INFORMATION;
}

}  // namespace

// Called from the constructor once the store and the icons exist. The widgets are all created
// first, then filled, then bound, and the button states are worked out last.
wxWindow* ConfigWindow::build_player_tab(wxNotebook* book) {
    auto* page = new wxPanel(book);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    const std::vector<std::string> profiles = config_manager_->get_available_profiles();
    // With one profile or none there is nothing to choose, and profile_choice stays null; code
    // that uses it has to test for that.
    if (profiles.size() > 1) {
        auto* profile = new wxStaticBoxSizer(wxHORIZONTAL, page, "Profile");
        // The group's controls are the box's siblings, made after it, not its children: Windows
        // draws no frame around a box whose own children include buttons or check boxes.
        wxWindow* box = page;
        profile->Add(new wxStaticText(box, wxID_ANY, "File:"), 0, wxALIGN_CENTER_VERTICAL | wxALL,
                     FromDIP(5));
        wxArrayString names;
        for (const auto& name : profiles) names.Add(from_utf8(name));
        profile_choice = new wxChoice(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, names);
        const std::string stored =
            config_manager_->get("Player", "selected_profile", "").value_or("");
        const auto found = std::find(profiles.begin(), profiles.end(), stored);
        // The position in profiles is also the position in the control: a stored name found third
        // gives 2. A name no longer in the list, or none stored, shows the first entry.
        profile_choice->SetSelection(
            found == profiles.end() ? 0 : static_cast<int>(found - profiles.begin()));
        profile->Add(profile_choice, 1, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(5));
        sizer->Add(profile, 0, wxEXPAND | wxALL, FromDIP(10));
    }

    auto* manual = new wxStaticBoxSizer(wxVERTICAL, page, "Manual Entry");
    wxWindow* manual_box = page;
    auto* grid = new wxFlexGridSizer(3, FromDIP(8), FromDIP(8));
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(manual_box, wxID_ANY, "Player Name:"), 0, wxALIGN_CENTER_VERTICAL);
    player_name_field = new wxTextCtrl(manual_box, wxID_ANY);
    grid->Add(player_name_field, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    save_name_button = new wxButton(manual_box, wxID_ANY, "Save");
    if (icon("save").IsOk()) save_name_button->SetBitmap(icon("save"));
    grid->Add(save_name_button, 0, wxALIGN_CENTER_VERTICAL);
    manual->Add(grid, 0, wxEXPAND | wxALL, FromDIP(5));
    // Borders of neighbours add up. Below the profile box, which already has 10 at its bottom, the
    // top border is left out so the gap stays 10 and not 20.
    sizer->Add(manual, 0, wxEXPAND | (profiles.size() > 1 ? wxLEFT | wxRIGHT | wxBOTTOM : wxALL),
               FromDIP(10));

    auto* verification = new wxStaticBoxSizer(wxHORIZONTAL, page, "Verification");
    wxWindow* verification_box = page;
    verify_button = new wxButton(verification_box, wxID_ANY, "Verify Credentials");
    if (icon("verify").IsOk()) verify_button->SetBitmap(icon("verify"));
    verify_status = new wxStaticText(verification_box, wxID_ANY, wxEmptyString);
    verification->Add(verify_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(5));
    verification->Add(verify_status, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, FromDIP(10));
    sizer->Add(verification, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    page->SetSizer(sizer);

    if (auto name = config_manager_->get_ingame_player_name()) {
        player_name_field->ChangeValue(from_utf8(*name));
    } else {
        // Sets profile_missing, which check_unsaved_changes at the end of this method passes on.
        show_profile_missing();
        // Asked once the dialog's own event loop runs, over the dialog.
        window_dispatcher(lifetime_)([this] { _show_no_profile_dialog(); });
    }

    // Only the player's own typing gets here: this tab fills the field with ChangeValue, which
    // sends no wxEVT_TEXT. SetValue would send one and wipe the status text.
    player_name_field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // The last verification or save was about the name as it was.
        set_verify_status("");
        check_unsaved_changes();
    });
    save_name_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_update_player_name(); });
    verify_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_verify_player_cdkey(); });
    if (profile_choice)
        profile_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_profile_changed(); });
    // Needs both buttons, the field's text and profile_missing in place, so it comes after all of
    // them.
    check_unsaved_changes();
    return page;
}

// The field now holds a notice instead of a name, and profile_missing is what tells the two apart.
// on_profile_changed lifts this state once a profile gives a name.
void ConfigWindow::show_profile_missing() {
    profile_missing = true;
    player_name_field->ChangeValue(from_utf8(cw::NO_PROFILE_TEXT));
    player_name_field->Enable(false);
    save_name_button->Enable(false);
}

// Reads the stored name afresh on each call and lets name_buttons decide from it, the field's text
// and profile_missing. Call it after any change to one of the three, or the buttons show an old
// state.
void ConfigWindow::check_unsaved_changes() {
    const cw::NameButtons state =
        cw::name_buttons(config_manager_->get_ingame_player_name(),
                         player_name_field->GetValue().utf8_string(), profile_missing);
    verify_button->Enable(state.verify_enabled);
    verify_button->SetToolTip(from_utf8(state.verify_tooltip));
    save_name_button->Enable(state.save_enabled);
}

// Switches at once, without waiting for the dialog's Save. The field is refilled from the new
// profile, so a name typed but not saved is dropped.
void ConfigWindow::on_profile_changed() {
    if (!profile_choice) return;
    set_verify_status("");
    // get_ingame_player_name takes no profile argument, so the choice has to be stored before the
    // name is read.
    config_manager_->set_selected_profile(profile_choice->GetStringSelection().utf8_string());
    if (auto name = config_manager_->get_ingame_player_name()) {
        // Cleared before check_unsaved_changes runs, which would otherwise still treat the field
        // as holding the notice.
        profile_missing = false;
        player_name_field->Enable(true);
        player_name_field->ChangeValue(from_utf8(*name));
    } else {
        show_profile_missing();
    }
    check_unsaved_changes();
}

// Stores the name without outer spaces: " Ann " is written as "Ann". A field of nothing but spaces
// trims to empty and is refused before the profile is touched.
void ConfigWindow::on_update_player_name() {
    const std::string name(trim_unicode_space(player_name_field->GetValue().utf8_string()));
    if (name.empty()) {
        show_message("Player Name cannot be empty.", "Error", wxOK | wxICON_ERROR);
        return;
    }
    const OpResult result = config_manager_->set_ingame_player_name(name);
    if (result.success) {
        set_verify_status("Player Name saved successfully!");
        show_message("Player Name saved: " + name, "Success", wxOK | wxICON_INFORMATION);
        // The stored name has just changed, so the buttons are worked out again. After a failure
        // they are left as they are and the player can try once more.
        check_unsaved_changes();
    } else {
        set_verify_status("Error saving Player Name.");
        show_message("Failed to save Name: " + result.message, "Error", wxOK | wxICON_ERROR);
    }
}

// Runs from the dispatcher after the tab was built without a name. Declining only shows a hint;
// accepting starts the game if its executable is there.
void ConfigWindow::_show_no_profile_dialog() {
    if (!ask_launch_game()) {
        show_message(
            "You will need to run the game and set your player name before joining servers.",
            "Information", wxOK | wxICON_INFORMATION);
        return;
    }
    // This is the stored path; text typed in the Game tab but not yet saved does not count.
    const std::string game_path = settings::game_path(*config_manager_);
    std::error_code ec;
    // The error_code form makes a path that cannot be examined give false instead of throwing, so
    // it ends in the same message as a missing file.
    if (game_path.empty() || !fs::is_regular_file(platform::path_from_utf8(game_path), ec)) {
        show_message("Game executable not found. Please set the correct path in the Game tab.",
                     "Game Not Found", wxOK | wxICON_ERROR);
        return;
    }
    std::string error;
    if (!start_game(game_path, error))
        show_message("Failed to launch game: " + error, "Error", wxOK | wxICON_ERROR);
}

// A new text changes the label's size, so the parent is laid out again to make room for it.
void ConfigWindow::set_verify_status(const std::string& text) {
    verify_status->SetLabel(from_utf8(text));
    verify_status->GetParent()->Layout();
}

// Tests the name and key from the store, not the text in the name field, against the lobby
// address. Cases the precheck can settle end here; the rest go to a worker, whose outcome comes
// back on the interface thread.
void ConfigWindow::on_verify_player_cdkey() {
    if (verifying_) return;
    // The field's current text, saved or not.
    const std::string lobby_url = url_fields[cw::LOBBY_URL_FIELD]->GetValue().utf8_string();
    const std::optional<std::string> name = config_manager_->get_ingame_player_name();
    const std::optional<std::string> key = config_manager_->get_cd_key();
    // name and key are dereferenced for the worker below, so the precheck has to return an outcome
    // whenever either is absent.
    if (auto early = cw::login_test_precheck(name, key, lobby_url)) {
        apply_login_outcome(*early);
        return;
    }

    set_verify_status(std::string(cw::VERIFYING_TEXT));
    set_verifying(true);
    Dispatcher dispatch = window_dispatcher(lifetime_);
    // Called on the worker, so it only passes the text on; the inner lambda touches the dialog,
    // and that runs through the dispatcher.
    auto report = [dispatch, this](std::string text) {
        dispatch([this, text = std::move(text)] { set_verify_status(text); });
    };
    // The worker gets its own copies of the values, so it reads neither the store nor any control
    // while it runs.
    run_async([url = lobby_url, name = *name, key = *key, options = options_.login_test,
               report = std::move(report)] {
        return cw::run_login_test(url, name, key, options, report);
    })
        .then_on_window(
            lifetime_,
            [this](cw::LoginTestOutcome outcome) {
                // Comes first because applying the outcome may open a message box: controls,
                // cursor and focus are restored before it appears.
                set_verifying(false);
                apply_login_outcome(outcome);
            },
            [this](const std::string& error) {
                // The failure path must release the controls too, or the notebook and Save would
                // stay disabled.
                set_verifying(false);
                set_verify_status("Verification failed.");
                show_message("Request failed: " + error, "Error", wxOK | wxICON_ERROR);
            });
}

// Each part of an outcome is optional. The credentials status goes out last, so with a modal box
// the opening window hears of it after the player has closed the box.
void ConfigWindow::apply_login_outcome(const cw::LoginTestOutcome& outcome) {
    if (outcome.status_text) set_verify_status(*outcome.status_text);
    if (outcome.box)
        show_message(outcome.box->message, outcome.box->caption, box_style(outcome.box->icon));
    // The callback may be empty, and calling an empty std::function throws.
    if (outcome.credentials && options_.update_credentials)
        options_.update_credentials(*outcome.credentials);
}

// Turns the test state on or off; a repeated call does nothing. Without that check a second "on"
// would record the already disabled controls as their earlier state, and they would never be
// enabled again.
void ConfigWindow::set_verifying(bool on) {
    if (on == verifying_) return;
    verifying_ = on;
    if (on) {
        // Everything but Close: the player may still walk away from a slow lobby.
        disabled_for_test_.clear();
        // Has to be read before the loop, since disabling the notebook moves the focus off its
        // fields.
        focus_before_test_ = FindFocus();
        for (wxWindow* window :
             {static_cast<wxWindow*>(notebook), static_cast<wxWindow*>(save_button)}) {
            // IsThisEnabled gives the window's own flag, regardless of its parents. The notebook's
            // pages need no entries, as disabling it blocks them too.
            disabled_for_test_.emplace_back(window, window->IsThisEnabled());
            window->Enable(false);
        }
        SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
    } else {
        // Restores the recorded state instead of plain true, so a control that was disabled before
        // stays so. It comes before the focus check, because IsEnabled is false while a parent is
        // disabled.
        for (auto& [window, was_enabled] : disabled_for_test_) window->Enable(was_enabled);
        disabled_for_test_.clear();
        SetCursor(wxNullCursor);
        // Disabling took the focus away; it goes back where the player left it.
        if (focus_before_test_ && focus_before_test_->IsEnabled()) focus_before_test_->SetFocus();
        focus_before_test_ = nullptr;
    }
}

}  // namespace tarnwick::ui
