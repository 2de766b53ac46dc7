/*
 * Builds and runs the frame of the themed server browser, which paints and takes input through a
 * single child canvas and joins the browser, the session and the details panel. The constructor
 * works in a fixed order: scale, canvas, session, panel, dialogs, fonts, event handlers, and last
 * the session's start. Session events return as callbacks that change window state such as the
 * status line. Layout coordinates are unscaled; ui_scale_ turns them into device pixels and
 * to_layout turns mouse positions back. The destructor releases the panel before the session, and
 * the session while the browser still exists.
 */
#include "modules/fear_window/fear_multiplayer_window.h"

#include <wx/dcbuffer.h>
#include <wx/font.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "modules/browser_start.h"
#include "modules/config_window/config_window.h"
#include "modules/fear_window/details_panel_controller.h"
#include "modules/fear_window/fear_fonts.h"
#include "modules/fear_window/fear_task_bar_icon.h"
#include "modules/resource_bitmaps.h"
#include "modules/ui_async.h"
#include "platform/platform.h"
#include "services/config_window/config_window_logic.h"
#include "services/core/display_text.h"
#include "services/core/log.h"
#include "services/core/resource_paths.h"
#include "services/core/web_hosts.h"
#include "services/discovery/geolocator.h"
#include "services/lobby/lobby_controller.h"
#include "services/settings/config_manager.h"
#include "version.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;

namespace {

// The keys are the names under which load_assets stores each icon and icon_bitmap finds it, so a
// key changed here must change wherever it is looked up.
const std::vector<std::pair<std::string, std::string>>& icon_files() {
    static const std::vector<std::pair<std::string, std::string>> files{
        {"lock", "assets/icons/locked-icon.png"},     {"lock_header", "assets/icons/lock.png"},
        {"open", "assets/icons/open-icon.png"},       {"linux", "assets/icons/linux-icon.png"},
        {"windows", "assets/icons/windows-icon.png"}, {"globe", "assets/icons/globe.png"},
        {"servers", "assets/icons/servers.png"},      {"online", "assets/icons/online.png"},
        {"offline", "assets/icons/offline.png"},      {"star", "assets/icons/star.png"},
    };
    return files;
}

// Cancelling gives nullopt, while OK on an empty field gives an empty string, so callers can tell
// a refusal from a blank password.
std::optional<std::string> ask_password_dialog(wxWindow* parent, const std::string& message,
                                               const std::string& caption) {
    wxPasswordEntryDialog dialog(parent, wxString::FromUTF8(message), wxString::FromUTF8(caption));
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetValue().utf8_string();
}

}  // namespace

