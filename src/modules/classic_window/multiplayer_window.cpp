/*
 * Builds the classic multiplayer window and takes it down again: the constructor wires a session
 * and a browser to the controls, and the destructor unhooks them. Pictures and the title font are
 * loaded first, then the widgets that draw with them, then the menu, the friends and the filter;
 * only after that does the window listen to the browser and start the session, since both report
 * into controls. Pictures live in one cache, filled at start and extended with flags on demand,
 * which the list and details models also read. Status text passes through one setter that keeps
 * the tooltip over the bar in step.
 */
#include "modules/classic_window/multiplayer_window.h"

#include <wx/font.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/textdlg.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "modules/browser_start.h"
#include "modules/resource_bitmaps.h"
#include "modules/sort_arrows.h"
#include "modules/window_placement.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "services/core/display_text.h"
#include "services/core/log.h"
#include "services/core/resource_paths.h"
#include "services/discovery/geolocator.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

namespace fs = std::filesystem;

namespace {

// One picture to load at start: the key it gets in icon_cache and its path relative to the
// resources.
struct ImageFile {
    const char* key;
    const char* file;
    bool natural;  // loaded at its own size instead of 16 x 16
};

// The keys share icon_cache with the country codes of get_flag_icon, so a new key must not equal a
// country code. "un" already sits here under the name a flag lookup would use, and like the other
// flags it keeps its own size.
constexpr ImageFile IMAGE_FILES[] = {
    {"locked", "assets/icons/locked-icon.png", false},
    {"open", "assets/icons/open-icon.png", false},
    {"windows", "assets/icons/windows-icon.png", false},
    {"linux", "assets/icons/linux-icon.png", false},
    {"cog", "assets/icons/cog.png", false},
    {"un", "assets/images/flags/un.png", true},
    {"powered_by", "assets/images/PoweredByObelane.png", true},
    {"add", "assets/icons/add.png", false},
    {"delete", "assets/icons/delete.png", false},
    {"update", "assets/icons/update.png", false},
    {"search", "assets/icons/search.png", false},
    {"send", "assets/icons/send.png", false},
    {"globe", "assets/icons/globe.png", false},
    {"servers", "assets/icons/servers.png", false},
    {"lock", "assets/icons/lock.png", false},
    {"message", "assets/icons/message.png", false},
};

// Goes through UTF-8 so that a path with characters outside the system's narrow encoding reaches
// the toolkit unchanged.
wxString wx_path(const fs::path& path) {
    return wxString::FromUTF8(platform::path_to_utf8(path));
}

// Icons at 16 x 16, the other pictures at their own size.
wxBitmap load_bitmap(const fs::path& path, bool natural) {
    // No size at all, rather than a size of zero, is what asks for the picture's own dimensions.
    return load_bitmap_file(path, natural ? std::nullopt : std::optional<int>(ICON_SIZE));
}

// An icon that did not load leaves a button with its label alone. The parent window owns the
// button, so callers keep the pointer without deleting it.
wxButton* icon_button(wxWindow* parent, const wxString& label, const wxBitmap& icon) {
    auto* button = new wxButton(parent, wxID_ANY, label);
    if (icon.IsOk()) button->SetBitmap(icon);
    return button;
}

}  // namespace

