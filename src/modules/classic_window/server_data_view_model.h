#pragma once
// The classic window's list models: the server list, the "Server Details" rows and the
// "Options" rows, each an index-list model over data the window owns or the model prepared.
#include <wx/bitmap.h>
#include <wx/dataview.h>

#include <map>
#include <string>
#include <vector>

#include "services/classic_window/classic_window_logic.h"
#include "services/discovery/server_record.h"

namespace tarnwick::ui {

class MultiplayerWindow;

using IconCache = std::map<std::string, wxBitmap>;

class ServerDataViewModel : public wxDataViewIndexListModel {
  public:
    // Refers to the window's list, icons and flags; copies none of them.
    ServerDataViewModel(std::vector<ServerRecord>* data, IconCache* icon_cache,
                        MultiplayerWindow* parent_frame);

    unsigned int GetColumnCount() const override;
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool GetAttrByRow(unsigned int row, unsigned int col, wxDataViewItemAttr& attr) const override;
    bool SetValueByRow(const wxVariant& variant, unsigned int row, unsigned int col) override;
    unsigned int GetCount() const override;
    // Merges new_data into the record at row and repaints the row; a row outside the list is
    // ignored.
    void update_server_data(unsigned int row, const ServerRecord& new_data);
    int Compare(const wxDataViewItem& item1, const wxDataViewItem& item2, unsigned int column,
                bool ascending) const override;

    // A new list (the next search); the caller resets the model with its size.
    void set_data(std::vector<ServerRecord>* data) { data_ = data; }
    const std::vector<ServerRecord>& data() const { return *data_; }

  private:
    wxBitmap icon(const std::string& key) const;

    std::vector<ServerRecord>* data_;
    IconCache* icon_cache_;
    MultiplayerWindow* parent_frame_;
};

class ServerDetailsViewModel : public wxDataViewIndexListModel {
  public:
    // server may be null: no rows.
    ServerDetailsViewModel(const ServerRecord* server_data, MultiplayerWindow* parent_frame,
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
    void _prepare_data(const ServerRecord* server_data);

    MultiplayerWindow* parent_frame_;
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
    void _prepare_data(const ServerRecord* server_data);

    std::vector<OptionRow> options_data_;
};

}  // namespace tarnwick::ui
