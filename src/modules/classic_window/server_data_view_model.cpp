/*
 * Supplies the cells of three wxDataViewCtrl lists: servers, one server's details and its options.
 * The server model works on the browser's live rows and shares the icon cache, so both must
 * outlive it, and its row numbers hold only until those rows change. The other two models build
 * their rows once, in the constructor, and answer from that copy. Cell texts pass through one
 * helper that prepares them for display.
 */
#include "modules/classic_window/server_data_view_model.h"
#include "services/core/display_text.h"

namespace tarnwick::ui {

namespace {
// FromUTF8 returns an empty string for malformed UTF-8, so such bytes left by display_line would
// blank the whole cell.
wxString text(const std::string& utf8) {
    return wxString::FromUTF8(display_line(utf8));
}
// An invalid bitmap, such as the wxNullBitmap of a missing icon, becomes an empty bundle and the
// cell shows its label alone.
wxVariant icon_text(const wxString& label, const wxBitmap& bitmap) {
    wxVariant variant;
    variant << wxDataViewIconText(label, bitmap.IsOk() ? wxBitmapBundle(bitmap) : wxBitmapBundle());
    return variant;
}
}  // namespace

// ---- Server list ----

ServerDataViewModel::ServerDataViewModel(ServerBrowser* browser, IconCache* icon_cache,
                                         FlagIcon flag_icon)
    : wxDataViewIndexListModel(static_cast<unsigned int>(std::as_const(*browser).rows().size())),
      browser_(browser),
      icon_cache_(icon_cache),
      flag_icon_(std::move(flag_icon)) {}

unsigned int ServerDataViewModel::GetColumnCount() const {
    return static_cast<unsigned int>(classic::COLUMN_KEYS.size());
}

// GetValueByRow picks icons by key, not by index, so country_code, os and locked must be the keys
// before FIRST_TEXT_COLUMN; otherwise the announced type and the variant differ.
wxString ServerDataViewModel::GetColumnType(unsigned int col) const {
    return col < classic::FIRST_TEXT_COLUMN ? "wxDataViewIconText" : "string";
}

// Looks up with find, so a missing key adds no entry to the shared cache.
wxBitmap ServerDataViewModel::icon(const std::string& key) const {
    auto it = icon_cache_->find(key);
    return it == icon_cache_->end() ? wxNullBitmap : it->second;
}

void ServerDataViewModel::GetValueByRow(wxVariant& variant, unsigned int row,
                                        unsigned int col) const {
    // Checked against the rows as they are now, so a request for a row that has since gone gets an
    // empty text.
    if (row >= rows().size() || col >= classic::COLUMN_KEYS.size()) {
        variant = wxString();
        return;
    }
    const ServerRecord& server = rows()[row];
    const std::string_view key = classic::COLUMN_KEYS[col];
    if (key == "country_code")
        variant = icon_text("", flag_icon_(classic::flag_code(server)));
    else if (key == "os")
        variant = icon_text("", icon(classic::os_icon_key(server)));
    else if (key == "locked")
        variant = icon_text("", icon(classic::lock_icon_key(server)));
    else if (key == "hostname") {
        // A server found by one of its players names that player after its own name.
        const std::string player = browser_->matched_player(row);
        // Joined before text(), so display_line sees both names as one line: "Arena" matched
        // through "Bob" gives "Arena — Bob".
        std::string name = classic::cell_text(server, key);
        if (!player.empty()) name += " \u2014 " + player;
        variant = text(name);
    } else
        variant = text(classic::cell_text(server, key));
}

// The column is ignored, so a stale row is greyed across its whole width; false keeps the default
// look.
bool ServerDataViewModel::GetAttrByRow(unsigned int row, unsigned int,
                                       wxDataViewItemAttr& attr) const {
    // The last search's rows not yet refreshed are greyed.
    const std::vector<ServerRecord>& shown = rows();
    if (row >= shown.size() || !browser_->is_stale(shown[row])) return false;
    attr.SetColour(wxColour(128, 128, 128));
    attr.SetItalic(true);
    return true;
}

bool ServerDataViewModel::SetValueByRow(const wxVariant&, unsigned int, unsigned int) {
    return false;
}

unsigned int ServerDataViewModel::GetCount() const {
    return static_cast<unsigned int>(rows().size());
}

// Compares the records behind the two items. The direction is left to compare_servers, as its
// result is not negated here; a row out of range counts as equal.
int ServerDataViewModel::Compare(const wxDataViewItem& item1, const wxDataViewItem& item2,
                                 unsigned int column, bool ascending) const {
    const unsigned int row1 = GetRow(item1), row2 = GetRow(item2);
    if (row1 >= rows().size() || row2 >= rows().size() || column >= classic::COLUMN_KEYS.size())
        return 0;
    return classic::compare_servers(rows()[row1], rows()[row2], classic::COLUMN_KEYS[column],
                                    ascending);
}

// ---- Server details ----

ServerDetailsViewModel::ServerDetailsViewModel(const ServerRecord* server_data, FlagIcon flag_icon,
                                               IconCache* icon_cache)
    : wxDataViewIndexListModel(0), flag_icon_(std::move(flag_icon)), icon_cache_(icon_cache) {
    // The base starts with 0 rows because the count is known only once the rows are built; Reset
    // then announces it, so it has to come second.
    prepare_data(server_data);
    Reset(static_cast<unsigned int>(details_data_.size()));
}

void ServerDetailsViewModel::prepare_data(const ServerRecord* server_data) {
    for (const classic::DetailRow& row : classic::server_detail_rows(server_data)) {
        wxBitmap bitmap;
        // A flag takes precedence over an icon. With neither, or with an icon that is not cached,
        // the bitmap stays null and the value appears as text only.
        if (!row.flag.empty()) {
            bitmap = flag_icon_(row.flag);
        } else if (!row.icon.empty()) {
            auto it = icon_cache_->find(row.icon);
            if (it != icon_cache_->end()) bitmap = it->second;
        }
        details_data_.push_back({row.label, row.value, bitmap});
    }
}

wxString ServerDetailsViewModel::GetColumnType(unsigned int col) const {
    return col == 1 ? "wxDataViewIconText" : "string";
}

void ServerDetailsViewModel::GetValueByRow(wxVariant& variant, unsigned int row,
                                           unsigned int col) const {
    if (row >= details_data_.size()) {
        variant = wxString();
        return;
    }
    const Row& r = details_data_[row];
    if (col == 0)
        variant = text(r.label);
    else if (col == 1)
        variant = icon_text(text(r.value), r.icon);
    else
        variant = wxString();
}

// ---- Options ----

ServerOptionsViewModel::ServerOptionsViewModel(const ServerRecord* server_data)
    : wxDataViewIndexListModel(0) {
    prepare_data(server_data);
    Reset(static_cast<unsigned int>(options_data_.size()));
}

void ServerOptionsViewModel::prepare_data(const ServerRecord* server_data) {
    options_data_ = classic::server_option_rows(server_data);
}

void ServerOptionsViewModel::GetValueByRow(wxVariant& variant, unsigned int row,
                                           unsigned int col) const {
    // Each option is a pair: column 0 shows its first part, column 1 its second.
    if (row >= options_data_.size() || col > 1) {
        variant = wxString();
        return;
    }
    variant = text(col == 0 ? options_data_[row].first : options_data_[row].second);
}

}  // namespace tarnwick::ui