// The order of the steps in the body matters more than it looks: callbacks may be made early, but
// whatever can call them at once is started after the controls exist. A browser handed in is taken
// over; without one, a browser with the classic policy is started here.
MultiplayerWindow::MultiplayerWindow(wxWindow* parent, const std::string& title,
                                     const std::string& version,
                                     std::unique_ptr<ServerBrowser> browser)
    : wxFrame(parent, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition,
              wxWindow::FromDIP(wxSize(800, 600), parent)),
      launcher_version(version.empty() ? "N/A" : version),
      selection_refresh_timer(this),
      server_update_timer(this),
      heartbeat_timer(this),
      browser_(browser ? std::move(browser) : start_browser(classic_browser_policy())) {
    set_resource_icon(*this, "assets/icons/FEARCombat.ico");

    should_restart = false;
    {
        // The callbacks are gathered first because make_session takes them whole. They capture
        // this window, and the session is started only near the end of the constructor, when the
        // controls they write to are there.
        BrowserSession::Events events;
        events.lobby.login_started = [this](const std::string& name) {
            set_status(classic::logging_in_text(name));
        };
        // A silent login ends without applying its outcome, so it changes nothing the player sees
        // from here.
        events.lobby.login_ended = [this](const LoginReport& report, bool silent) {
            if (!silent) apply_steps(classic::login_outcome(report).steps);
        };
        events.lobby.list_fetched = [this](LobbyListFetch fetch) { on_lobby_list(fetch); };
        // Shown only for the login made at start-up and only with a lobby address set; later
        // logins leave the status alone.
        events.logged_in = [this](LoginResult, bool start_up) {
            if (start_up && !session_->lobby().lobby_url().empty())
                set_status("Refreshing lobby list...");
        };
        events.heartbeat = heartbeat_timer_events(heartbeat_timer);
        // No value and an empty list are both quiet: the notice needs at least one component, and
        // its count is passed on.
        events.updates_checked = [this](const std::optional<std::vector<UpdateComponent>>& found) {
            if (found && !found->empty()) show_update_notification(found->size());
        };
        session_ = make_session(*browser_, classic::session_policy(), std::move(events), lifetime_);
    }
    // The settings window is put off, because at this point neither the controls nor the callbacks
    // below have been set up.
    if (session_->settings().is_new_config)
        later_on_window(lifetime_, [this] {
            wxCommandEvent event;
            open_settings_window(event);
        });

    show_message = [this](const std::string& message, const std::string& caption, long style) {
        wxMessageBox(wxString::FromUTF8(message), wxString::FromUTF8(caption), style | wxCENTRE,
                     this);
    };
    // Cancel gives no value, while OK on an empty field gives an empty string. The two must stay
    // apart: the classic policy sets empty_password_cancels to false, so an empty password is an
    // answer and not a refusal.
    ask_password = [this]() -> std::optional<std::string> {
        wxPasswordEntryDialog dialog(this, "Enter the server password", "Password Required");
        if (dialog.ShowModal() != wxID_OK) return std::nullopt;
        return dialog.GetValue().utf8_string();
    };
    desktop_notifier = std::make_unique<DesktopNotifier>(this);
    // The notifier is tested on each call because the destructor releases it while this callback
    // still exists.
    show_notification = [this](const std::string& title, const std::string& message) {
        if (desktop_notifier) desktop_notifier->show(title, message);
    };
    open_url = [](const std::string& url) {
        if (!platform::open_in_browser(url)) log_line("Could not open " + url);
    };

    // Comes before create_widgets, which copies icons out of the cache into buttons and column
    // headers as it builds them; a picture loaded later would not appear there.
    load_images();
    load_font();
    use_upward_ascending_sort_arrows();
    create_widgets();
    // Needs the widgets already: it binds handlers directly to server_list and its commands use
    // find_button and the filter field.
    create_menu_bar();
    update_friends_list_ui();
    // The controls take the browser's filter before the window listens, so this first set_filter
    // does not call back into the list handlers.
    set_filter(browser_->filter());
    // May show rows, a running search and a status at once if the browser started earlier, so
    // every control those touch must exist by now.
    listen_to_browser();

    auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
    frame_sizer->Add(main_panel, 1, wxEXPAND);
    SetSizer(frame_sizer);
    Centre();
    SetMinSize(FromDIP(wxSize(750, 550)));
    // Follows the centring and the minimum size, which serve as the defaults; centring afterwards
    // would move a restored window.
    restore_window_state();
    keep_position_when_shown(*this);

    // The window owns these three timers and receives the same event type from each, so the
    // timer's id is what picks the handler.
    Bind(wxEVT_TIMER, &MultiplayerWindow::on_selection_timer, this,
         selection_refresh_timer.GetId());
    Bind(wxEVT_TIMER, &MultiplayerWindow::on_server_update_timer, this,
         server_update_timer.GetId());
    Bind(wxEVT_TIMER, &MultiplayerWindow::send_heartbeat, this, heartbeat_timer.GetId());
    Bind(wxEVT_CLOSE_WINDOW, &MultiplayerWindow::on_close, this);

    // Comes last among the services: the session's events write to the status bar and drive
    // heartbeat_timer, whose handler is bound just above.
    session_->start();

    // Lays out and repaints once more later, when the constructor has finished and the sizers hold
    // their final contents.
    later_on_window(lifetime_, [this] {
        Layout();
        main_panel->Layout();
        Refresh();
        Update();
    });
    // The launch search started with the browser; the automatic refresh counts from now.
    restart_auto_refresh(server_update_timer, *browser_);
}

