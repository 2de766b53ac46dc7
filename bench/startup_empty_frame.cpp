// The yardstick of the start-up benchmark: the emptiest wx program with a frame. At its first
// idle event (the frame shown, nothing left to do) it prints "IDLE" and waits to be ended.
#include <wx/app.h>
#include <wx/frame.h>

#include <cstdio>

namespace {

class EmptyFrameApp : public wxApp {
  public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Empty", wxDefaultPosition, wxSize(800, 600));
        frame->Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
            event.Skip();
            if (told_) return;
            told_ = true;
            std::printf("IDLE\n");
            std::fflush(stdout);
        });
        frame->Show();
        return true;
    }

  private:
    bool told_ = false;
};

}  // namespace

wxIMPLEMENT_APP(EmptyFrameApp);
