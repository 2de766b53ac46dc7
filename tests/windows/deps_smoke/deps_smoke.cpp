// Shows that the static Windows libraries scripts/windows-deps builds work together in one
// program: a frame with a notebook, a list control and a data view, a PNG and a JPEG painted
// through a graphics context, a timer, a libcurl handle (no transfer), a ZIP read through libzip
// and JSON. Prints one line per check, then "deps-smoke: passed" or "deps-smoke: FAILED".
// Usage: deps_smoke <png> <jpeg> <zip holding hello.txt> [milliseconds to stay open]
#include <curl/curl.h>
#include <wx/dataview.h>
#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/listctrl.h>
#include <wx/mstream.h>
#include <wx/notebook.h>
#include <wx/wx.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Shared by all checks; the exit code and the last line depend on it alone.
int failures = 0;

// Prints one result and counts a failure without stopping, so one run shows as many results as it
// can. The flush keeps the lines already printed if a later step crashes.
void check(bool ok, const std::string& what) {
    std::printf("deps-smoke: %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
}

// libcurl is the Schannel build, HTTP(S) only, and hands out an easy handle.
void check_curl() {
    // Global setup has to come before the easy handle, and the global cleanup after that handle is
    // gone.
    check(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK, "curl_global_init");
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const std::string tls = info && info->ssl_version ? info->ssl_version : "";
    check(tls.find("Schannel") != std::string::npos,
          "libcurl " + std::string(info->version) + " TLS: " + tls);
    bool https = false, other = false;
    // The list of names ends with a null pointer. "http" changes neither flag, "https" sets the
    // one that is needed, and a name such as "ftp" would set the other and fail the check.
    for (const char* const* p = info->protocols; p && *p; ++p) {
        if (std::strcmp(*p, "https") == 0)
            https = true;
        else if (std::strcmp(*p, "http") != 0)
            other = true;
    }
    check(https && !other, "libcurl speaks HTTP and HTTPS only");
    CURL* handle = curl_easy_init();
    check(handle != nullptr, "curl_easy_init");
    if (handle) {
        // This only stores the address in the handle; nothing connects to it.
        check(curl_easy_setopt(handle, CURLOPT_URL, "https://127.0.0.1/") == CURLE_OK,
              "curl_easy_setopt");
        curl_easy_cleanup(handle);
    }
    curl_global_cleanup();
}

// Reads the start of hello.txt. A missing entry or a failed read leaves the text empty, so it
// shows up in the last check and needs no branch of its own.
void check_zip(const char* path) {
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_RDONLY, &error);
    check(archive != nullptr, std::string("libzip ") + zip_libzip_version() + " opens the archive");
    if (!archive) return;
    std::string text;
    if (zip_file_t* file = zip_fopen(archive, "hello.txt", 0)) {
        char buffer[256];
        zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        // A negative count means a read error, and must not be turned into an unsigned length.
        if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
        zip_fclose(file);
    }
    zip_close(archive);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The prefix has 16 characters, as many as the message shows.
    check(text.rfind("Hello from a ZIP", 0) == 0,
          "libzip reads an entry: '" + text.substr(0, 16) + "'");
}

void check_json() {
    auto doc = nlohmann::json::parse(R"({"servers":[{"port":27888}]})");
    // dump writes no blanks by default, so the text must come back exactly as it was parsed.
    check(doc["servers"][0]["port"].get<int>() == 27888 &&
              doc.dump() == R"({"servers":[{"port":27888}]})",
          "nlohmann::json parses and writes");
}

