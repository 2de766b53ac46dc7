/*
 * Reads a server's player history in the background and draws it as a line of text with a chart.
 * Painting drives the reads: a paint of the panel asks the fetcher for a view, which may start a
 * read, and the finished read asks for another paint. The drawing keeps no state of its own and
 * copes with a missing view, so a paint never waits for a read.
 */
#include "modules/history_chart.h"

#include <wx/dcbuffer.h>

#include <chrono>
#include <utility>
#include <vector>

namespace tarnwick::ui {

// One read runs at a time. If the address changes meanwhile, the old read still lands, and the
// repaint it triggers calls this again, which starts the read for the new address.
const history::HistoryView* HistoryFetcher::view(
    const std::shared_ptr<history::PlayerHistory>& store, const std::string& address) {
    if (!store || address.empty()) return nullptr;
    // Taken before the read, so a write during it leaves a newer version in the store and the next
    // call reads again.
    const std::uint64_t version = store->version();
    const bool same_server = view_ && view_->address == address;
    if ((!same_server || view_version_ != version) && !reading_) {
        reading_ = true;
        run_async([store, address, version] {
            std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
            return std::make_pair(store->view(address, now, history::local_utc_offset()), version);
        })
            .then_on_window(
                lifetime_,
                [this](std::pair<history::HistoryView, std::uint64_t> read) {
                    reading_ = false;
                    view_ = std::move(read.first);
                    view_version_ = read.second;
                    if (ready_) ready_();
                },
                [this](const std::string&) { reading_ = false; });
    }
    // An outdated view of the same server stays on show while its newer one is read. The pointer
    // is into view_, so it must not be kept across events.
    return same_server ? &*view_ : nullptr;
}

void draw_history(wxDC& dc, const wxRect& box, const history::HistoryView* view,
                  const HistoryColours& colours) {
    dc.SetTextForeground(colours.text);
    const wxString text = wxString::FromUTF8(view ? view->text : history::NOT_ENOUGH_HISTORY_TEXT);
    const wxSize text_size = dc.GetTextExtent(text);
    const int line_height = text_size.y;
    wxRect frame;
    // With a 16 pixel line, boxes under 44 pixels high take this layout.
    if (box.height < 2 * line_height + 12) {
        // A low box: the text beside the chart.
        dc.DrawText(text, box.x, box.y + (box.height - line_height) / 2);
        const int left = box.x + text_size.x + line_height;
        frame = wxRect(left, box.y, box.GetRight() - left + 1, box.height);
    } else {
        int top = box.y;
        dc.DrawText(text, box.x, top);
        top += line_height + 2;
        // The caption only where the box has room for it and a chart.
        if (box.GetBottom() - top >= 2 * line_height + 16) {
            dc.DrawText(wxString::FromUTF8(history::CHART_CAPTION), box.x, top);
            top += line_height + 2;
        }
        frame = wxRect(box.x, top, box.width, box.GetBottom() - top + 1);
    }
    // Long text can leave a negative width here. Past this check the deflated frame is at least 4
    // pixels each way.
    if (frame.height < 8 || frame.width < 8) return;
    dc.SetPen(wxPen(colours.frame));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(frame);
    if (!view) return;
    const wxRect inner = wxRect(frame).Deflate(2);
    const history::Chart chart =
        history::chart(view->last_day, view->now, inner.width, inner.height);
    dc.SetPen(wxPen(colours.line, 2));
    dc.SetBrush(wxBrush(colours.line));
    for (const auto& line : chart.lines) {
        // A lone point has no line to draw, so it becomes a 3 by 3 square centred on it.
        if (line.size() == 1) {
            dc.DrawRectangle(inner.x + line[0].x - 1, inner.y + line[0].y - 1, 3, 3);
            continue;
        }
        std::vector<wxPoint> points;
        points.reserve(line.size());
        for (const auto& p : line) points.emplace_back(inner.x + p.x, inner.y + p.y);
        dc.DrawLines(static_cast<int>(points.size()), points.data());
    }
    // The scale: what the top of the box stands for.
    if (!chart.lines.empty()) {
        const wxString peak = wxString::Format("%d", chart.top_players);
        dc.DrawText(peak, frame.GetRight() - dc.GetTextExtent(peak).x - 3, frame.y + 1);
    }
}

HistoryPanel::HistoryPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY), fetcher_([this] { Refresh(); }) {
    // wxAutoBufferedPaintDC needs this style, and on_paint then has to clear the background
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(FromDIP(wxSize(200, 24)));
    Bind(wxEVT_PAINT, &HistoryPanel::on_paint, this);
}

void HistoryPanel::show_server(std::shared_ptr<history::PlayerHistory> store, std::string address) {
    store_ = std::move(store);
    address_ = std::move(address);
    Refresh();
}

void HistoryPanel::on_paint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    // Checked after the clear, so an empty address wipes the old chart.
    if (address_.empty()) return;
    dc.SetFont(GetFont());
    const wxRect box = wxRect(GetClientSize()).Deflate(FromDIP(2));
    draw_history(dc, box, fetcher_.view(store_, address_),
                 {wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT),
                  wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT),
                  wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)});
}

}  // namespace tarnwick::ui