// Passing a null browser makes the window start its own with the themed policy. The resize border
// and maximize box are left out because the client size is derived from a fixed layout, not chosen
// by the user.
FearMultiplayerWindow::FearMultiplayerWindow(wxWindow* parent,
                                             std::unique_ptr<ServerBrowser> browser)
    : wxFrame(parent, wxID_ANY, "Tarnwick", wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)),
      selection_refresh_timer(this),
      heartbeat_timer(this),
      server_update_timer(this),
      browser_(browser ? std::move(browser) : start_browser(themed_browser_policy())) {
    should_restart = false;
    // Private faces before any font of this window is made.
    register_shipped_fonts();
    // Sets the client size before the canvas is made, since the canvas takes its first size from
    // GetClientSize.
    apply_ui_scale();
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // A frame without children never gets the keyboard focus on GTK, so its key events never
    // come: one focusable child covering the client area takes the painting, mouse and keys.
    canvas_ =
        new wxWindow(this, wxID_ANY, wxPoint(0, 0), GetClientSize(), wxWANTS_CHARS | wxBORDER_NONE);
    // With this style the system does not erase the canvas first, so the paint handler has to
    // cover the whole area it is asked to redraw.
    canvas_->SetBackgroundStyle(wxBG_STYLE_PAINT);

    set_resource_icon(*this, "assets/icons/FEARCombat.ico");

    {
        UpdateManagerOptions update_options;
        // A self-update ends the program: through the full exit, not into the tray.
        update_options.request_close = [this] { force_exit(); };
        // These callbacks capture this and are moved into the session, so they may only run while
        // the window lives; lifetime_ is passed along with them and is the first thing the
        // destructor ends.
        BrowserSession::Events events;
        events.lobby.status = [this](const std::string& text) { set_status(text); };
        events.lobby.repaint = [this] { Refresh(); };
        events.lobby.icon = [this](const std::string& icon) { set_status_icon(icon); };
        events.lobby.notice = [this](const std::string& kind, const std::string& player) {
            on_lobby_notification(kind, player);
        };
        events.lobby.summary = [this](const std::string& kind, std::size_t count) {
            on_lobby_summary(kind, count);
        };
        events.logged_in = [this](LoginResult result, bool) { apply_login(result); };
        events.heartbeat = heartbeat_timer_events(heartbeat_timer);
        events.updates_checked = [this](const std::optional<std::vector<UpdateComponent>>& found) {
            update_version_status(found);
        };
        session_ = make_session(*browser_, fear::session_policy(), std::move(events), lifetime_,
                                std::move(update_options));
    }
    {
        // An override that is present but empty counts as none, and the built-in base address is
        // used. The call below is qualified because the member it fills has the same name as the
        // function.
        auto base = session_->settings().get(web_hosts::OVERRIDE_SECTION,
                                             web_hosts::SERVER_REGISTRATION_URL_KEY);
        add_server_url = tarnwick::add_server_url(
            base && !base->empty() ? *base : web_hosts::SERVER_REGISTRATION_BASE_URL);
    }
    // The panel keeps a plain pointer to the session, so it can only be made once session_ is set
    // and must be gone before session_ is reset.
    details_controller = std::make_unique<DetailsPanelController>(this, session_.get());
    ask_password = [this](const std::string& message, const std::string& caption) {
        return ask_password_dialog(this, message, caption);
    };
    show_message = [this](const std::string& message, const std::string& caption, long style) {
        wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), style | wxCENTRE,
                     this);
    };
    ask_text = [this](const std::string& message, const std::string& caption,
                      const std::string& value) -> std::optional<std::string> {
        wxTextEntryDialog dialog(this, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                                 wxString::FromUTF8(value));
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        return dialog.GetValue().utf8_string();
    };
    open_url = [](const std::string& url) { return platform::open_in_browser(url); };
    desktop_notifier = std::make_unique<DesktopNotifier>(this);
    // The check matters during teardown: the destructor resets desktop_notifier while this
    // function object still exists.
    show_notification = [this](const std::string& title, const std::string& message) {
        if (desktop_notifier) desktop_notifier->show(title, message);
    };

    version_text = fear::make_version_text(VERSION, VERSION_NICKNAME);

    tray_available = wxTaskBarIcon::IsAvailable();
    // A task bar icon is not a child window, so the frame does not delete it; the destructor must
    // call Destroy itself.
    task_bar_icon = new FEARTaskBarIcon(this);
    // Notices come from this icon: a second one in the notification area would be a puzzle.
    if (task_bar_icon->has_icon()) desktop_notifier->use_window_icon(task_bar_icon);
    Bind(wxEVT_CLOSE_WINDOW, &FearMultiplayerWindow::on_close, this);
    Bind(wxEVT_ICONIZE, &FearMultiplayerWindow::on_iconize, this);

    load_assets();
    // The game's menu font when the player has it; otherwise the shipped face, at sizes that
    // keep every label inside its rectangle.
    if (register_private_font(GAME_MENU_FONT_FILE)) {
        // Reached only when the game's file registered, so load_font finds the remembered success
        // and asks for the face by name at the sizes the game's layout was made for.
        font_title = load_font(GAME_MENU_FONT_FILE, TITLE_FONT_SIZE);
        font_buttons = load_font(GAME_MENU_FONT_FILE, BUTTON_FONT_SIZE);
    } else if (register_private_font(SHIPPED_MENU_FONT_FILE) && face_available(SHIPPED_MENU_FACE)) {
        font_title = shipped_menu_font(SHIPPED_TITLE_FONT_SIZE);
        font_buttons = shipped_menu_font(SHIPPED_BUTTON_FONT_SIZE);
    } else {
        // Neither menu face is usable here. The game's file has already failed to register and
        // that answer is remembered, so load_font falls through to the default face at 42 and 20
        // points.
        font_title = load_font(GAME_MENU_FONT_FILE, TITLE_FONT_SIZE);
        font_buttons = load_font(GAME_MENU_FONT_FILE, BUTTON_FONT_SIZE);
    }
    font_table = table_font();
    // The correction for screen density comes before the fitting, because fit_to_height measures
    // in pixels: measured uncorrected on a dense screen, the title would look too tall and be
    // shrunk for nothing.
    font_title = fit_to_height(at_layout_size(font_title), "MULTIPLAYER", TITLE_MAX_HEIGHT);
    font_buttons = at_layout_size(font_buttons);
    font_table = at_layout_size(font_table);
    font_stats = font_table;

    buttons = fear::default_buttons();
    tabs = fear::default_tabs();

