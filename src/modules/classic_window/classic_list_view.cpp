// The classic window's view of the list: the filter row above it, the last search's servers shown
// greyed at launch until the launch search's answers refresh them, and the Servers menu with the
// recent servers and the wait for a free slot.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>

#include <unordered_set>
#include <utility>

#include "modules/classic_window/multiplayer_window.h"
#include "modules/join_link_clipboard.h"
#include "modules/launch_search.h"
#include "services/browser/list_status.h"
#include "services/core/log.h"
#include "services/core/resource_paths.h"
#include "services/discovery/gamespy2.h"
#include "services/discovery/server_search.h"
#include "services/fear_window/fear_window_logic.h"
#include "services/filter/server_filter.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {

constexpr int RECENT_MENU_FIRST_ID = wxID_HIGHEST + 600;
// How long after the last change the filter is written to the settings.
constexpr int FILTER_SAVE_DELAY_MS = 2000;

// _on_filter_control reads the limit back out of this label, as the number after the first space.
// "Ping 150" gives 150; "Any ping" leaves "ping", which is no number and so means no limit. A
// changed wording must keep to that.
wxString ping_label(int limit) {
    return limit == 0 ? wxString("Any ping") : wxString::Format("Ping %d", limit);
}

// The toolkit's own width leaves the longest item touching the drop-down arrow on Windows at
// 150 % and more: room for the item, the arrow and a margin each side, all scaled.
void fit_to_items(wxChoice* choice) {
    int longest = 0;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        longest = std::max(longest, choice->GetTextExtent(choice->GetString(i)).x);
    const int arrow = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, choice);
    choice->SetMinSize(wxDefaultSize);
    choice->InvalidateBestSize();
    const int width = std::max(choice->GetBestSize().x, longest + arrow + choice->FromDIP(16));
    choice->SetMinSize(wxSize(width, -1));
}

}  // namespace

// ---- The filter row ----

void MultiplayerWindow::create_filter_row(wxSizer* sizer) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    filter_field = new wxSearchCtrl(main_panel, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                    main_panel->FromDIP(wxSize(260, -1)));
    filter_field->SetDescriptiveText("Filter: server, map, type or player");
    filter_field->ShowCancelButton(true);
    filter_field->SetMaxLength(static_cast<unsigned long>(FILTER_TEXT_MAX));
    row->Add(filter_field, 0, wxALIGN_CENTER_VERTICAL);
    hide_empty_box = new wxCheckBox(main_panel, wxID_ANY, "Hide empty");
    hide_full_box = new wxCheckBox(main_panel, wxID_ANY, "Hide full");
    hide_locked_box = new wxCheckBox(main_panel, wxID_ANY, "Hide locked");
    for (wxCheckBox* box : {hide_empty_box, hide_full_box, hide_locked_box})
        row->Add(box, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(12));
    ping_choice = new wxChoice(main_panel, wxID_ANY);
    row->Add(ping_choice, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(12));
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(5));

    filter_field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { on_filter_control(); });
    filter_field->Bind(wxEVT_SEARCH_CANCEL, [this](wxCommandEvent&) {
        filter_field->Clear();
        on_filter_control();
    });
    for (wxCheckBox* box : {hide_empty_box, hide_full_box, hide_locked_box})
        box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { on_filter_control(); });
    ping_choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { on_filter_control(); });
    filter_save_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { save_filter_now(); });
    Bind(wxEVT_CHAR_HOOK, &MultiplayerWindow::on_char_hook, this);
}