// The members, browser_ among them, are destroyed before the base class deletes the child
// controls. Everything that could reach the browser's rows or call back into the window is
// therefore cut off in this body, while both sides are still whole.
MultiplayerWindow::~MultiplayerWindow() {
    // Ended before anything else goes, since the deferred calls and the session were given this
    // lifetime.
    lifetime_.end();
    // Destroyed without a close (the toolkit's shutdown, tests): its state is kept all the same.
    if (!closing_) remember_window_state();
    // The wait's hooks from start_slot_wait capture this window and must not outlive it.
    browser_->slot_wait().drop();
    filter_save_timer_.Stop();
    answer_timer_.Stop();
    // The listeners set by listen_to_browser touch the list and the status bar, so they go before
    // the controls do.
    browser_->stop_listening();
    selection_refresh_timer.Stop();
    server_update_timer.Stop();
    heartbeat_timer.Stop();
    // The controls let go of the models before the list they point into goes.
    if (server_list) server_list->AssociateModel(nullptr);
    // Released here because it was made with this frame as its window, which is still complete at
    // this point.
    desktop_notifier.reset();
}

// Results are stored without a check, so a picture that failed has an entry as well; code that
// draws one tests IsOk first.
void MultiplayerWindow::load_images() {
    for (const ImageFile& image : IMAGE_FILES)
        icon_cache[image.key] = load_bitmap(ruta_relativa(image.file), image.natural);
}

// Leaves neuropol_font empty when any step fails, and create_widgets then falls back to a bold
// Swiss font.
void MultiplayerWindow::load_font() {
    const fs::path file = ruta_relativa("assets/fonts/Neuropol.otf");
    // With an error code, a path that cannot be examined counts as a missing file instead of
    // throwing out of the constructor.
    std::error_code ec;
    // A private font is registered once per process; later windows reuse it.
    static std::optional<bool> registered;
    // Tested before the registration, so a missing file leaves the result open and a later window
    // tries again. A registration that failed is remembered as false and not repeated in this
    // process.
    if (!fs::is_regular_file(file, ec)) return;
    if (!registered) registered = wxFont::AddPrivateFont(wx_path(file));
    if (!*registered) return;
    wxFont font(wxFontInfo(24).FaceName("Neuropol").Family(wxFONTFAMILY_DEFAULT));
    if (font.IsOk()) neuropol_font = font;
}

// The first request for a country loads its flag; later ones find it in the cache. The result is
// stored whatever it is, so a flag that cannot be read is not looked for on disk at each repaint.
const wxBitmap& MultiplayerWindow::get_flag_icon(const std::string& country_code) {
    auto it = icon_cache.find(country_code);
    if (it == icon_cache.end())
        it = icon_cache.emplace(country_code, load_bitmap(get_flag_path(country_code), true)).first;
    return it->second;
}

