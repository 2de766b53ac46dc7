// Mouse and keyboard of the themed window: every event of its canvas is hit-tested against the
// layout. The canvas covers the client area, so its coordinates are the window's.
#include <wx/clipbrd.h>

#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/core/log.h"
#include "services/fear_window/list_filter_bar.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace {
// Turns pointer and key events into button actions, row selection, sorting and edits of the server
// filter. Hit tests use rectangles that painting keeps up to date, so the last paint decides where
// the join button and the version text respond. Key presses reach on_key_down first; what it skips
// can go on to on_char, which opens the filter or types into it. Filter edits meet in set_filter,
// which hands a changed copy to browser_, carries the selection over to the new rows and starts
// the save timer. Closing the bar saves at once.
constexpr int SELECTION_REFRESH_DELAY_MS = 500;
// A filter is written to the settings this long after its last change (and when the bar closes),
// not at every key.
constexpr int FILTER_SAVE_DELAY_MS = 2000;
}  // namespace

void FearMultiplayerWindow::on_mouse_move(wxMouseEvent& event) {
    wxPoint p = to_layout(event.GetPosition());
    auto old = hover_element;
    hover_element.reset();
    for (const auto& button : buttons) {
        if (button.rect.contains(p.x, p.y)) {
            hover_element = button.key;
            break;
        }
    }
    if (version_rect.contains(p.x, p.y)) hover_element = "version";
    if (fear::DETAILS_RECT.contains(p.x, p.y)) details_controller->handle_mouse_move(p);
    const wxString status_tip = status_cut && status_rect.contains(p.x, p.y)
                                    ? wxString::FromUTF8(status_message)
                                    : wxString();
    if (canvas_->GetToolTipText() != status_tip) {
        if (status_tip.empty())
            canvas_->UnsetToolTip();
        else
            canvas_->SetToolTip(status_tip);
    }

    const auto bar_control =
        filter_open_ ? fear::filter_control_at(p.x, p.y) : std::optional<fear::FilterControl>{};
    const bool over_marker =
        !filter_open_ && browser_->filter().active() && fear::FILTER_MARKER_RECT.contains(p.x, p.y);
    if (hover_element || over_marker || (bar_control && *bar_control != fear::FilterControl::field))
        canvas_->SetCursor(wxCursor(wxCURSOR_HAND));
    else if (bar_control)
        canvas_->SetCursor(wxCursor(wxCURSOR_IBEAM));
    else if (fear::TABLE_RECT.contains(p.x, p.y))
        canvas_->SetCursor(wxCursor(wxCURSOR_ARROW));
    else
        canvas_->SetCursor(wxNullCursor);
    if (hover_element != old) Refresh();
}

void FearMultiplayerWindow::run_button_action(const std::string& key) {
    if (key == "find")
        on_find();
    else if (key == "settings")
        on_settings();
    else if (key == "motd")
        on_motd();
    else if (key == "join")
        on_join();
}

void FearMultiplayerWindow::on_left_down(wxMouseEvent& event) {
    canvas_->SetFocus();
    wxPoint p = to_layout(event.GetPosition());
    if (fear::DETAILS_RECT.contains(p.x, p.y) && details_controller->handle_click(p)) return;

    for (const auto& button : buttons) {
        if (button.rect.contains(p.x, p.y)) {
            play_select_sound();
            std::string key = button.key;  // the action may change the buttons
            run_button_action(key);
            return;
        }
    }
    if (version_rect.contains(p.x, p.y)) {
        on_updates();
        return;
    }
    if (!fear::TABLE_RECT.contains(p.x, p.y)) return;

    if (p.y < fear::FIRST_ROW_Y) {
        // The filter bar lies over the header while it is open; the marker opens it.
        if (filter_open_) {
            if (auto control = fear::filter_control_at(p.x, p.y)) {
                if (*control == fear::FilterControl::close)
                    close_filter();
                else if (*control != fear::FilterControl::field)
                    set_filter(fear::toggled(browser_->filter(), *control));
            }
            return;
        }
        if (browser_->filter().active() && fear::FILTER_MARKER_RECT.contains(p.x, p.y)) {
            open_filter();
            return;
        }
        auto column = fear::column_at(p.x);
        if (!column) return;
        std::string key(fear::COLUMNS[*column].key);
        // The same column again turns the order round; another starts ascending.
        const bool ascending = key == browser_->sort_column() ? !browser_->sort_ascending() : true;
        browser_->sort(key, ascending);
        remember_window_state();
        // The picked server moved with the sort: it stays in sight.
        if (selected_index >= 0) ensure_visible(selected_index);
        Refresh();
        return;
    }
    auto row = fear::data_row_at(p.y);
    if (!row || scroll_offset + *row >= static_cast<int>(browser_->rows().size())) return;
    play_select_sound();
    selected_index = scroll_offset + *row;
    selected_friend_index = -1;
    Refresh();
    selection_refresh_timer.Stop();
    selection_refresh_timer.StartOnce(SELECTION_REFRESH_DELAY_MS);
}

void FearMultiplayerWindow::on_double_click(wxMouseEvent& event) {
    const wxPoint p = to_layout(event.GetPosition());
    // wxWidgets reports the second press of a quick pair as the double click alone. On the filter
    // bar and the header, where players click in quick succession, it is a click as well; buttons
    // that start something (a game, a dialog, a post) keep one action per double click.
    if (fear::TABLE_RECT.contains(p.x, p.y) && p.y < fear::FIRST_ROW_Y) {
        on_left_down(event);
        return;
    }
    if (fear::DETAILS_RECT.contains(p.x, p.y)) {
        details_controller->handle_double_click(p);
        return;
    }
    // The first press of the pair has already gone through on_left_down, so the row under the
    // pointer is selected by the time on_join reads the selection.
    if (fear::TABLE_RECT.contains(p.x, p.y)) on_join();
}