void MultiplayerWindow::set_filter(const ServerFilter& wanted) {
    const ServerFilter filter = normalized(wanted);
    // The controls' own events would come back here with half of the change.
    filter_field->ChangeValue(wxString::FromUTF8(filter.text));
    hide_empty_box->SetValue(filter.hide_empty);
    hide_full_box->SetValue(filter.hide_full);
    hide_locked_box->SetValue(filter.hide_password);
    ping_choice->Clear();
    int selected = 0;
    ping_choice->Append(ping_label(0));
    for (int step : FILTER_PING_STEPS) {
        // A limit written by hand between the steps gets its own entry, in order.
        if (filter.max_ping != 0 && filter.max_ping < step && selected == 0) {
            ping_choice->Append(ping_label(filter.max_ping));
            selected = static_cast<int>(ping_choice->GetCount()) - 1;
        }
        ping_choice->Append(ping_label(step));
        if (step == filter.max_ping) selected = static_cast<int>(ping_choice->GetCount()) - 1;
    }
    if (filter.max_ping != 0 && selected == 0) {
        ping_choice->Append(ping_label(filter.max_ping));
        selected = static_cast<int>(ping_choice->GetCount()) - 1;
    }
    ping_choice->SetSelection(selected);
    fit_to_items(ping_choice);
    main_panel->Layout();
    browser_->set_filter(filter);
}

void MultiplayerWindow::on_filter_control() {
    ServerFilter wanted = browser_->filter();
    wanted.text = filter_field->GetValue().utf8_string();
    wanted.hide_empty = hide_empty_box->GetValue();
    wanted.hide_full = hide_full_box->GetValue();
    wanted.hide_password = hide_locked_box->GetValue();
    wanted.max_ping = 0;
    const wxString label = ping_choice->GetStringSelection();
    long limit = 0;
    if (label.AfterFirst(' ').ToLong(&limit)) wanted.max_ping = static_cast<int>(limit);
    if (!browser_->set_filter(wanted)) return;
    filter_save_timer_.StartOnce(FILTER_SAVE_DELAY_MS);
}

void MultiplayerWindow::save_filter_now() {
    filter_save_timer_.Stop();
    browser_->save_filter();
}

void MultiplayerWindow::focus_filter() {
    filter_field->SetFocus();
    filter_field->SelectAll();
}

void MultiplayerWindow::on_char_hook(wxKeyEvent& event) {
    // Taken here, before the focused control sees it: GTK's list starts its own search popup on
    // Ctrl+F, which keeps the key from the menu and the typing from the filter.
    if (event.GetKeyCode() == 'F' && event.GetModifiers() == wxMOD_CONTROL) {
        focus_filter();
        return;
    }
    if (event.GetKeyCode() == WXK_ESCAPE) {
        if (browser_->slot_wait().active()) {
            cancel_slot_wait();
            return;
        }
        // Esc in the filter field empties it.
        if (FindFocus() == filter_field && !filter_field->IsEmpty()) {
            filter_field->Clear();
            on_filter_control();
            return;
        }
    }
    event.Skip();
}

void MultiplayerWindow::reset_model(bool create) {
    const std::vector<ServerRecord>& rows = std::as_const(*browser_).rows();
    if (!server_model) {
        // The model comes with the first list.
        if (!create && rows.empty()) return;
        server_model = wxObjectDataPtr<ServerDataViewModel>(
            new ServerDataViewModel(browser_.get(), &icon_cache, flag_icons()));
        server_list->AssociateModel(server_model.get());
        if (pending_sort_) {
            server_list->GetColumn(pending_sort_->first)->SetSortOrder(pending_sort_->second);
            server_model->Resort();
            pending_sort_.reset();
        }
        return;
    }
    resetting_model_ = true;
    server_model->Reset(static_cast<unsigned int>(rows.size()));
    // The control keeps its sort column and direction; the new rows follow them.
    if (server_list->GetSortingColumn()) server_model->Resort();
    resetting_model_ = false;
}
// ---- The Servers menu ----