// Builds the window from top to bottom, each control owned by its parent window and each nested
// sizer by the sizer it is added to. The handlers are bound at the end, when the pointers they are
// bound through have been set.
void MultiplayerWindow::create_widgets() {
    main_panel = new wxPanel(this);
    auto* main_sizer = new wxBoxSizer(wxVERTICAL);

    // Top row: search and message of the day at the left, the title and the logo at the right.
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    // The index operator adds an empty bitmap for an unknown key, so a misspelt name gives a
    // button without an icon, not an error. The names must match the keys in IMAGE_FILES.
    find_button = icon_button(main_panel, "Find Servers", icon_cache["search"]);
    motd_button = icon_button(main_panel, "Message of the Day", icon_cache["message"]);
    top->Add(find_button, 0, wxALIGN_BOTTOM | wxLEFT, FromDIP(10));
    top->Add(motd_button, 0, wxALIGN_BOTTOM | wxLEFT, FromDIP(5));
    top->AddStretchSpacer();
    // The private font is loaded at 24 points and scaled by 0.8 to 19.2, close to the 20 points of
    // the fallback.
    title_label = new wxStaticText(main_panel, wxID_ANY, "MULTIPLAYER");
    if (neuropol_font)
        title_label->SetFont(neuropol_font->Scaled(0.8f));
    else
        title_label->SetFont(wxFontInfo(20).Family(wxFONTFAMILY_SWISS).Bold());
    top->Add(title_label, 0, wxALIGN_BOTTOM);
    // A local copy: the scaling below replaces this one and leaves the cached picture at its own
    // size.
    wxBitmap logo = icon_cache["powered_by"];
    // Drawn at its own size it would stay small at 150 and 200 %: it grows with the display.
    if (logo.IsOk() && FromDIP(logo.GetSize()) != logo.GetSize()) {
        const wxSize scaled = FromDIP(logo.GetSize());
        // Taken before the bitmap is replaced, while GetWidth still gives the old width. A logo
        // 200 wide at 150 % becomes 300 wide with a factor of 1.5; without the conversion to
        // double the division would give 1.
        const double factor = double(scaled.x) / logo.GetWidth();
        logo = wxBitmap(logo.ConvertToImage().Rescale(scaled.x, scaled.y, wxIMAGE_QUALITY_HIGH));
        // Already at the display's scale: the toolkit must not grow it again.
        logo.SetScaleFactor(factor);
    }
    if (logo.IsOk())
        top->Add(new wxStaticBitmap(main_panel, wxID_ANY, logo), 0, wxALIGN_BOTTOM | wxLEFT,
                 FromDIP(10));
    top->AddSpacer(FromDIP(10));
    main_sizer->Add(top, 0, wxEXPAND | wxBOTTOM, FromDIP(5));

    create_filter_row(main_sizer);

    // The server list.
    server_list = new wxDataViewCtrl(main_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxDV_ROW_LINES | wxDV_SINGLE);
    struct ColumnSpec {
        const char* header;
        const char* icon;
        int width;
        wxAlignment align;
    };
    // An entry's place in this array is also its column number in the model, so reordering entries
    // changes which value each column shows. Entries before classic::FIRST_TEXT_COLUMN are drawn
    // as icons, and that constant has to follow if an icon column is added or removed.
    const ColumnSpec columns[] = {
        {"", "globe", 26, wxALIGN_CENTER}, {"", "servers", 24, wxALIGN_CENTER},
        {"", "lock", 24, wxALIGN_CENTER},  {"Server Name", "", 240, wxALIGN_LEFT},
        {"Ping", "", 60, wxALIGN_CENTER},  {"Players", "", 80, wxALIGN_CENTER},
        {"Type", "", 100, wxALIGN_LEFT},   {"Map", "", 150, wxALIGN_LEFT},
    };
    for (unsigned int col = 0; col < std::size(columns); ++col) {
        const ColumnSpec& spec = columns[col];
        wxDataViewColumn* column;
        if (col < classic::FIRST_TEXT_COLUMN) {
            // The type name must be that of the values the model returns for these columns, or the
            // cells stay blank. Icon columns also lack the sortable flag, so a click on their
            // header does not sort.
            auto* renderer = new wxDataViewIconTextRenderer("wxDataViewIconText",
                                                            wxDATAVIEW_CELL_INERT, spec.align);
            const wxBitmap& header = icon_cache[spec.icon];
            if (header.IsOk())
                column = new wxDataViewColumn(header, renderer, col, FromDIP(spec.width),
                                              spec.align, wxDATAVIEW_COL_RESIZABLE);
            else
                column = new wxDataViewColumn("", renderer, col, FromDIP(spec.width), spec.align,
                                              wxDATAVIEW_COL_RESIZABLE);
        } else {
            // Centred in the row's height too: Windows' rows are taller than the text.
            auto* renderer = new wxDataViewTextRenderer("string", wxDATAVIEW_CELL_INERT,
                                                        spec.align | wxALIGN_CENTER_VERTICAL);
            // Resizable like the icon columns: the widths the player gives them are kept.
            column =
                new wxDataViewColumn(spec.header, renderer, col, FromDIP(spec.width), spec.align,
                                     wxDATAVIEW_COL_SORTABLE | wxDATAVIEW_COL_RESIZABLE);
        }
        // The list owns the column from here on. It has no model yet: reset_model attaches one
        // when the first rows come.
        server_list->AppendColumn(column);
    }
    main_sizer->Add(server_list, 1, wxEXPAND | wxALL, FromDIP(5));

    // The details notebook.
    notebook = new wxNotebook(main_panel, wxID_ANY);
    // Only the height is fixed; -1 leaves the width free. Added with proportion 0, the notebook
    // keeps its height and the server list above takes the extra room.
    notebook->SetMinSize(FromDIP(wxSize(-1, 210)));

    auto* players_page = new wxPanel(notebook);
    auto* players_sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(players_page, wxID_ANY, "Server Players"), 0, wxBOTTOM, FromDIP(2));
    players_list = new wxListCtrl(players_page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxLC_REPORT | wxBORDER_SUNKEN);
    // The order of these three columns is fixed by update_details_panel, which writes the score to
    // column 1 and the ping to column 2.
    players_list->AppendColumn("Player", wxLIST_FORMAT_LEFT, FromDIP(200));
    players_list->AppendColumn("Score", wxLIST_FORMAT_LEFT, FromDIP(60));
    players_list->AppendColumn("Ping", wxLIST_FORMAT_LEFT, FromDIP(60));
    left->Add(players_list, 1, wxEXPAND);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(new wxStaticText(players_page, wxID_ANY, "Friends"), 0, wxBOTTOM, FromDIP(2));
    auto* friends_row = new wxBoxSizer(wxHORIZONTAL);
    friends_listbox = new wxListBox(players_page, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                                    nullptr, wxLB_SINGLE | wxBORDER_SUNKEN);
    friends_row->Add(friends_listbox, 1, wxEXPAND);
    auto* friend_buttons = new wxBoxSizer(wxVERTICAL);
    add_friend_button = icon_button(players_page, "Add", icon_cache["add"]);
    remove_friend_button = icon_button(players_page, "Remove", icon_cache["delete"]);
    // Nothing is selected at first, so neither button has a name to act on; update_details_panel
    // disables Add again each time it refills the players.
    add_friend_button->Disable();
    remove_friend_button->Disable();
    friend_buttons->Add(add_friend_button, 0, wxEXPAND | wxBOTTOM, FromDIP(5));
    friend_buttons->Add(remove_friend_button, 0, wxEXPAND);
    friends_row->Add(friend_buttons, 0, wxLEFT, FromDIP(5));
    right->Add(friends_row, 1, wxEXPAND);
    players_sizer->Add(left, 1, wxEXPAND | wxALL, FromDIP(5));
    players_sizer->Add(right, 1, wxEXPAND | wxALL, FromDIP(5));
    players_page->SetSizer(players_sizer);
    notebook->AddPage(players_page, "Players");

    auto* details_page = new wxPanel(notebook);
    auto* details_sizer = new wxBoxSizer(wxHORIZONTAL);
    // Stays without a model until update_details_panel attaches one. Each call there makes a new
    // model for the given server, so the columns are bound by number, 0 for the property and 1 for
    // the value.
    details_view = new wxDataViewCtrl(details_page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxDV_ROW_LINES | wxDV_NO_HEADER);
    details_view->AppendTextColumn("Property", 0, wxDATAVIEW_CELL_INERT, 120);
    details_view->AppendIconTextColumn("Value", 1, wxDATAVIEW_CELL_INERT, 200);
    details_sizer->Add(details_view, 1, wxEXPAND | wxALL, FromDIP(5));
    auto* add_box = new wxStaticBoxSizer(wxVERTICAL, details_page, "Add a Server to the List");
    // Its controls are the box's siblings: Windows draws no frame around a box whose own
    // children include a button.
    auto* form = new wxFlexGridSizer(2, FromDIP(2), FromDIP(5));
    // The second column, with the text fields, takes the spare width; the labels keep theirs.
    form->AddGrowableCol(1);
    form->Add(new wxStaticText(details_page, wxID_ANY, "IP:"), 0, wxALIGN_CENTER_VERTICAL);
    ip_field = new wxTextCtrl(details_page, wxID_ANY);
    form->Add(ip_field, 1, wxEXPAND);
    form->Add(new wxStaticText(details_page, wxID_ANY, "Port:"), 0, wxALIGN_CENTER_VERTICAL);
    port_field = new wxTextCtrl(details_page, wxID_ANY);
    form->Add(port_field, 1, wxEXPAND);
    add_box->Add(form, 0, wxEXPAND | wxALL, FromDIP(5));
    add_server_button = icon_button(details_page, "Add Server", icon_cache["add"]);
    add_box->Add(add_server_button, 0, wxALIGN_RIGHT | wxALL, FromDIP(5));
    // The selected server's player-count history under the add-server box.
    auto* details_right = new wxBoxSizer(wxVERTICAL);
    details_right->Add(add_box, 0, wxEXPAND | wxBOTTOM, FromDIP(5));
    history_panel = new HistoryPanel(details_page);
    details_right->Add(history_panel, 1, wxEXPAND);
    details_sizer->Add(details_right, 1, wxEXPAND | wxALL, FromDIP(5));
    details_page->SetSizer(details_sizer);
    notebook->AddPage(details_page, "Server Details");

    auto* options_page = new wxPanel(notebook);
    auto* options_sizer = new wxBoxSizer(wxVERTICAL);
    options_view = new wxDataViewCtrl(options_page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxDV_ROW_LINES);
    options_view->AppendTextColumn("Property", 0, wxDATAVIEW_CELL_INERT, 200);
    options_view->AppendTextColumn("Value", 1, wxDATAVIEW_CELL_INERT, 200);
    options_sizer->Add(options_view, 1, wxEXPAND | wxALL, FromDIP(5));
    options_page->SetSizer(options_sizer);
    notebook->AddPage(options_page, "Options");

    auto* lobby_page = new wxPanel(notebook);
    auto* lobby_sizer = new wxBoxSizer(wxVERTICAL);
    auto* lobby_top = new wxBoxSizer(wxHORIZONTAL);
    lobby_top->Add(new wxStaticText(lobby_page, wxID_ANY, "Players in Lobby"), 0,
                   wxALIGN_CENTER_VERTICAL);
    lobby_top->AddStretchSpacer();
    lobby_refresh_button = icon_button(lobby_page, "Refresh", icon_cache["update"]);
    lobby_top->Add(lobby_refresh_button, 0);
    lobby_sizer->Add(lobby_top, 0, wxEXPAND | wxALL, FromDIP(5));
    lobby_listbox = new NameListBox(lobby_page, wxBORDER_SUNKEN);
    lobby_sizer->Add(lobby_listbox, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(5));
    lobby_page->SetSizer(lobby_sizer);
    notebook->AddPage(lobby_page, "Lobby");

    main_sizer->Add(notebook, 0, wxEXPAND | wxALL, FromDIP(5));

    // Bottom row.
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    settings_button = icon_button(main_panel, "Settings", icon_cache["cog"]);
    join_button = icon_button(main_panel, "Join", icon_cache["send"]);
    // Enabled once a server is picked, by the player or by find_and_reselect_server, and disabled
    // again when a search starts.
    join_button->Disable();
    bottom->Add(settings_button, 0, wxLEFT, FromDIP(10));
    bottom->AddStretchSpacer();
    bottom->Add(join_button, 0, wxRIGHT, FromDIP(10));
    main_sizer->Add(bottom, 0, wxEXPAND | wxALL, FromDIP(5));

    main_panel->SetSizer(main_sizer);

    // Tips of our own: the toolkit's own ones for cut fields do not show on every platform.
    status_bar =
        CreateStatusBar(2, wxSTB_SIZEGRIP | wxSTB_ELLIPSIZE_END | wxFULL_REPAINT_ON_RESIZE);
    // Skip lets the bar lay out its own fields as well. A change of width can cut a text that
    // fitted before or uncover one that did not, so the tip is checked again.
    status_bar->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        update_status_tip();
    });
    // The negative width makes the status field take what the fixed version field leaves over.
    const int widths[] = {-1, FromDIP(230)};
    const int styles[] = {wxSB_NORMAL, wxSB_NORMAL};
    status_bar->SetStatusWidths(2, widths);
    status_bar->SetStatusStyles(2, styles);
    SetStatusText("Ready.", 0);
    SetStatusText(wxString::FromUTF8(classic::version_field_text(launcher_version, std::nullopt)),
                  1);

    // Events.
    using Handler = void (MultiplayerWindow::*)(wxCommandEvent&);
    // One table works because these handlers share a signature. It copies the pointers as they are
    // now, so it has to come after the creation of every button in it.
    const std::pair<wxButton*, Handler> buttons[] = {
        {find_button, &MultiplayerWindow::find_servers},
        {motd_button, &MultiplayerWindow::motd_action},
        {join_button, &MultiplayerWindow::join_action},
        {settings_button, &MultiplayerWindow::open_settings_window},
        {add_friend_button, &MultiplayerWindow::add_friend_action},
        {remove_friend_button, &MultiplayerWindow::remove_friend_action},
        {lobby_refresh_button, &MultiplayerWindow::on_lobby_refresh},
        {add_server_button, &MultiplayerWindow::on_add_server},
    };
    for (const auto& [button, handler] : buttons) button->Bind(wxEVT_BUTTON, handler, this);
    status_bar->Bind(wxEVT_LEFT_DOWN, &MultiplayerWindow::on_status_bar_click, this);
    // Double click or Enter on a row takes the same path as the Join button, with an empty event
    // standing in for the click.
    server_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) {
        wxCommandEvent event;
        join_action(event);
    });
    server_list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED,
                      &MultiplayerWindow::on_server_selection_changed, this);
    // A header click re-sorts the rows; the toolkit's own list (Windows) keeps the highlight on
    // the same line, not the same server. The picked server is highlighted again, in sight.
    server_list->Bind(wxEVT_DATAVIEW_COLUMN_SORTED, [this](wxDataViewEvent& event) {
        // Passes the event on so that the toolkit's own handling of the sort still runs.
        event.Skip();
        find_and_reselect_server();
    });
    // Selecting and deselecting lead to the same handler, so it also hears when the last selected
    // player is let go.
    players_list->Bind(wxEVT_LIST_ITEM_SELECTED, &MultiplayerWindow::on_players_selection_changed,
                       this);
    players_list->Bind(wxEVT_LIST_ITEM_DESELECTED, &MultiplayerWindow::on_players_selection_changed,
                       this);
    friends_listbox->Bind(wxEVT_LISTBOX, &MultiplayerWindow::on_friends_selection_changed, this);
}

