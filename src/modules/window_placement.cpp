#include "modules/window_placement.h"

#include <memory>

namespace tarnwick::ui {

void keep_position_when_shown(wxTopLevelWindow& window) {
    auto first = std::make_shared<bool>(true);
    window.Bind(wxEVT_SHOW, [&window, first](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown() || !*first) return;
        *first = false;
        // The toolkit moves only when the position changes, so step aside and back.
        const wxPoint position = window.GetPosition();
        window.Move(position.x + 1, position.y);
        window.Move(position);
    });
}

}  // namespace tarnwick::ui