#ifdef __WXMSW__
    // Moved to a monitor of another scale: the layout grows or shrinks with it.
    Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& event) {
        event.Skip();
        apply_ui_scale();
        Refresh();
    });
#endif
    canvas_->Bind(wxEVT_PAINT, &FearMultiplayerWindow::on_paint, this);
    // Handling the event without Skip stops the default erase, which would otherwise flicker
    // between paints.
    canvas_->Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    canvas_->Bind(wxEVT_MOTION, &FearMultiplayerWindow::on_mouse_move, this);
    canvas_->Bind(wxEVT_LEFT_DOWN, &FearMultiplayerWindow::on_left_down, this);
    canvas_->Bind(wxEVT_LEFT_DCLICK, &FearMultiplayerWindow::on_double_click, this);
    canvas_->Bind(wxEVT_MOUSEWHEEL, &FearMultiplayerWindow::on_mouse_wheel, this);
    canvas_->Bind(wxEVT_KEY_DOWN, &FearMultiplayerWindow::on_key_down, this);
    canvas_->Bind(wxEVT_CHAR, &FearMultiplayerWindow::on_char, this);
    // Bound after load_assets, so on_size finds the background and logo images already loaded when
    // it makes bitmaps from them.
    Bind(wxEVT_SIZE, &FearMultiplayerWindow::on_size, this);
    Bind(wxEVT_TIMER, &FearMultiplayerWindow::on_selection_timer, this,
         selection_refresh_timer.GetId());
    Bind(wxEVT_TIMER, &FearMultiplayerWindow::on_heartbeat, this, heartbeat_timer.GetId());
    Bind(wxEVT_TIMER, &FearMultiplayerWindow::on_server_update_timer, this,
         server_update_timer.GetId());
    // SetOwner must come before the Bind calls below, because it gives the timer its id. All
    // timers report to this window as wxEVT_TIMER and are told apart only by id; a timer without
    // an owner has wxID_ANY, and a handler bound to that would receive the events of every timer.
    filter_save_timer_.SetOwner(this);
    game_start_timer_.SetOwner(this);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { on_game_start_timer(); }, game_start_timer_.GetId());
    Bind(wxEVT_TIMER, &FearMultiplayerWindow::on_filter_save_timer, this,
         filter_save_timer_.GetId());

    // Centring comes first so that it cannot override a position set by restore_window_state.
    Centre();
    restore_window_state();
    update_close_button_state();
    canvas_->SetFocus();

    listen_to_browser();
    // The launch search started with the browser; the automatic refresh counts from now.
    restart_auto_refresh(server_update_timer, *browser_);
    // Kept last, so that the handlers, timers and fonts are in place before the session starts
    // reporting.
    later_on_window(lifetime_, [this] { session_->start(); });
}

// The order matters. The lifetime ends and the timers stop before any part goes, so no tick
// reaches a half-destroyed window. Stopping filter_save_timer_ also drops a delayed save, which is
// why the filter is then saved directly.
FearMultiplayerWindow::~FearMultiplayerWindow() {
    lifetime_.end();
    selection_refresh_timer.Stop();
    heartbeat_timer.Stop();
    server_update_timer.Stop();
    answer_timer_.Stop();
    game_start_timer_.Stop();
    filter_save_timer_.Stop();
    // A filter changed moments ago is not lost with the window.
    save_filter_now();
    if (!exiting_) remember_window_state();
    browser_->stop_listening();
    // Destroyed some other way than force_exit (the toolkit's shutdown, tests).
    if (task_bar_icon) {
        // The notifier shows its notices through this icon, so it must let go of it before the
        // icon is destroyed.
        if (desktop_notifier) desktop_notifier->use_window_icon(nullptr);
        task_bar_icon->RemoveIcon();
        task_bar_icon->Destroy();
        task_bar_icon = nullptr;
    }
    // The panel refers to the lobby client: it goes first.
    details_controller.reset();
    // Notices close before the window's children go.
    desktop_notifier.reset();
    // The session was built on a reference to *browser_, so it is released here in the body, while
    // the browser member is certain to be alive.
    session_.reset();
}

