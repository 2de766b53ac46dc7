#include "services/browser/game_start_watch.h"

#include "services/browser/server_browser.h"

namespace tarnwick {

std::string GameStartWatch::started(const std::string& server_name, Clock::time_point now) {
    watched_ = Watched{server_name, now};
    ++games_;
    return starting_game_text(server_name);
}

bool GameStartWatch::watching(Clock::time_point now) const {
    return watched_ && now - watched_->at < GAME_ENDED_AT_ONCE;
}

std::optional<std::string> GameStartWatch::ended(std::uint64_t game, Clock::time_point now) {
    if (game != games_ || !watching(now)) return std::nullopt;
    const std::string name = watched_->name;
    watched_.reset();
    return game_ended_at_once_text(name);
}

}  // namespace tarnwick
