/*
 * Wires a search's two callbacks to a window. Answers go straight into a shared inbox, which the
 * callback and the caller own together; the earlier snapshot is posted through the window's
 * dispatcher instead.
 */
#include "modules/launch_search.h"

#include <utility>

namespace tarnwick::ui {

std::shared_ptr<AnswerInbox> watch_launch_search(
    SearchPipelineOptions& options, const Lifetime& lifetime,
    std::function<void(std::optional<ServerSnapshot>)> show) {
    auto inbox = std::make_shared<AnswerInbox>();
    options.on_answer = [inbox](const ServerRecord& answer) { inbox->push(answer); };
    options.on_previous_snapshot = [show = std::move(show), post = window_dispatcher(lifetime)](
                                       std::optional<ServerSnapshot> snapshot) {
        post([show, snapshot = std::move(snapshot)]() mutable { show(std::move(snapshot)); });
    };
    return inbox;
}

}  // namespace tarnwick::ui
