#pragma once
// The player-count history as both windows show it: the last day's chart under the busiest hour.
// The reads run in the background; the window only draws what came back.
#include <wx/wx.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "modules/ui_async.h"
#include "services/history/history_rules.h"
#include "services/history/player_history.h"

namespace tarnwick::ui {

// Reads one server's history off the interface thread and keeps the last result.
class HistoryFetcher {
  public:
    // ready runs on the interface thread when a read came back (repaint then).
    explicit HistoryFetcher(std::function<void()> ready) : ready_(std::move(ready)) {}

    // The view of the server at address, read again when the history was written since; null
    // until the first read for it came back. Interface thread only.
    const history::HistoryView* view(const std::shared_ptr<history::PlayerHistory>& store,
                                     const std::string& address);

  private:
    std::function<void()> ready_;
    std::optional<history::HistoryView> view_;
    std::uint64_t view_version_ = 0;
    bool reading_ = false;
    Lifetime lifetime_;
};

struct HistoryColours {
    wxColour text;
    wxColour frame;
    wxColour line;
};

// The busiest-hour line and the chart inside box; "Not enough history yet" while view is null.
void draw_history(wxDC& dc, const wxRect& box, const history::HistoryView* view,
                  const HistoryColours& colours);

// The classic window's history: a small panel that draws the selected server's.
class HistoryPanel : public wxPanel {
  public:
    explicit HistoryPanel(wxWindow* parent);
    // The server whose history is shown (empty address: none).
    void show_server(std::shared_ptr<history::PlayerHistory> store, std::string address);

  private:
    void on_paint(wxPaintEvent& event);

    std::shared_ptr<history::PlayerHistory> store_;
    std::string address_;
    HistoryFetcher fetcher_;
};

}  // namespace tarnwick::ui