// The window that tries the controls, the painting and the timer. The constructor builds
// everything and starts the timer, on_paint notes that drawing got through, and on_tick reports
// once and later closes the window, which lets the program end without a user.
class SmokeFrame : public wxFrame {
  public:
    SmokeFrame(const wxImage& png, const wxImage& jpeg, int stay_ms)
        : wxFrame(nullptr, wxID_ANY, "Windows libraries", wxDefaultPosition, wxSize(900, 700)),
          png_(png),
          jpeg_(jpeg),
          stay_ms_(stay_ms) {
        // Controls are created with a parent that deletes them, and windows delete their sizers,
        // so the plain pointers kept here own nothing.
        auto* notebook = new wxNotebook(this, wxID_ANY);
        auto* page = new wxPanel(notebook);
        list_ = new wxListCtrl(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxLC_REPORT | wxLC_SINGLE_SEL);
        list_->AppendColumn("Server", wxLIST_FORMAT_LEFT, 180);
        list_->AppendColumn("Players", wxLIST_FORMAT_RIGHT, 70);
        view_ = new wxDataViewListCtrl(page, wxID_ANY);
        view_->AppendTextColumn("Map", wxDATAVIEW_CELL_INERT, 150);
        view_->AppendProgressColumn("Ping");
        const char* names[] = {"Alpha squad", "Bravo", "Charlie's place"};
        for (int i = 0; i < 3; ++i) {
            list_->InsertItem(i, names[i]);
            // The three rows show 2/16, 6/16 and 10/16.
            list_->SetItem(i, 1, wxString::Format("%d/16", 4 * i + 2));
            wxVector<wxVariant> row;
            row.push_back(wxVariant(wxString::Format("dm_map%02d", i + 1)));
            // The progress column takes a whole number as a percentage: 30, 60 and 90.
            row.push_back(wxVariant(static_cast<long>(30 * (i + 1))));
            view_->AppendItem(row);
        }
        list_->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(list_, 1, wxEXPAND | wxALL, 4);
        row->Add(view_, 1, wxEXPAND | wxALL, 4);
        page->SetSizer(row);
        notebook->AddPage(page, "Lists", true);
        notebook->AddPage(new wxPanel(notebook), "Other");

        canvas_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 330));
        // wxAutoBufferedPaintDC requires this style: the paint handler draws the whole background,
        // and the system does not erase it first.
        canvas_->SetBackgroundStyle(wxBG_STYLE_PAINT);
        canvas_->Bind(wxEVT_PAINT, &SmokeFrame::on_paint, this);
        ticks_label_ = new wxStaticText(this, wxID_ANY, "Timer ticks: 0");

        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(notebook, 1, wxEXPAND | wxALL, 4);
        column->Add(canvas_, 0, wxEXPAND | wxALL, 4);
        column->Add(ticks_label_, 0, wxALL, 6);
        SetSizer(column);

        // The timer was given no owner, so it sends its events to itself and the handler is bound
        // there.
        timer_.Bind(wxEVT_TIMER, &SmokeFrame::on_tick, this);
        timer_.Start(100);
    }

  private:
    void on_paint(wxPaintEvent&) {
        // Created before anything can return, since Windows keeps asking for a repaint until a
        // paint DC has been made in the handler.
        wxAutoBufferedPaintDC dc(canvas_);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        // Leaves painted_ false, which on_tick reports as a failure once it has waited long
        // enough.
        if (!gc) return;
        // The sizes scale the pictures: the 800x600 JPEG is halved and the 64x64 PNG doubled.
        gc->DrawBitmap(gc->CreateBitmapFromImage(jpeg_), 8, 8, 400, 300);
        gc->DrawBitmap(gc->CreateBitmapFromImage(png_), 430, 8, 128, 128);
        // Half-transparent fill over the photo: alpha goes through the context.
        gc->SetBrush(wxBrush(wxColour(0, 120, 255, 110)));
        gc->SetPen(wxPen(wxColour(0, 60, 160), 3));
        gc->DrawRoundedRectangle(60, 60, 300, 120, 12);
        gc->SetFont(wxFont(wxFontInfo(14).Bold()), *wxBLACK);
        gc->DrawText("PNG 64x64 (16-bit)", 430, 150);
        gc->DrawText("JPEG 800x600", 430, 180);
        // Set only after the last drawing call, so the report cannot come before a full pass.
        painted_ = true;
    }

    void on_tick(wxTimerEvent&) {
        ++ticks_;
        ticks_label_->SetLabel(wxString::Format("Timer ticks: %d", ticks_));
        // Reports on the first tick after a paint, or at tick 200, about 20 seconds in, if none
        // came; a window that never paints therefore fails instead of hanging.
        if (!reported_ && (painted_ || ticks_ >= 200)) {
            reported_ = true;
            check(painted_, "painted through wxGraphicsContext (" +
                                wxGraphicsRenderer::GetDefaultRenderer()->GetName().ToStdString() +
                                ")");
            check(ticks_ >= 1, "wxTimer ticks");
            check(list_->GetItemCount() == 3 && view_->GetItemCount() == 3,
                  "list control and data view hold their rows");
            // The stay is counted in ticks of 100 ms: with 1500 ms and a report at tick 3, the
            // window closes at tick 18. Anything below 100 ms comes to 0, and it closes in this
            // same tick.
            closing_at_ = ticks_ + stay_ms_ / 100;
        }
        if (reported_ && ticks_ >= closing_at_) {
            // Stopped first so that no further tick arrives while the window is going away. The
            // forced close cannot be refused, and with the last window gone the event loop ends.
            timer_.Stop();
            Close(true);
        }
    }

    wxImage png_, jpeg_;
    int stay_ms_;
    wxListCtrl* list_ = nullptr;
    wxDataViewListCtrl* view_ = nullptr;
    wxPanel* canvas_ = nullptr;
    wxStaticText* ticks_label_ = nullptr;
    wxTimer timer_;
    int ticks_ = 0, closing_at_ = 0;
    bool painted_ = false, reported_ = false;
};

