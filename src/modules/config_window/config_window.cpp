/*
 * Builds the dialog's frame around the six tabs, writes the fields back on Save and ends the
 * dialog. The constructor makes the store, then the add-on checker that uses it, then the icons,
 * because the tab builders read both the store and the icons. save_settings gathers the widgets'
 * values into one DialogValues, has settings_to_save turn that into section, key and value writes,
 * and ends the dialog only when they have all succeeded. Save, Close and the title bar's close box
 * all finish in end_dialog.
 */
#include "modules/config_window/config_window.h"

#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include <filesystem>
#include <system_error>

#include "modules/diagnostics/diagnostic_window.h"
#include "modules/resource_bitmaps.h"
#include "platform/utf8_path.h"
#include "services/core/log.h"
#include "services/discovery/geolocator.h"
#include "services/game/game_installation.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;
namespace cw = config_window;

// The base class is sized through the static FromDIP with the parent, since this window does not
// exist yet when its size is worked out.
ConfigWindow::ConfigWindow(wxWindow* parent, ConfigWindowOptions options)
    : wxDialog(parent, wxID_ANY, from_utf8(cw::DIALOG_TITLE), wxDefaultPosition,
               wxWindow::FromDIP(wxSize(cw::DIALOG_WIDTH, cw::DIALOG_HEIGHT), parent),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      options_(std::move(options)),
      config_manager_(std::make_unique<ConfigManager>()) {
    // The checker is built over *config_manager_, so the store must exist first. It is also
    // declared before the checker, and so destroyed after it.
    if (options_.dependency_paths)
        dependency_checker_ = std::make_unique<DependencyChecker>(
            *config_manager_, *options_.dependency_paths, options_.dependency_options);
    else
        dependency_checker_ = std::make_unique<DependencyChecker>(
            *config_manager_, default_dependency_paths(), options_.dependency_options);
    install_default_dialogs();
    // Must come before any page is built: the builders and the tab pictures below take their
    // bitmaps through icon().
    load_icons();

    // On Windows a strip that does not fit wraps into rows instead of scrolling.
    notebook = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNB_MULTILINE);
    // Buttons scale their pictures with the display themselves; an image list takes them at
    // the size it is made for.
    const int icon_size = FromDIP(cw::ICON_SIZE);
    auto* images = new wxImageList(icon_size, icon_size, true);
    for (const auto& tab : cw::TABS) {
        const wxBitmap& bitmap = icon(std::string(tab.icon));
        if (bitmap.IsOk()) {
            // Only the width is compared. At 150 % a 16-pixel size becomes 24, so a bitmap 16 wide
            // is scaled up to 24 by 24 first.
            images->Add(bitmap.GetWidth() == icon_size
                            ? bitmap
                            : wxBitmap(bitmap.ConvertToImage().Rescale(icon_size, icon_size,
                                                                       wxIMAGE_QUALITY_HIGH)));
        } else {
            // Keeps the indexes in step with the tabs.
            wxImage blank(icon_size, icon_size);
            // A new wxImage is black and has no alpha channel; without these zeros the tab would
            // show a black square.
            blank.InitAlpha();
            for (int x = 0; x < icon_size; ++x)
                for (int y = 0; y < icon_size; ++y) blank.SetAlpha(x, y, 0);
            images->Add(wxBitmap(blank));
        }
    }
    // Assign, unlike SetImageList, hands the list to the notebook, which deletes it.
    notebook->AssignImageList(images);

    // Built in tab order, the Player tab first, and only then added.
    std::vector<wxWindow*> pages = {
        build_player_tab(notebook),        build_general_tab(notebook),
        build_game_tab(notebook),          build_friends_tab(notebook),
        build_notifications_tab(notebook), build_advanced_tab(notebook)};
    // Page, title and picture are matched by position alone: a new tab needs the same place in
    // pages and in cw::TABS. Only page 0 is added as selected.
    for (std::size_t i = 0; i < pages.size(); ++i)
        notebook->AddPage(pages[i], from_utf8(cw::TABS[i].title), i == 0, static_cast<int>(i));

    save_button = new wxButton(this, wxID_SAVE);
    if (icon("save").IsOk()) save_button->SetBitmap(icon("save"));
    close_button = new wxButton(this, wxID_CANCEL, "Close");
    if (icon("close").IsOk()) close_button->SetBitmap(icon("close"));
    auto* buttons = new wxStdDialogButtonSizer();
    buttons->AddButton(save_button);
    buttons->AddButton(close_button);
    buttons->Realize();

    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(notebook, 1, wxEXPAND | wxALL, FromDIP(10));
    main->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    SetSizer(main);
    // Sizes in pixels at 100 %, scaled to the display's.
    std::vector<int> label_widths;
    // dialog_width works in 100 % pixels, so the measured text is converted first: a label 90
    // pixels wide at 150 % counts as 60.
    for (const auto& tab : cw::TABS)
        label_widths.push_back(ToDIP(notebook->GetTextExtent(from_utf8(tab.title)).x));
    SetSize(FromDIP(wxSize(cw::dialog_width(label_widths), cw::DIALOG_HEIGHT)));
    // Taller when a tab's content needs it (larger fonts, the notification boxes): nothing is
    // cut off at the bottom.
    if (const int needed = GetBestSize().y; needed > GetSize().y) SetSize(-1, needed);
    Layout();
    CentreOnScreen();

    save_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save_settings(); });
    close_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_cancel(); });
    Bind(wxEVT_CLOSE_WINDOW, &ConfigWindow::on_close_window, this);

    // The Game tab's two status texts were created empty; these checks fill them and set their
    // buttons.
    update_hid_fix_ui();
    update_dx9_ui();
}