void FearMultiplayerWindow::on_mouse_wheel(wxMouseEvent& event) {
    wxPoint p = to_layout(event.GetPosition());
    if (fear::DETAILS_RECT.contains(p.x, p.y)) {
        details_controller->on_mouse_wheel(event);
        return;
    }
    // Only the direction of the wheel is passed on, not how far it turned.
    scroll_offset = fear::wheel_scroll(scroll_offset, static_cast<int>(browser_->rows().size()),
                                       event.GetWheelRotation() > 0);
    Refresh();
    event.Skip();
}

void FearMultiplayerWindow::on_key_down(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    const bool ctrl = event.ControlDown() && !event.AltDown();
    const bool alt = event.AltDown() && !event.ControlDown();
    if (ctrl && code == 'F') {
        open_filter();
        return;
    }
    if (filter_open_ && ctrl && code == 'V') {
        paste_into_filter();
        return;
    }
    if (filter_open_ && ctrl && code == 'A') {
        // The whole text, for the next key to replace or take off.
        filter_text_selected_ = !browser_->filter().text.empty();
        Refresh();
        return;
    }
    if (filter_open_ && alt) {
        if (const auto control = fear::filter_control_for_alt_key(code)) {
            set_filter(fear::toggled(browser_->filter(), *control));
            return;
        }
    }
    // While the filter bar has the keyboard, Enter closes it (on_char).
    if (!filter_open_ && !event.HasAnyModifiers()) {
        if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
            on_join();
            return;
        }
        if (code == WXK_F5) {
            on_find();
            return;
        }
    }
    int count = static_cast<int>(browser_->rows().size());
    switch (code) {
        case WXK_UP:
            if (selected_index > 0) {
                --selected_index;
                ensure_visible(selected_index);
                Refresh();
            }
            break;
        case WXK_DOWN:
            if (selected_index < count - 1) {
                ++selected_index;
                ensure_visible(selected_index);
                Refresh();
            }
            break;
        default:
            event.Skip();
    }
}

void FearMultiplayerWindow::ensure_visible(int index) {
    scroll_offset = fear::ensure_visible(index, scroll_offset);
}

// ---- The filter bar ----

void FearMultiplayerWindow::on_char(wxKeyEvent& event) {
    const int code = event.GetKeyCode();
    const wxChar typed = event.GetUnicodeKey();
    if (!filter_open_) {
        if (typed == '/' && !event.ControlDown() && !event.AltDown()) {
            open_filter();
            return;
        }
        // With the bar closed, Esc takes the text back off; the switches stay, as set.
        if (code == WXK_ESCAPE && !browser_->filter().text.empty()) {
            ServerFilter cleared = browser_->filter();
            cleared.text.clear();
            set_filter(std::move(cleared));
            save_filter_now();
            return;
        }
        event.Skip();
        return;
    }
    switch (code) {
        case WXK_ESCAPE:
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            close_filter();
            return;
        case WXK_BACK:
        case WXK_DELETE: {
            ServerFilter changed = browser_->filter();
            if (filter_text_selected_)
                changed.text.clear();
            else if (code == WXK_BACK)
                changed.text = fear::erase_last_character(changed.text);
            else {
                event.Skip();
                return;
            }
            set_filter(std::move(changed));
            return;
        }
        default:
            break;
    }
    // Shortcuts are not text; AltGr (Ctrl and Alt together on Windows) types characters.
    if (typed == WXK_NONE || typed < 0x20 || typed == 0x7F ||
        event.ControlDown() != event.AltDown()) {
        event.Skip();
        return;
    }
    ServerFilter changed = browser_->filter();
    changed.text = fear::append_filter_text(filter_text_selected_ ? "" : changed.text,
                                            wxString(typed).utf8_string());
    set_filter(std::move(changed));
}

void FearMultiplayerWindow::paste_into_filter() {
    std::string pasted;
    if (wxTheClipboard->Open()) {
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) ||
            wxTheClipboard->IsSupported(wxDF_TEXT)) {
            wxTextDataObject data;
            if (wxTheClipboard->GetData(data)) pasted = data.GetText().utf8_string();
        }
        wxTheClipboard->Close();
    }
    if (pasted.empty()) return;
    ServerFilter changed = browser_->filter();
    changed.text = fear::append_filter_text(filter_text_selected_ ? "" : changed.text, pasted);
    set_filter(std::move(changed));
}

void FearMultiplayerWindow::set_filter(ServerFilter filter) {
    filter_text_selected_ = false;
    // The selected server stays selected while it is still shown (the browser follows it).
    if (!browser_->set_filter(std::move(filter))) return;
    scroll_offset = 0;
    if (selected_index >= 0) ensure_visible(selected_index);
    filter_save_timer_.StartOnce(FILTER_SAVE_DELAY_MS);
    Refresh();
}

void FearMultiplayerWindow::open_filter() {
    if (filter_open_) return;
    filter_open_ = true;
    filter_text_selected_ = false;
    canvas_->SetFocus();
    Refresh();
}

void FearMultiplayerWindow::close_filter() {
    if (!filter_open_) return;
    filter_open_ = false;
    filter_text_selected_ = false;
    save_filter_now();
    Refresh();
}

void FearMultiplayerWindow::save_filter_now() {
    filter_save_timer_.Stop();
    browser_->save_filter();
}

void FearMultiplayerWindow::on_filter_save_timer(wxTimerEvent&) {
    save_filter_now();
}

}  // namespace tarnwick::ui
