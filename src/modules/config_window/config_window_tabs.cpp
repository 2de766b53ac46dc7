// The settings tabs: General, Friends, Notifications and Advanced, each filled from the dialog's
// store and written by Save.
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "modules/config_window/config_window.h"

#include <algorithm>
#include <vector>
#include "services/friends/friend_names.h"
#include "services/friends/game_on.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace cw = config_window;

namespace {

// Between a web address's label and its field.
constexpr int URL_LABEL_GAP = 8;

// The boxes of a page whose items name their box: items in a row with the same name share one.
class BoxGroups {
  public:
    BoxGroups(wxWindow* page, wxSizer* sizer) : page_(page), sizer_(sizer) {}
    wxStaticBoxSizer* box_for(std::string_view title) {
        if (!box_ || title != title_) {
            const bool first = !box_;
            box_ = new wxStaticBoxSizer(wxVERTICAL, page_,
                                        wxString::FromUTF8(title.data(), title.size()));
            title_ = title;
            sizer_->Add(box_, 0, wxEXPAND | (first ? wxALL : wxLEFT | wxRIGHT | wxBOTTOM),
                        page_->FromDIP(10));
        }
        return box_;
    }

  private:
    wxWindow* page_;
    wxSizer* sizer_;
    wxStaticBoxSizer* box_ = nullptr;
    std::string_view title_;
};

}  // namespace

wxWindow* ConfigWindow::build_general_tab(wxNotebook* book) {
    auto* page = new wxPanel(book);
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* style = new wxStaticBoxSizer(wxVERTICAL, page, "Interface Style");
    // The group's controls are the box's siblings, made after it, not its children: Windows
    // draws no frame around a box whose own children include buttons or check boxes.
    wxWindow* style_box = page;
    style->Add(new wxStaticText(style_box, wxID_ANY, "Select the server window style:"), 0, wxALL,
               FromDIP(5));
    fear_style_radio = new wxRadioButton(style_box, wxID_ANY, "FEAR Combat Style",
                                         wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    native_style_radio = new wxRadioButton(style_box, wxID_ANY, "Native Windows");
    style->Add(fear_style_radio, 0, wxALL, FromDIP(5));
    style->Add(native_style_radio, 0, wxALL, FromDIP(5));
    const bool native = cw::is_native_style(settings::ui_style(*config_manager_));
    (native ? native_style_radio : fear_style_radio)->SetValue(true);
    sizer->Add(style, 0, wxEXPAND | wxALL, FromDIP(10));

    auto* behavior = new wxStaticBoxSizer(wxVERTICAL, page, "Behavior");
    wxWindow* behavior_box = page;
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(behavior_box, wxID_ANY, "Update servers every:"), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(5));
    const std::string frequency = settings::update_frequency(*config_manager_);
    wxArrayString choices;
    for (const auto& choice : cw::update_frequency_choices(frequency))
        choices.Add(from_utf8(choice));
    update_frequency_choice =
        new wxChoice(behavior_box, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices);
    update_frequency_choice->SetStringSelection(from_utf8(frequency));
    row->Add(update_frequency_choice, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(5));
    row->Add(new wxStaticText(behavior_box, wxID_ANY, "minutes (0 = Disabled)"), 0,
             wxALIGN_CENTER_VERTICAL);
    behavior->Add(row, 0, wxALL, FromDIP(5));
    minimize_to_tray_check =
        new wxCheckBox(behavior_box, wxID_ANY, "Minimize to system tray on close");
    minimize_to_tray_check->SetValue(settings::minimize_to_tray(*config_manager_));
    behavior->Add(minimize_to_tray_check, 0, wxALL, FromDIP(5));
    sizer->Add(behavior, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));

    page->SetSizer(sizer);
    return page;
}

wxWindow* ConfigWindow::build_friends_tab(wxNotebook* book) {
    auto* page = new wxPanel(book);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* manage = new wxStaticBoxSizer(wxVERTICAL, page, "Manage Friends List");
    wxWindow* box = page;

    friends_list =
        new wxListBox(box, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    for (const auto& name :
         split_friend_names(config_manager_->get("Friends", "friend_names", "").value_or("")))
        friends_list->Append(from_utf8(name));
    manage->Add(friends_list, 1, wxEXPAND | wxALL, FromDIP(5));

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    friend_field = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxTE_PROCESS_ENTER);
    add_friend_button = new wxButton(box, wxID_ANY, "Add");
    if (icon("add").IsOk()) add_friend_button->SetBitmap(icon("add"));
    remove_friend_button = new wxButton(box, wxID_ANY, "Remove");
    if (icon("delete").IsOk()) remove_friend_button->SetBitmap(icon("delete"));
    row->Add(friend_field, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(5));
    row->Add(add_friend_button, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(5));
    row->Add(remove_friend_button, 0, wxALIGN_CENTER_VERTICAL);
    manage->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(5));
    sizer->Add(manage, 1, wxEXPAND | wxALL, FromDIP(10));
    page->SetSizer(sizer);

    add_friend_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { add_friend(); });
    friend_field->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { add_friend(); });
    remove_friend_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { remove_friend(); });
    return page;
}

