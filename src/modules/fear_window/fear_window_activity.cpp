// Lobby presence of the themed window (start-up login, heartbeat, background swap, lobby notices,
// posting) and its friends and favourites (the list, the checks after a search). The rules live
// in services/activity_checks; this file applies them.
#include "modules/fear_window/fear_multiplayer_window.h"
#include "services/core/log.h"
#include "services/lobby/lobby_controller.h"
#include "services/settings/config_manager.h"

namespace tarnwick::ui {

// ---- Lobby presence ----

void FearMultiplayerWindow::apply_login(LoginResult result) {
    update_background_for_credentials(std::string(login_result_text(result)));
}

void FearMultiplayerWindow::on_heartbeat(wxTimerEvent&) {
    session_->heartbeat();
}

// IsSameAs compares the shared image data, not the pixels. It works because the background is set
// by assignment, and copies of a wxImage share their data.
std::string FearMultiplayerWindow::background_name() const {
    if (bg_image_raw_ && bg_image_red_ && bg_image_raw_->IsSameAs(*bg_image_red_)) return "red";
    return "normal";
}

void FearMultiplayerWindow::update_background_for_credentials(const std::string& status) {
    // No value means this status leaves the background as it is. Whether a red picture was loaded
    // is passed in, as it takes part in the choice.
    auto wanted_kind = activity::background_for_login(status, bg_image_red_.has_value());
    if (!wanted_kind) return;
    const std::optional<wxImage>& wanted =
        *wanted_kind == activity::Background::red ? bg_image_red_ : bg_image_normal_;
    // With the wanted picture already up, a repeated login result costs no rescaling and no
    // repaint.
    if (!wanted || (bg_image_raw_ && bg_image_raw_->IsSameAs(*wanted))) return;
    bg_image_raw_ = wanted;
    wxSize size = GetClientSize();
    // Scaling needs a positive size. With an empty client area only the source picture is swapped,
    // and bg_bitmap_ stays as it was.
    if (size.x > 0 && size.y > 0) {
        bg_bitmap_ = wxBitmap(bg_image_raw_->Scale(size.x, size.y, wxIMAGE_QUALITY_NORMAL));
        Refresh();
    }
}

void FearMultiplayerWindow::show_notice(const activity::Notice& notice) {
    if (notice.play_sound && radio_sound) radio_sound->play();
    if (show_notification) show_notification(notice.title, notice.message);
}

void FearMultiplayerWindow::on_lobby_notification(const std::string& event_type,
                                                  const std::string& player_name) {
    auto settings = activity::read_notification_settings(session_->settings());
    auto notice = activity::lobby_notice(event_type, player_name, settings, is_game_running());
    if (notice) show_notice(*notice);
}

// A count of 12 is passed on as the name "12 players", so settings and the running game are
// weighed just as for a single player.
void FearMultiplayerWindow::on_lobby_summary(const std::string& event_type, std::size_t count) {
    // Told like one arrival or departure, with the count in place of the name.
    on_lobby_notification(event_type, std::to_string(count) + " players");
}

void FearMultiplayerWindow::post_message_action() {
    if (!ask_text) return;
    // One post is on its way at most: once it has ended, a newer successful post is the one
    // sent, so the lobby took it.
    if (post_sent_ && !session_->lobby().post_in_progress()) {
        // A changed time means the post went through: with 100 stored in after, a last post time
        // of 160 clears the draft, while 100 still there keeps it to be offered again. The text is
        // compared too, so a draft that differs from the one sent is kept.
        if (session_->lobby().last_post_time() != post_sent_->after &&
            post_draft_ == post_sent_->text)
            post_draft_.clear();
        post_sent_.reset();
    }
    auto entered = ask_text(std::string(activity::POST_PROMPT_TEXT),
                            std::string(activity::POST_PROMPT_TITLE), post_draft_);
    if (!entered) return;
    // Stored before the text is judged, so one that is too long or refused comes back at the next
    // prompt. Cancelling returns earlier and leaves the old draft alone.
    post_draft_ = *entered;
    activity::PostDecision decision = activity::decide_post_message(*entered);
    switch (decision.action) {
        case activity::PostDecision::Action::ignore:
            return;
        case activity::PostDecision::Action::too_long:
            show_message(std::string(activity::MESSAGE_TOO_LONG_TEXT),
                         std::string(activity::MESSAGE_TOO_LONG_TITLE), wxOK | wxICON_ERROR);
            return;
        case activity::PostDecision::Action::post:
            break;
    }
    // Must be read before post_message: a post that ended quickly could already have moved the
    // time, and its success would then look like a failure.
    const double last_post = session_->lobby().last_post_time();
    OpResult result = session_->lobby().post_message(decision.text);
    // Success here only means the post is under way; the next call of this method finds out how it
    // ended. The text is kept as entered, not as decision.text, because it is later compared with
    // post_draft_.
    if (result.success) post_sent_ = SentPost{*entered, last_post};
    if (!result.success)
        show_message(result.message, std::string(activity::POST_REFUSED_TITLE),
                     wxOK | wxICON_WARNING);
}

// ---- Friends ----

void FearMultiplayerWindow::action_add_friend() {
    // Both selections are checked against the current lists, as either can be -1 or lie past the
    // end.
    if (selected_index < 0 || selected_index >= static_cast<int>(browser_->rows().size())) return;
    const PlayerList& players = browser_->rows()[selected_index].players();
    if (selected_player_index < 0 || selected_player_index >= static_cast<int>(players.size()))
        return;
    std::string name(player_name(players[selected_player_index]));
    if (name.empty()) return;
    switch (browser_->friends().add(name)) {
        case FriendsWatch::Added::already_there:
            show_message(activity::already_friend_text(name), std::string(activity::INFO_TITLE),
                         wxOK | wxICON_INFORMATION);
            return;
        case FriendsWatch::Added::unstorable:
            show_message(activity::unstorable_friend_text(name),
                         std::string(activity::INVALID_NAME_TITLE), wxOK | wxICON_WARNING);
            return;
        case FriendsWatch::Added::added:
            break;
    }
    // Reached only when the name was newly added; after a refusal the player stays selected.
    selected_player_index = -1;
    Refresh();
}

void FearMultiplayerWindow::on_add_friend_by_name() {
    if (!ask_text) return;
    auto entered = ask_text("Enter friend name:", "Add Friend", "");
    if (!entered) return;
    // The current names go in so that the decision can take existing friends into account before
    // anything is added.
    activity::FriendNameDecision decision =
        activity::decide_friend_name(*entered, browser_->friends().names());
    using Action = activity::FriendNameDecision::Action;
    switch (decision.action) {
        case Action::ignore:
            return;
        case Action::warn:
            show_message(decision.message, decision.title, wxOK | wxICON_WARNING);
            return;
        case Action::inform:
            show_message(decision.message, decision.title, wxOK | wxICON_INFORMATION);
            return;
        case Action::add:
            break;
    }
    browser_->friends().add(decision.name);
    Refresh();
}

void FearMultiplayerWindow::action_remove_friend() {
    // The sign test has to come first: -1 cast to std::size_t would become the largest possible
    // index. When nothing is removed, the selection stays.
    if (selected_friend_index < 0 ||
        !browser_->friends().remove(static_cast<std::size_t>(selected_friend_index)))
        return;
    selected_friend_index = -1;
    Refresh();
}

// ---- Activity checks after a search ----

void FearMultiplayerWindow::check_activity(bool favourites_too) {
    // Events are handled in the order the check returns them. Each one replaces the status text,
    // so after several the last one's stays visible, while each notice an event carries is shown.
    for (const auto& event :
         browser_->friends().check(browser_->all(), favourites_too, is_game_running())) {
        set_status(event.status);
        if (event.notice) show_notice(*event.notice);
    }
}

}  // namespace tarnwick::ui
