#pragma once
// The launch search of a window that shows the last search's servers until it delivers: the
// answers are gathered for the window to take in batches, and the snapshot the search reads
// before asking anything is handed to the window.
#include <functional>
#include <memory>
#include <optional>

#include "modules/ui_async.h"
#include "services/discovery/server_search.h"
#include "services/filter/server_list_view.h"

namespace tarnwick::ui {

// Fills options.on_answer and options.on_previous_snapshot; show runs on the interface thread
// while lifetime lives. Returns the inbox the answers go to.
std::shared_ptr<AnswerInbox> watch_launch_search(
    SearchPipelineOptions& options, const Lifetime& lifetime,
    std::function<void(std::optional<ServerSnapshot>)> show);

}  // namespace tarnwick::ui
