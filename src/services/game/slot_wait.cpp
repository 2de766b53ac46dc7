/*
 * Runs the wait as a small state machine driven from outside: answers and timer ticks bring the
 * time with them, and no clock is read here. Each answer is merged into the kept record, which
 * then serves the free-slot test, the status line and the join address. Once the state has left
 * waiting it is final, whatever arrives later.
 */
#include "services/game/slot_wait.h"

#include <cstdio>

#include "services/discovery/server_display.h"

namespace tarnwick {

bool has_free_slot(const ServerRecord& server) {
    // A record without a positive maximum has no free slot, whatever at_capacity says of it.
    return max_players(server) > 0 && !at_capacity(server);
}

bool is_full(const ServerRecord& server) {
    return at_capacity(server) && !is_offline(server);
}

// Silence is counted from the start, so a server that never answers is given up after one minute.
SlotWait::SlotWait(ServerRecord server, Clock::time_point started)
    : server_(std::move(server)), started_(started), last_answer_(started) {}

SlotWaitState SlotWait::on_answer(const std::optional<ServerRecord>& answer,
                                  Clock::time_point now) {
    if (finished()) return state_;
    if (answer) {
        server_.merge(*answer);
        last_answer_ = now;
        // Tested before the limits, so a free slot reported at 30:00 or later still wins if no
        // tick has ended the wait.
        if (has_free_slot(server_)) {
            state_ = SlotWaitState::slot_free;
            return state_;
        }
    }
    return on_tick(now);
}

SlotWaitState SlotWait::on_tick(Clock::time_point now) {
    if (finished()) return state_;
    // The total limit goes first: a late tick that finds both limits passed reports timed_out.
    if (now - started_ >= SLOT_WAIT_LIMIT)
        state_ = SlotWaitState::timed_out;
    else if (now - last_answer_ >= SLOT_WAIT_SILENCE_LIMIT)
        state_ = SlotWaitState::server_gone;
    return state_;
}

void SlotWait::cancel() {
    // A cancel after the end must not overwrite the reason the wait ended.
    if (!finished()) state_ = SlotWaitState::cancelled;
}

std::string SlotWait::ip() const {
    return server_ip(server_);
}

int SlotWait::port() const {
    // 0 stands for a missing port, which launch_game refuses as out of range.
    return server_port(server_).value_or(0);
}

namespace {

std::string shown_name(const ServerRecord& server) {
    std::string name = server_name(server);
    if (name.empty()) name = server_address_key(server);
    return name;
}

// A long name cut for the status line, on a character boundary.
std::string short_name(const ServerRecord& server) {
    constexpr std::size_t MAX = 24;
    std::string name = shown_name(server);
    if (name.size() <= MAX) return name;
    // MAX counts bytes, dots included. A 30-byte name is cut at 21; if byte 21 continues a
    // character begun at byte 20, the cut moves back to 20.
    std::size_t end = MAX - 3;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end) + "...";
}

}  // namespace

std::string full_server_question(const ServerRecord& server) {
    return shown_name(server) + " is full (" + players_text(server) +
           ").\n\nWait for a free slot? Tarnwick asks the server every 5 seconds and joins as "
           "soon as a player leaves.";
}

std::string SlotWait::status_text(Clock::time_point now) const {
    // Part seconds are dropped: 125.9 seconds show as 2:05.
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
    if (waited < 0) waited = 0;
    char clock[32];
    std::snprintf(clock, sizeof clock, "%lld:%02lld", static_cast<long long>(waited / 60),
                  static_cast<long long>(waited % 60));
    // Short: the status line shares its row with the version text; the server is the selected
    // row.
    return "Waiting for a slot (" + players_text(server_) + ", " + clock + ").";
}

std::string SlotWait::end_text() const {
    // The texts spell out the limits, so they must change together with SLOT_WAIT_LIMIT and
    // SLOT_WAIT_SILENCE_LIMIT.
    switch (state_) {
        case SlotWaitState::slot_free:
            return "A slot is free on " + short_name(server_) + ", joining...";
        case SlotWaitState::timed_out:
            return "Stopped waiting for a slot after 30 minutes.";
        case SlotWaitState::server_gone:
            return "Stopped waiting: no answer for a minute.";
        case SlotWaitState::cancelled:
            return "Stopped waiting for a slot.";
        case SlotWaitState::waiting:
            break;
    }
    return {};
}

}  // namespace tarnwick