// The comparison uses the text after display_line, so two messages that end up as the same line
// cause one repaint. Truncating the scaled top edge could cut off the last row, hence the extra
// pixel: a strip at y 701 and 21 high at scale 1.25 ends at 902.5, and the computed 876 plus 27
// reaches 903.
void FearMultiplayerWindow::set_status(const std::string& msg) {
    const std::string line = display_line(msg);
    if (line == status_message) return;
    status_message = line;
    // The status line only (of the canvas, which covers the frame): a search tells one after
    // every batch of answers.
    if (canvas_)
        canvas_->RefreshRect(wxRect(0, static_cast<int>(fear::STATUS_RECT.y * ui_scale_),
                                    static_cast<int>(layout_size().x * ui_scale_ + 1),
                                    static_cast<int>(fear::STATUS_RECT.height * ui_scale_ + 1)),
                             false);
}

void FearMultiplayerWindow::set_status_icon(const std::string& key) {
    status_icon_key = key;
    Refresh();
}

// The face name cannot be read from the file, so it is chosen from the file name: "neuropolx.ttf"
// gives "Neuropol X". If registration fails or the font is not valid, the default face at the same
// size is returned, so the result never depends on the file being there.
wxFont FearMultiplayerWindow::load_font(const std::string& filename, int size) {
    if (register_private_font(filename)) {
        std::string lower = lower_text(filename);
        wxString face = lower.find("neuropolx") != std::string::npos     ? "Neuropol X"
                        : filename.find("Neuropol") != std::string::npos ? "Neuropol"
                                                                         : "Typist";
        wxFont font(wxFontInfo(size).FaceName(face));
        if (font.IsOk()) return font;
    }
    return wxFont(wxFontInfo(size));
}

// Missing pictures are tolerated. A failed icon leaves an empty entry in icons and none in
// icon_bitmaps_, which makes icon_bitmap return null. bg_image_raw_ is the background currently in
// use, and on_size scales from it.
void FearMultiplayerWindow::load_assets() {
    bg_image_normal_ = load_image_file(ruta_relativa("assets/images/fearbgb.jpg"));
    bg_image_red_ = load_image_file(ruta_relativa("assets/fearbgr.jpg"));
    bg_image_raw_ = bg_image_normal_;
    logo_image_raw_ = load_image_file(ruta_relativa("assets/images/PoweredByObelane.png"));
    for (const auto& [key, file] : icon_files()) {
        auto image = load_image_file(ruta_relativa(file));
        if (image && (image->GetWidth() != 16 || image->GetHeight() != 16))
            image->Rescale(16, 16, wxIMAGE_QUALITY_HIGH);
        icons[key] = image;
        if (image) icon_bitmaps_[key] = wxBitmap(*image);
    }
    select_sound = Sound::load(ruta_relativa("assets/snd/select.wav"));
    radio_sound = Sound::load(ruta_relativa("assets/snd/RadioOn.wav"));
}

// Returns null when there is no picture for the code. That outcome is cached as an empty optional,
// so each code is looked for on disk once, not at every repaint.
const wxBitmap* FearMultiplayerWindow::get_flag(const std::string& country_code) {
    auto it = icon_cache.find(country_code);
    if (it == icon_cache.end()) {
        std::optional<wxBitmap> bitmap;
        if (auto image = load_image_file(get_flag_path(country_code))) bitmap = wxBitmap(*image);
        it = icon_cache.emplace(country_code, std::move(bitmap)).first;
    }
    return it->second ? &*it->second : nullptr;
}

const wxBitmap* FearMultiplayerWindow::icon_bitmap(const std::string& key) const {
    auto it = icon_bitmaps_.find(key);
    return it == icon_bitmaps_.end() ? nullptr : &it->second;
}

wxColour FearMultiplayerWindow::get_server_row_color(const ServerRecord& server) const {
    fear::Rgba c = fear::server_row_color(server);
    return wxColour(c.r, c.g, c.b, c.a);
}