// Ended in the body, while the members and child controls that queued callbacks would use still
// exist.
ConfigWindow::~ConfigWindow() {
    // A lobby login test still running reports to nobody.
    lifetime_.end();
}

// Fills the replaceable function members with real dialogs that have this window as parent. A
// caller can swap them once the constructor has returned.
void ConfigWindow::install_default_dialogs() {
    show_message = [this](const std::string& message, const std::string& caption, long style) {
        wxMessageBox(from_utf8(message), from_utf8(caption), style | wxCENTRE, this);
    };
    ask_yes_no = [this](const std::string& message, const std::string& caption) {
        return wxMessageBox(from_utf8(message), from_utf8(caption),
                            wxYES_NO | wxICON_QUESTION | wxCENTRE, this) == wxYES;
    };
    ask_launch_game = [this] {
        wxMessageDialog dialog(this, from_utf8(cw::NO_PROFILE_MESSAGE),
                               from_utf8(cw::NO_PROFILE_CAPTION), wxYES_NO | wxICON_WARNING);
        // ShowModal answers with wxID_YES, whereas wxMessageBox above answers with wxYES; the two
        // constants are not interchangeable.
        dialog.SetYesNoLabels(from_utf8(cw::LAUNCH_GAME_LABEL), from_utf8(cw::CANCEL_LABEL));
        return dialog.ShowModal() == wxID_YES;
    };
    choose_game_path = [this]() -> std::optional<std::string> {
        wxFileDialog dialog(this, "Select FEARMP.exe", wxEmptyString, wxEmptyString,
                            "FEARMP.exe|FEARMP.exe", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        return dialog.GetPath().utf8_string();
    };
    choose_dx9_method = [this](const cw::Dx9Question& question) -> std::optional<cw::Dx9Method> {
        wxArrayString choices;
        for (const auto& choice : question.choices) choices.Add(from_utf8(choice.label));
        wxSingleChoiceDialog dialog(this, from_utf8(question.message),
                                    from_utf8(cw::DX9_CHOICE_CAPTION), choices);
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        // The list was filled in the order of question.choices, so the selected index picks the
        // method directly: the second entry gives 1 and choices[1].method. wxNOT_FOUND is -1 and
        // counts as a cancel.
        const int selected = dialog.GetSelection();
        if (selected < 0 || selected >= static_cast<int>(question.choices.size()))
            return std::nullopt;
        return question.choices[static_cast<std::size_t>(selected)].method;
    };
    // Qualified because the member start_game would otherwise hide the free function. A null
    // result means the game did not start, and error then goes back to the caller.
    start_game = [](const std::string& game_path, std::string& error) {
        return tarnwick::start_game(game_path, error) != nullptr;
    };
    show_diagnostics = [this] {
        DiagnosticWindow dialog(this);
        dialog.ShowModal();
    };
}

// Fills one entry for each file in the table, whether or not its bitmap loaded, so users of an
// icon test IsOk.
void ConfigWindow::load_icons() {
    for (const auto& file : cw::ICON_FILES)
        icons[std::string(file.key)] = load_resource_bitmap(
            std::string(cw::ICON_FOLDER) + "/" + std::string(file.file), cw::ICON_SIZE);
}

// Uses find, not operator[], so an unknown key adds no entry and gives wxNullBitmap. The reference
// points into icons and holds while that entry stays.
const wxBitmap& ConfigWindow::icon(const std::string& key) const {
    auto it = icons.find(key);
    return it == icons.end() ? wxNullBitmap : it->second;
}

// Reads every field before the first write. The player name is not among them; the Player tab
// writes it with its own button.
void ConfigWindow::save_settings() {
    cw::DialogValues values;
    values.native_style = native_style_radio->GetValue();
    values.update_frequency = update_frequency_choice->GetStringSelection().utf8_string();
    values.minimize_to_tray = minimize_to_tray_check->GetValue();
    for (unsigned i = 0; i < friends_list->GetCount(); ++i)
        values.friends.push_back(friends_list->GetString(i).utf8_string());
    for (std::size_t i = 0; i < notification_checks.size(); ++i)
        values.notifications[i] = notification_checks[i]->GetValue();
    values.game_on_players = game_on_players_spin->GetValue();
    // Entry 1 stands for any server; entry 0, and no selection at all, give false.
    values.game_on_any_server = game_on_servers_choice->GetSelection() == 1;
    for (std::size_t i = 0; i < url_fields.size(); ++i)
        values.urls[i] = url_fields[i]->GetValue().utf8_string();

    bool written = true;
    // set stands left of && so that it runs even after an earlier failure. If the second of three
    // writes fails, the third is still made and written stays false.
    for (const auto& write : cw::settings_to_save(values))
        written = config_manager_->set(write.section, write.key, write.value) && written;
    // A path typed by hand counts like one chosen with Browse.
    if (auto path = cw::executable_path_to_save(game_path_field->GetValue().utf8_string(),
                                                settings::game_path(*config_manager_)))
        written = settings::set_game_path(*config_manager_, *path) && written;

    if (!written) {
        // The edits stay in the dialog so nothing typed is lost.
        show_message("Could not write the settings file " +
                         platform::path_to_utf8(config_manager_->config_filename) +
                         ".\nYour changes were not saved.",
                     "Error", wxOK | wxICON_ERROR);
        return;
    }
    end_dialog(wxID_OK);
}

// Writes nothing and undoes nothing: what the Player tab or the Game tab's buttons have already
// stored stays.
void ConfigWindow::on_cancel() {
    end_dialog(wxID_CANCEL);
}

// The event is not skipped, so wxDialog's own close handling does not run as well.
void ConfigWindow::on_close_window(wxCloseEvent&) {
    on_cancel();
}

// EndModal is valid only inside a modal loop. Otherwise the code is kept for GetReturnCode and the
// window is merely hidden, so its owner still has to destroy it.
void ConfigWindow::end_dialog(int code) {
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

}  // namespace tarnwick::ui
