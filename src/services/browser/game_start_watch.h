#pragma once
// After Join, both windows' status line: the game is starting for that server, and, should the
// game end within GAME_ENDED_AT_ONCE, that it ended at once (it most likely never reached the
// server). No timer of its own: the window tells it when the game was seen ended. Interface
// thread only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

class GameStartWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // A game was started to join server_name (its address when it has no name): the status
    // text. It becomes game number current(); an earlier game's end is no longer told.
    std::string started(const std::string& server_name, Clock::time_point now = Clock::now());
    // Another join began: the game watched so far is no longer told.
    void stop() { watched_.reset(); }
    // Whether the game watched is young enough that its end would still be told.
    bool watching(Clock::time_point now = Clock::now()) const;
    // Game number game was seen ended at now: the status text when that game is the one watched
    // and it ended at once. Ends the watch.
    std::optional<std::string> ended(std::uint64_t game, Clock::time_point now = Clock::now());
    // The number of the last game started.
    std::uint64_t current() const { return games_; }

  private:
    struct Watched {
        std::string name;
        Clock::time_point at;
    };
    std::optional<Watched> watched_;
    std::uint64_t games_ = 0;
};

}  // namespace tarnwick