// The client size is set rather than the frame size, so borders and title bar do not eat into the
// layout. Outside Windows ui_scale_ is left as it was.
void FearMultiplayerWindow::apply_ui_scale() {
#ifdef __WXMSW__
    ui_scale_ = GetDPIScaleFactor();
    if (ui_scale_ <= 0) ui_scale_ = 1.0;
#endif
    SetClientSize(wxRound(fear::CLIENT_WIDTH * ui_scale_),
                  wxRound(fear::CLIENT_HEIGHT * ui_scale_));
}

// Rounds down so that each device pixel falls in the layout unit that covers it: at scale 1.5, x
// 149 gives 99 and 150 gives 100. Plain truncation would turn -1 into 0 and bring a point outside
// the left edge inside; floor keeps it at -1.
wxPoint FearMultiplayerWindow::to_layout(const wxPoint& device) const {
    if (ui_scale_ == 1.0) return device;
    return wxPoint(static_cast<int>(std::floor(device.x / ui_scale_)),
                   static_cast<int>(std::floor(device.y / ui_scale_)));
}

// Rounds to nearest to undo the rounding in apply_ui_scale: a width of 801 at 1.25 becomes 1001
// device pixels, and 1001 / 1.25 = 800.8 must come back as 801, not 800.
wxSize FearMultiplayerWindow::layout_size() const {
    const wxSize client = GetClientSize();
    if (ui_scale_ == 1.0) return client;
    return wxSize(wxRound(client.x / ui_scale_), wxRound(client.y / ui_scale_));
}

// Painting is bound to the canvas, so invalidating the frame alone would not redraw the picture.
// The rectangle passes unchanged because the canvas sits at the frame's client origin.
void FearMultiplayerWindow::Refresh(bool eraseBackground, const wxRect* rect) {
    wxFrame::Refresh(eraseBackground, rect);
    if (canvas_) canvas_->Refresh(eraseBackground, rect);
}

// The background is scaled once per size change and kept as a bitmap, which spares each paint the
// cost. A zero size is skipped because an image cannot be scaled to nothing. Skip lets the frame's
// own size handling run as well.
void FearMultiplayerWindow::on_size(wxSizeEvent& event) {
    wxSize size = GetClientSize();
    if (canvas_) canvas_->SetSize(0, 0, size.x, size.y);
    if (bg_image_raw_ && size.x > 0 && size.y > 0)
        bg_bitmap_ = wxBitmap(bg_image_raw_->Scale(size.x, size.y, wxIMAGE_QUALITY_NORMAL));
    if (logo_image_raw_) logo_bitmap_ = wxBitmap(*logo_image_raw_);
    Refresh();
    event.Skip();
}

void FearMultiplayerWindow::play_select_sound() {
    if (select_sound) select_sound->play();
}

void FearMultiplayerWindow::on_settings() {
    session_->settings_opening();
    {
        ConfigWindowOptions options;
        options.reload_config = [this] { reload_config(); };
        options.update_credentials = [this](const std::string& status) {
            update_background_for_credentials(status);
        };
        // While this is set, restart_application only records the request, since leaving from
        // inside the modal loop would destroy the window under its own dialog.
        settings_open_ = true;
        ConfigWindow dialog(this, std::move(options));
        dialog.ShowModal();
        settings_open_ = false;
    }
    // The dialog may have changed the friends: the selection follows the friend, not the row.
    const auto& friends = browser_->friends().names();
    // The name is copied because friends is a reference to the browser's own list, read again
    // after settings_closed. If the friend in row 2 is selected and row 0 was removed, the search
    // below finds the same name in row 1.
    const std::optional<std::string> selected_friend =
        selected_friend_index >= 0 && selected_friend_index < static_cast<int>(friends.size())
            ? std::optional<std::string>(friends[selected_friend_index])
            : std::nullopt;
    const bool restart = session_->settings_closed(should_restart);
    // Minus one means no selection, and it stays so when the friend is no longer in the list.
    selected_friend_index = -1;
    if (selected_friend) {
        auto it = std::find(friends.begin(), friends.end(), *selected_friend);
        if (it != friends.end()) selected_friend_index = static_cast<int>(it - friends.begin());
    }
    stop_auto_refresh_if_off(server_update_timer, *browser_);
    update_close_button_state();
    Refresh();
    if (restart) restart_application();
}

void FearMultiplayerWindow::restart_application() {
    should_restart = true;
    // A dialog that asked for the restart ends its modal loop first; on_settings comes back here.
    if (!settings_open_) force_exit();
}

}  // namespace tarnwick::ui