// Writes the first field only; the version in the second is left alone. A text that comes before
// the bar exists is dropped, which lets early callbacks call this freely.
void MultiplayerWindow::set_status(const std::string& text) {
    if (!status_bar) return;
    status_bar->SetStatusText(wxString::FromUTF8(display_line(text)), 0);
    update_status_tip();
}

// Measures the text against the room inside the field. With a field 300 wide and a border of 2,
// 296 remain: a text of 297 gets the tooltip, one of 296 does not.
void MultiplayerWindow::update_status_tip() {
    // A status cut with "..." shows whole in the tooltip over it.
    const wxString text = status_bar->GetStatusText(0);
    wxRect field;
    // Stays false if the field's rectangle cannot be had, so the tooltip is removed rather than
    // guessed at.
    bool cut = false;
    if (status_bar->GetFieldRect(0, field))
        cut = status_bar->GetTextExtent(text).x > field.width - 2 * status_bar->GetBorderX();
    // The tooltip is set only when its text differs, so repeated resizes do not restart one that
    // is already showing.
    if (!cut)
        status_bar->UnsetToolTip();
    else if (status_bar->GetToolTipText() != text)
        status_bar->SetToolTip(text);
}

// Field 0 is the status and field 1 the version; before the bar exists the answer is an empty
// string.
std::string MultiplayerWindow::status_text(int field) const {
    return status_bar ? status_bar->GetStatusText(field).utf8_string() : std::string();
}

}  // namespace tarnwick::ui