// The list box is the working copy. Names are collected from it and not from the store, so friends
// added since the dialog opened count in the check as well.
void ConfigWindow::add_friend() {
    std::vector<std::string> names;
    for (unsigned i = 0; i < friends_list->GetCount(); ++i)
        names.push_back(friends_list->GetString(i).utf8_string());
    const std::string typed = friend_field->GetValue().utf8_string();
    // Gets both the typed text and the current names, and returns the name to add or nothing.
    auto name = cw::friend_to_add(typed, names);
    if (!name) {
        // The text stays in the field for the player to correct.
        if (auto why = cw::friend_refusal(typed)) show_message(*why, "Info", wxOK | wxICON_WARNING);
        return;
    }
    // Adds the name as friend_to_add returned it, which need not be the typed text character for
    // character.
    friends_list->Append(from_utf8(*name));
    // Cleared only after a successful add, ready for the next name.
    friend_field->Clear();
}

void ConfigWindow::remove_friend() {
    const int selected = friends_list->GetSelection();
    // With no selection the index is -1, which would turn into a huge number in the cast, so it is
    // tested first.
    if (selected != wxNOT_FOUND) friends_list->Delete(static_cast<unsigned>(selected));
}

wxWindow* ConfigWindow::build_notifications_tab(wxNotebook* book) {
    auto* page = new wxPanel(book);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    BoxGroups boxes(page, sizer);
    for (std::size_t i = 0; i < cw::NOTIFICATION_SWITCHES.size(); ++i) {
        const auto& item = cw::NOTIFICATION_SWITCHES[i];
        wxStaticBoxSizer* box = boxes.box_for(item.box);
        auto* check = new wxCheckBox(page, wxID_ANY, from_utf8(item.label));
        check->SetValue(
            config_manager_->get_boolean(cw::NOTIFICATIONS_SECTION, item.key, item.default_value));
        box->Add(check, 0, wxALL, FromDIP(5));
        notification_checks[i] = check;
    }
    const auto game_on = activity::read_game_on_settings(*config_manager_);
    auto* game_on_box = new wxStaticBoxSizer(wxVERTICAL, page, from_utf8(cw::GAME_ON_BOX));
    sizer->Add(game_on_box, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(page, wxID_ANY, from_utf8(cw::GAME_ON_LABEL)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(5));
    game_on_players_spin =
        new wxSpinCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(110), -1),
                       wxSP_ARROW_KEYS, 0, activity::GAME_ON_MAX_PLAYERS, game_on.min_players);
    row->Add(game_on_players_spin, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(5));
    row->Add(new wxStaticText(page, wxID_ANY, from_utf8(cw::GAME_ON_UNIT)), 0,
             wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(5));
    game_on_servers_choice = new wxChoice(page, wxID_ANY);
    game_on_servers_choice->Append(from_utf8(cw::GAME_ON_FAVORITES_LABEL));
    game_on_servers_choice->Append(from_utf8(cw::GAME_ON_ANY_LABEL));
    game_on_servers_choice->SetSelection(game_on.any_server ? 1 : 0);
    row->Add(game_on_servers_choice, 0, wxALIGN_CENTER_VERTICAL);
    game_on_box->Add(row, 0, wxALL, FromDIP(5));
    page->SetSizer(sizer);
    return page;
}

wxWindow* ConfigWindow::build_advanced_tab(wxNotebook* book) {
    auto* page = new wxPanel(book);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    BoxGroups boxes(page, sizer);
    std::vector<wxStaticText*> labels;
    for (std::size_t i = 0; i < cw::URL_FIELDS.size(); ++i) {
        const auto& item = cw::URL_FIELDS[i];
        wxStaticBoxSizer* box = boxes.box_for(item.box);
        wxWindow* parent = page;
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        labels.push_back(new wxStaticText(parent, wxID_ANY, from_utf8(item.label)));
        row->Add(labels.back(), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(URL_LABEL_GAP));
        auto* field = new wxTextCtrl(
            parent, wxID_ANY,
            from_utf8(config_manager_->get(cw::ADVANCED_SECTION, item.key, "").value_or("")));
        row->Add(field, 1, wxALIGN_CENTER_VERTICAL);
        box->Add(row, 0, wxEXPAND | wxALL, FromDIP(5));
        url_fields[i] = field;
    }
    // The labels share one column, as wide as the widest of them needs.
    int label_width = FromDIP(cw::URL_LABEL_WIDTH);
    for (wxStaticText* label : labels) label_width = std::max(label_width, label->GetBestSize().x);
    for (wxStaticText* label : labels) label->SetMinSize(wxSize(label_width, -1));
    page->SetSizer(sizer);
    return page;
}

}  // namespace tarnwick::ui