void MultiplayerWindow::create_menu_bar() {
    auto* menu = new wxMenu;
    const int find_id = menu->Append(wxID_ANY, "&Find Servers\tF5")->GetId();
    const int filter_id = menu->Append(wxID_ANY, "F&ilter\tCtrl+F")->GetId();
    menu->AppendSeparator();
    recent_menu = new wxMenu;
    menu->AppendSubMenu(recent_menu, "&Recent Servers");
    stop_wait_item = menu->Append(wxID_ANY, "Stop &Waiting for a Slot");
    const int stop_id = stop_wait_item->GetId();
    menu->AppendSeparator();
    const int copy_link_id = menu->Append(wxID_ANY, "Copy &Join Link")->GetId();
    auto* bar = new wxMenuBar;
    bar->Append(menu, "&Servers");
    SetMenuBar(bar);

    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) {
            if (find_button->IsEnabled()) search_servers();
        },
        find_id);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { focus_filter(); }, filter_id);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { cancel_slot_wait(); }, stop_id);
    auto copy_link = [this](wxCommandEvent&) {
        if (const ServerRecord* record = selected_record()) set_status(copy_join_link(*record));
    };
    Bind(wxEVT_MENU, copy_link, copy_link_id);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& event) { event.Enable(selected_record() != nullptr); },
        copy_link_id);
    // The same on the list's own menu, for the row under the pointer.
    server_list->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent& event) {
        if (!server_model || !event.GetItem().IsOk()) return;
        const unsigned int row = server_model->GetRow(event.GetItem());
        if (row >= browser_->rows().size()) return;
        // A copy: the rows may change while the menu is open.
        const ServerRecord record = browser_->rows()[row];
        wxMenu popup;
        const int id = popup.Append(wxID_ANY, "Copy &Join Link")->GetId();
        if (GetPopupMenuSelectionFromUser(popup) == id) set_status(copy_join_link(record));
    });
    // GTK's list opens a search popup of its own on typing, which then holds the keyboard and
    // the pointer: what is typed in the list goes to the filter instead.
    server_list->Bind(wxEVT_CHAR, [this](wxKeyEvent& event) {
        const wxChar typed = event.GetUnicodeKey();
        if (typed <= 0x20 || typed == 0x7F || event.ControlDown() != event.AltDown()) {
            event.Skip();
            return;
        }
        focus_filter();
        filter_field->SetInsertionPointEnd();
        filter_field->WriteText(wxString(typed));
    });
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& event) {
            const auto index = static_cast<std::size_t>(event.GetId() - RECENT_MENU_FIRST_ID);
            // A copy: joining may change the list it came from.
            if (index < recent_.size()) join_recent(RecentServer(recent_[index]));
        },
        RECENT_MENU_FIRST_ID, RECENT_MENU_FIRST_ID + static_cast<int>(RECENT_SERVERS_KEPT) - 1);
    update_recent_menu();
    update_wait_menu();
}

void MultiplayerWindow::update_recent_menu() {
    recent_ = browser_->recent_servers();
    while (recent_menu->GetMenuItemCount() > 0)
        recent_menu->Destroy(recent_menu->FindItemByPosition(0));
    if (recent_.empty()) {
        recent_menu->Append(wxID_ANY, "No recent servers")->Enable(false);
        return;
    }
    for (std::size_t i = 0; i < recent_.size() && i < RECENT_SERVERS_KEPT; ++i)
        recent_menu->Append(RECENT_MENU_FIRST_ID + static_cast<int>(i),
                            wxString::FromUTF8(recent_menu_label(recent_[i])));
}

void MultiplayerWindow::update_wait_menu() {
    if (stop_wait_item) stop_wait_item->Enable(browser_->slot_wait().active());
}

// ---- Waiting for a free slot ----

void MultiplayerWindow::start_slot_wait(const ServerRecord& server, const std::string& password) {
    browser_->slot_wait().hook_window([this](const std::string& text) { set_status(text); },
                                      [this](const SlotWait& ended, const std::string& password) {
                                          on_slot_wait_end(ended, password);
                                      });
    browser_->slot_wait().start(server, password);
    update_wait_menu();
}

void MultiplayerWindow::on_slot_wait_end(const SlotWait& ended, const std::string& password) {
    update_wait_menu();
    set_status(ended.end_text());
    if (ended.state() != SlotWaitState::slot_free) return;
    if (!join_sound_) join_sound_ = Sound::load(ruta_relativa("assets/snd/RadioOn.wav"));
    if (join_sound_) join_sound_->play();
    const ServerRecord& server = ended.server();
    show_notification("Free slot", "A slot is free on " + server_name(server, ended.ip()) + ".");
    // The settings may have changed during the wait.
    if (game_ready(password)) start_game(server, password);
}

}  // namespace tarnwick::ui