// Runs the checks that need no window first, then opens the frame. Returning false from OnInit
// ends the program without entering the event loop.
class SmokeApp : public wxApp {
  public:
    bool OnInit() override {
        if (argc < 4) {
            std::fprintf(stderr, "usage: deps_smoke <png> <jpeg> <zip> [stay-ms]\n");
            // Counted as a failure because main looks at the count, not at what wxEntry returns.
            ++failures;
            return false;
        }
        // Messages go to standard error; the usual log window would wait for someone to close it.
        wxLog::SetActiveTarget(new wxLogStderr);
        // No image type beyond BMP can be read or written before its handler is there.
        wxInitAllImageHandlers();
        wxImage png(argv[1], wxBITMAP_TYPE_PNG), jpeg(argv[2], wxBITMAP_TYPE_JPEG);
        check(png.IsOk() && png.GetWidth() == 64 && png.GetHeight() == 64, "PNG read (64x64)");
        check(jpeg.IsOk() && jpeg.GetWidth() == 800 && jpeg.GetHeight() == 600,
              "JPEG read (800x600)");
        // Written and read back in memory: the encoders work too.
        for (auto type : {wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_JPEG}) {
            wxImage square(8, 8);
            square.SetRGB(wxRect(0, 0, 8, 8), 200, 40, 40);
            wxMemoryOutputStream out;
            wxImage back;
            if (square.SaveFile(out, type)) {
                wxMemoryInputStream in(out);
                back.LoadFile(in, type);
            }
            // JPEG loses a little, so a red value from 193 to 207 is accepted. IsOk comes first
            // because an image that failed to load has no size or pixels to ask for.
            check(back.IsOk() && back.GetWidth() == 8 && std::abs(back.GetRed(3, 3) - 200) < 8,
                  type == wxBITMAP_TYPE_PNG ? "PNG written and read back"
                                            : "JPEG written and read back");
        }
        check_curl();
        check_zip(argv[3].utf8_str());
        check_json();
        // Without the last argument the window closes as soon as it has reported.
        long stay_ms = 0;
        if (argc > 4) argv[4].ToLong(&stay_ms);
        // Nothing to paint without both pictures; the failed reads were counted above.
        if (!png.IsOk() || !jpeg.IsOk()) return false;
        (new SmokeFrame(png, jpeg, static_cast<int>(stay_ms)))->Show();
        return true;
    }
};

}  // namespace

// Names the application class for wxWidgets but defines no main, which leaves room for the one
// below.
wxIMPLEMENT_APP_NO_MAIN(SmokeApp);

int main(int argc, char** argv) {
    // Returns only after the event loop has ended or OnInit has refused, so the count is final by
    // then.
    wxEntry(argc, argv);
    std::printf("deps-smoke: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
