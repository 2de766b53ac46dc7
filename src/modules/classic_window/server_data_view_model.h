#pragma once
// The classic window's list models: the server list, the "Server Details" rows and the
// "Options" rows, each an index-list model over data the window owns or the model prepared.
#include <wx/bitmap.h>
#include <wx/dataview.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "services/browser/server_browser.h"
#include "services/classic_window/classic_window_logic.h"
#include "services/discovery/server_record.h"

namespace tarnwick::ui {

using IconCache = std::map<std::string, wxBitmap>;
// The flag of a country code ("un" and unknown codes have one too).
using FlagIcon = std::function<const wxBitmap&(const std::string& country_code)>;

class ServerDataViewModel : public wxDataViewIndexListModel {
  public:
    // Shows the browser's rows with the window's icons and flags; copies none of them.
    ServerDataViewModel(ServerBrowser* browser, IconCache* icon_cache, FlagIcon flag_icon);

    unsigned int GetColumnCount() const override;
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool GetAttrByRow(unsigned int row, unsigned int col, wxDataViewItemAttr& attr) const override;
    bool SetValueByRow(const wxVariant& variant, unsigned int row, unsigned int col) override;
    unsigned int GetCount() const override;
    int Compare(const wxDataViewItem& item1, const wxDataViewItem& item2, unsigned int column,
                bool ascending) const override;

    const std::vector<ServerRecord>& data() const { return rows(); }

  private:
    wxBitmap icon(const std::string& key) const;
    // Read only: the browser keeps what it counted of them.
    const std::vector<ServerRecord>& rows() const { return std::as_const(*browser_).rows(); }

    ServerBrowser* browser_;
    IconCache* icon_cache_;
    FlagIcon flag_icon_;
};

class ServerDetailsViewModel : public wxDataViewIndexListModel {
  public:
    // server may be null: no rows.
    ServerDetailsViewModel(const ServerRecord* server_data, FlagIcon flag_icon,
                           IconCache* icon_cache);

    unsigned int GetColumnCount() const override { return 2; }
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

    struct Row {
        std::string label;
        std::string value;
        wxBitmap icon;  // null when the row has none
    };
    const std::vector<Row>& details_data() const { return details_data_; }

  private:
    void prepare_data(const ServerRecord* server_data);

    FlagIcon flag_icon_;
    IconCache* icon_cache_;
    std::vector<Row> details_data_;
};

class ServerOptionsViewModel : public wxDataViewIndexListModel {
  public:
    explicit ServerOptionsViewModel(const ServerRecord* server_data);

    unsigned int GetColumnCount() const override { return 2; }
    wxString GetColumnType(unsigned int) const override { return "string"; }
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

    const std::vector<OptionRow>& options_data() const { return options_data_; }

  private:
    void prepare_data(const ServerRecord* server_data);

    std::vector<OptionRow> options_data_;
};

}  // namespace tarnwick::ui
