#include "modules/updates/update_report_dialog.h"

#include <wx/arrstr.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>

#include <chrono>
#include <utility>

#include "modules/resource_bitmaps.h"
#include "modules/updates/update_report_text.h"
#include "services/core/log.h"

namespace tarnwick::ui {

namespace {

const wxColour HEADER_BG(220, 220, 220);
const wxColour LOG_BG(0, 0, 0);
const wxColour LOG_TEXT(0, 255, 0);
const wxColour ADVICE_BG(240, 248, 255);
const wxColour ADVICE_TEXT(70, 70, 70);
const wxColour BUTTON_BAND_BG(248, 249, 250);

wxFont log_font() {
    wxFont font(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE).FaceName("Consolas"));
    if (!font.IsOk()) font = wxFont(wxFontInfo(9).Family(wxFONTFAMILY_TELETYPE));
    return font;
}

constexpr int HEADER_MARGIN = 15;

// The longest start of word that fits width, ending after a path separator where one allows it;
// at least one character.
std::size_t fitting_prefix(const wxString& word, int width, const wxWindow& measure) {
    std::size_t fits = 1;
    while (fits < word.length() && measure.GetTextExtent(word.Left(fits + 1)).x <= width) ++fits;
    if (fits < word.length())
        for (std::size_t i = fits; i > fits / 2; --i)
            if (word[i - 1] == '/' || word[i - 1] == '\\') return i;
    return fits;
}

// The text in lines no wider than width: broken at blanks, and inside a word (a long path) that
// is wider on its own.
wxString wrap_text(const wxString& text, int width, const wxWindow& measure) {
    wxString out;
    wxArrayString paragraphs = wxSplit(text, '\n', '\0');
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        if (p) out += '\n';
        wxString line;
        for (wxString word : wxSplit(paragraphs[p], ' ', '\0')) {
            const wxString joined = line.empty() ? word : line + " " + word;
            if (measure.GetTextExtent(joined).x <= width) {
                line = joined;
                continue;
            }
            if (!line.empty()) out += line + '\n';
            while (word.length() > 1 && measure.GetTextExtent(word).x > width) {
                const std::size_t cut = fitting_prefix(word, width, measure);
                out += word.Left(cut) + '\n';
                word = word.Mid(cut);
            }
            line = word;
        }
        out += line;
    }
    return out;
}

}  // namespace

