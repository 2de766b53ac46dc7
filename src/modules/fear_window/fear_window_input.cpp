// Mouse and keyboard of the themed window: every event of its canvas is hit-tested against the
// layout. The canvas covers the client area, so its coordinates are the window's.
#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_multiplayer_window.h"

namespace tarnwick::ui {

namespace {
constexpr int SELECTION_REFRESH_DELAY_MS = 500;
}

void FearMultiplayerWindow::on_mouse_move(wxMouseEvent& event) {
    wxPoint p = event.GetPosition();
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

    if (hover_element)
        canvas_->SetCursor(wxCursor(wxCURSOR_HAND));
    else if (fear::TABLE_RECT.contains(p.x, p.y))
        canvas_->SetCursor(wxCursor(wxCURSOR_ARROW));
    else
        canvas_->SetCursor(wxNullCursor);
    if (hover_element != old) Refresh();
}

void FearMultiplayerWindow::_run_button_action(const std::string& key) {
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
    wxPoint p = event.GetPosition();
    if (fear::DETAILS_RECT.contains(p.x, p.y) && details_controller->handle_click(p)) return;

    for (const auto& button : buttons) {
        if (button.rect.contains(p.x, p.y)) {
            play_select_sound();
            std::string key = button.key;  // the action may change the buttons
            _run_button_action(key);
            return;
        }
    }
    if (version_rect.contains(p.x, p.y)) {
        on_updates();
        return;
    }
    if (!fear::TABLE_RECT.contains(p.x, p.y)) return;

    if (p.y < fear::FIRST_ROW_Y) {
        auto column = fear::column_at(p.x);
        if (!column) return;
        std::string key(fear::COLUMNS[*column].key);
        if (key == sort_col) {
            sort_asc = !sort_asc;
        } else {
            sort_col = key;
            sort_asc = true;
        }
        _sort_servers();
        Refresh();
        return;
    }
    auto row = fear::data_row_at(p.y);
    if (!row || scroll_offset + *row >= static_cast<int>(servers.size())) return;
    play_select_sound();
    selected_index = scroll_offset + *row;
    selected_friend_index = -1;
    Refresh();
    selection_refresh_timer.Stop();
    selection_refresh_timer.StartOnce(SELECTION_REFRESH_DELAY_MS);
}

void FearMultiplayerWindow::on_double_click(wxMouseEvent& event) {
    wxPoint p = event.GetPosition();
    if (fear::DETAILS_RECT.contains(p.x, p.y)) {
        details_controller->handle_double_click(p);
        return;
    }
    if (fear::TABLE_RECT.contains(p.x, p.y) && p.y >= fear::FIRST_ROW_Y) on_join();
}

void FearMultiplayerWindow::on_mouse_wheel(wxMouseEvent& event) {
    wxPoint p = event.GetPosition();
    if (fear::DETAILS_RECT.contains(p.x, p.y)) {
        details_controller->on_mouse_wheel(event);
        return;
    }
    scroll_offset = fear::wheel_scroll(scroll_offset, static_cast<int>(servers.size()),
                                       event.GetWheelRotation() > 0);
    Refresh();
    event.Skip();
}

void FearMultiplayerWindow::on_key_down(wxKeyEvent& event) {
    int count = static_cast<int>(servers.size());
    switch (event.GetKeyCode()) {
        case WXK_UP:
            if (selected_index > 0) {
                --selected_index;
                _ensure_visible(selected_index);
                Refresh();
            }
            break;
        case WXK_DOWN:
            if (selected_index < count - 1) {
                ++selected_index;
                _ensure_visible(selected_index);
                Refresh();
            }
            break;
        default:
            event.Skip();
    }
}

void FearMultiplayerWindow::_ensure_visible(int index) {
    scroll_offset = fear::ensure_visible(index, scroll_offset);
}

}  // namespace tarnwick::ui
