#pragma once
// Waiting for a free slot on a full server: the window asks that one server again every
// SLOT_WAIT_POLL and feeds each answer (or its absence) here with the time. The wait ends when a
// slot is free, after SLOT_WAIT_LIMIT, when the server has not answered for
// SLOT_WAIT_SILENCE_LIMIT, or when the player cancels it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "services/discovery/server_record.h"

namespace tarnwick {

inline constexpr std::chrono::seconds SLOT_WAIT_POLL{5};
inline constexpr std::chrono::minutes SLOT_WAIT_LIMIT{30};
inline constexpr std::chrono::minutes SLOT_WAIT_SILENCE_LIMIT{1};

enum class SlotWaitState { waiting, slot_free, timed_out, server_gone, cancelled };

// True when the server answered with fewer players than it takes.
bool has_free_slot(const ServerRecord& server);
// A full server: it answered, takes players and has none free.
bool is_full(const ServerRecord& server);

// The question a join of a full server asks.
enum class FullServerChoice { wait, join_anyway, cancel };

// The question a join of a full server asks, e.g. "Packed is full (16/16). ..."
std::string full_server_question(const ServerRecord& server);

class SlotWait {
  public:
    using Clock = std::chrono::steady_clock;

    // server: the record as the list showed it (ip, port, hostname, counts).
    SlotWait(ServerRecord server, Clock::time_point started);

    // An answer of the poll, or none when the server did not answer.
    SlotWaitState on_answer(const std::optional<ServerRecord>& answer, Clock::time_point now);
    // The poll timer's tick: ends the wait at its limits even when no answer comes back.
    SlotWaitState on_tick(Clock::time_point now);
    void cancel();

    SlotWaitState state() const { return state_; }
    bool finished() const { return state_ != SlotWaitState::waiting; }
    // The server with the last answer merged in (for the join).
    const ServerRecord& server() const { return server_; }
    std::string ip() const;
    int port() const;

    // Status line while waiting, e.g. "Waiting for a slot (16/16, 3:05).", and the line for the
    // end.
    std::string status_text(Clock::time_point now) const;
    std::string end_text() const;

  private:
    SlotWaitState state_ = SlotWaitState::waiting;
    ServerRecord server_;
    Clock::time_point started_;
    Clock::time_point last_answer_;
};

}  // namespace tarnwick