UpdateReportDialog::UpdateReportDialog(wxWindow* parent, std::string message,
                                       std::vector<UpdateReportEntry> report)
    : wxDialog(parent, wxID_ANY, "Update Process Report", wxDefaultPosition,
               wxWindow::FromDIP(wxSize(650, 500), parent),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      message_(std::move(message)),
      report_(std::move(report)) {
    show_message = [this](const std::string& text, const std::string& caption, long style) {
        wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), style | wxCENTRE, this);
    };

    auto* main = new wxBoxSizer(wxVERTICAL);

    auto* header = new wxPanel(this);
    header->SetBackgroundColour(HEADER_BG);
    auto* header_sizer = new wxBoxSizer(wxVERTICAL);
    auto* title = new wxStaticText(header, wxID_ANY, "Update Process Report");
    title->SetFont(wxFont(wxFontInfo(14).Family(wxFONTFAMILY_DEFAULT).Bold()));
    header_sizer->Add(title, 0, wxALL, FromDIP(15));
    message_label = new wxStaticText(header, wxID_ANY, wxString::FromUTF8(message_));
    message_label->SetFont(wxFont(wxFontInfo(11)));
    header_sizer->Add(message_label, 0, wxLEFT | wxRIGHT | wxBOTTOM, HEADER_MARGIN);
    header->SetSizer(header_sizer);
    main->Add(header, 0, wxEXPAND);

    auto* log_label = new wxStaticText(this, wxID_ANY, "Detailed Log:");
    log_label->SetFont(wxFont(wxFontInfo(10).Bold()));
    main->Add(log_label, 0, wxLEFT | wxTOP, FromDIP(15));

    log_ctrl = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxBORDER_SIMPLE);
    log_ctrl->SetBackgroundColour(LOG_BG);
    log_ctrl->SetForegroundColour(LOG_TEXT);
    log_ctrl->SetFont(log_font());
    log_ctrl->SetDefaultStyle(wxTextAttr(LOG_TEXT, LOG_BG, log_font()));
    log_ctrl->SetValue(wxString::FromUTF8(_format_report()));
    log_ctrl->SetStyle(0, log_ctrl->GetLastPosition(), wxTextAttr(LOG_TEXT, LOG_BG));
    log_ctrl->SetInsertionPoint(0);
    main->Add(log_ctrl, 1, wxEXPAND | wxALL, FromDIP(15));

    auto* advice = new wxPanel(this);
    advice->SetBackgroundColour(ADVICE_BG);
    auto* advice_sizer = new wxBoxSizer(wxHORIZONTAL);
    // A picture, not the emoji: no font of its own needed on any system.
    advice_sizer->Add(
        new wxStaticBitmap(advice, wxID_ANY,
                           load_resource_bitmap("assets/icons/lightbulb.png", FromDIP(16))),
        0, wxALL, FromDIP(8));
    auto* advice_text = new wxStaticText(
        advice, wxID_ANY,
        "If issues persist, copy this log and share it with the community for assistance.");
    advice_text->SetForegroundColour(ADVICE_TEXT);
    advice_text->SetFont(wxFont(wxFontInfo(9)));
    advice_sizer->Add(advice_text, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
    advice->SetSizer(advice_sizer);
    main->Add(advice, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(15));

    main->Add(new wxStaticLine(this), 0, wxEXPAND | wxTOP, FromDIP(10));

    auto* buttons = new wxPanel(this);
    buttons->SetBackgroundColour(BUTTON_BAND_BG);
    auto* button_sizer = new wxBoxSizer(wxHORIZONTAL);
    button_sizer->AddStretchSpacer();
    copy_button = new wxButton(buttons, wxID_ANY, "Copy to Clipboard");
    button_sizer->Add(copy_button, 0, wxALL, FromDIP(10));
    close_button = new wxButton(buttons, wxID_OK, "Close");
    close_button->SetDefault();
    button_sizer->Add(close_button, 0, wxTOP | wxBOTTOM | wxRIGHT, FromDIP(10));
    buttons->SetSizer(button_sizer);
    main->Add(buttons, 0, wxEXPAND);

    SetSizer(main);
    wrap_message();
    CentreOnParent();
    // A long failure (a path, the system's reason) wraps to the dialog's width as it changes.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        wrap_message();
        event.Skip();
    });

    copy_button->Bind(wxEVT_BUTTON, &UpdateReportDialog::on_copy, this);
}

void UpdateReportDialog::wrap_message() {
    const int width = GetClientSize().x - 2 * HEADER_MARGIN;
    if (width <= 0 || width == wrapped_width_) return;
    wrapped_width_ = width;
    message_label->SetLabelText(wrap_text(wxString::FromUTF8(message_), width, *message_label));
    Layout();
}

std::string UpdateReportDialog::_format_report() const {
    return format_update_report(report_, std::chrono::system_clock::now());
}

void UpdateReportDialog::on_copy(wxCommandEvent&) {
    if (!wxTheClipboard->Open()) {
        show_message("Could not access clipboard.", "Error", wxOK | wxICON_ERROR);
        return;
    }
    wxTheClipboard->SetData(new wxTextDataObject(log_ctrl->GetValue()));
    wxTheClipboard->Close();
    show_message("Log copied to clipboard successfully!", "Success", wxOK | wxICON_INFORMATION);
}

bool show_update_outcome(wxWindow* parent, const std::filesystem::path& file) {
    const std::optional<UpdateResult> outcome = take_update_outcome(file);
    if (!outcome) return false;
    if (outcome->success) {
        log_line("The update was applied.");
        return false;
    }
    log_line("The update was not applied: " + outcome->message);
    UpdateReportDialog dialog(parent, outcome->message, outcome->report);
    dialog.ShowModal();
    return true;
}

}  // namespace tarnwick::ui
