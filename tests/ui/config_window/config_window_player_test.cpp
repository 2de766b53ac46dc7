// The settings dialog as a player meets it: shown modally, driven by the toolkit's simulated
// mouse and keyboard, and pictured tab by tab for people to look at.
//
// Pictures: run
//   xvfb-run -a -s "-screen 0 1280x1024x24" ./tests/tarnwick_ui_tests
//   --gtest_filter='ConfigWindowPictures.*'
// from the build folder; the PNGs land in <build>/screenshots/config_window/.
#include <gtest/gtest.h>
#include <wx/statbox.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "build_paths.h"
#include "config_window_fixture.h"
#include "services/settings/player_profile.h"
#include "ui_screenshot.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

wxPoint centre_of(wxWindow* window) {
    const wxRect rect = window->GetScreenRect();
    return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
}

// Runs steps one after the other from a timer while a modal loop turns; each step returns true
// once it is done. Gives up (ending the dialog) after limit.
class ModalScript {
  public:
    ModalScript(wxDialog* dialog, std::vector<std::function<bool()>> steps,
                std::chrono::milliseconds limit = 20s)
        : dialog_(dialog),
          steps_(std::move(steps)),
          deadline_(std::chrono::steady_clock::now() + limit) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
        timer_.Start(30);
    }
    bool finished() const { return next_ == steps_.size(); }

  private:
    void tick() {
        // Also after the last step: a key or click the toolkit lost must not leave the modal
        // loop turning for ever.
        if (std::chrono::steady_clock::now() > deadline_) {
            timer_.Stop();
            if (dialog_->IsModal()) dialog_->EndModal(wxID_ABORT);
            return;
        }
        if (!finished() && steps_[next_]()) ++next_;
    }

    wxDialog* dialog_;
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    wxTimer timer_;
};

// Clicks the centre of a control now and then until done() holds: a simulated click can be lost
// while the toolkit is still busy (slow builds under a sanitizer), and clicking on every tick
// would make double clicks.
std::function<bool()> click_until(wxUIActionSimulator& input, wxWindow* target,
                                  std::function<bool()> done) {
    auto ticks = std::make_shared<int>(0);
    return [&input, target, done = std::move(done), ticks] {
        if (done()) return true;
        if ((*ticks)++ % 30 == 0) {
            input.MouseMove(centre_of(target));
            input.MouseClick();
        }
        return false;
    };
}

// A player types a new name, saves it, saves the dialog and opens it again.
TEST_F(ConfigWindowTest, PlayerRenamesThemselvesWithMouseAndKeyboard) {
    create(default_options());
    wxUIActionSimulator input;
    ConfigWindow* d = dialog;
    {
        ModalScript script(
            d,
            {
                [&] { return d->IsShownOnScreen(); },
                click_until(input, d->player_name_field,
                            [&] { return d->player_name_field->HasFocus(); }),
                [&] {
                    d->player_name_field->SelectAll();
                    input.Text("Specter");
                    return true;
                },
                [&] {
                    // Typing a different name: Save on, Verify off.
                    return d->player_name_field->GetValue() == "Specter" &&
                           d->save_name_button->IsEnabled() && !d->verify_button->IsEnabled();
                },
                click_until(input, d->save_name_button, [&] { return boxes.size() == 1; }),
                click_until(input, d->save_button, [&] { return !d->IsModal(); }),
            },
            60s);
        const int result = d->ShowModal();
        // The script (and its timer) ends here, before the dialog is replaced below.
        // The last click ends the modal loop before the script can see it: OK (not the script's
        // abort at its deadline) says every step was done.
        EXPECT_EQ(result, wxID_OK);
        ASSERT_EQ(boxes.size(), 1u);
    }
    EXPECT_EQ(boxes[0].message, "Player Name saved: Specter");
    EXPECT_EQ(PlayerProfile(public_.data_folder()).get_player_name(), "Specter");
    // The dialog's Save also wrote its table.
    EXPECT_EQ(setting("General", "ui_style"), "modern");

    open();
    EXPECT_EQ(dialog->player_name_field->GetValue(), "Specter");
    EXPECT_FALSE(dialog->save_name_button->IsEnabled());
    EXPECT_TRUE(dialog->verify_button->IsEnabled());
}

// The close box and Escape end a modal dialog with the cancel result.
TEST_F(ConfigWindowTest, EscapeClosesWithoutSaving) {
    create(default_options());
    const std::string before = test::read_text(settings_file());
    wxUIActionSimulator input;
    ConfigWindow* d = dialog;
    wxRect last;  // the dialog may still move once shown (Wine centres it afterwards)
    ModalScript script(d, {
                              [&] {
                                  const wxRect now = d->GetScreenRect();
                                  const bool settled = d->IsShownOnScreen() && now == last;
                                  last = now;
                                  return settled;
                              },
                              [&] {
                                  d->native_style_radio->SetValue(true);
                                  return true;
                              },
                              [&, ticks = 0]() mutable {
                                  // The key goes where the focus is: put it inside and wait for
                                  // it there. No click: one that lands while the dialog is still
                                  // being placed can hit Save.
                                  wxWindow* focus = wxWindow::FindFocus();
                                  if (!focus || wxGetTopLevelParent(focus) != d) {
                                      if (ticks++ % 10 == 0) {
                                          // X servers without a window manager give the keys
                                          // to the window under the pointer.
                                          input.MouseMove(centre_of(d->notebook));
                                          d->notebook->SetFocus();
                                      }
                                      return false;
                                  }
                                  input.Char(WXK_ESCAPE);
                                  return true;
                              },
                          });
    EXPECT_EQ(d->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(test::read_text(settings_file()), before);
}

// Distinct colours in the picture: a blank or black capture has one or two.
std::size_t colour_count(const fs::path& file) {
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG)) return 0;
    std::vector<std::uint32_t> seen;
    const unsigned char* data = image.GetData();
    for (int i = 0; i < image.GetWidth() * image.GetHeight() && seen.size() < 64; i += 7) {
        const std::uint32_t c = (data[3 * i] << 16) | (data[3 * i + 1] << 8) | data[3 * i + 2];
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    }
    return seen.size();
}

using ConfigWindowPictures = ConfigWindowTest;

TEST_F(ConfigWindowPictures, SixTabs) {
    write_profile("Profile001.gdb", test::profile_bytes("Ember"));
    {
        ConfigManager config;
        config.set("Friends", "friend_names", "Ember,Ghost,Halcyon");
        config.set("General", "update_frequency", "15");
    }
    test::write_text(tools_.path() / "HIDFIX.zip", "archive");
    open();
    dialog->verify_status->SetLabel("Verification successful.");
    const fs::path folder =
        fs::path(tarnwick::test::binary_dir()) / "screenshots" / "config_window";
    const char* names[] = {"1_player",  "2_general",       "3_game",
                           "4_friends", "5_notifications", "6_advanced"};
    for (std::size_t i = 0; i < 6; ++i) {
        dialog->notebook->SetSelection(i);
        pump_until([] { return false; }, 150ms);
        const fs::path file = folder / (std::string(names[i]) + ".png");
        ASSERT_TRUE(test::save_window_screenshot(dialog, file)) << file;
        EXPECT_GT(colour_count(file), 4u) << file;
    }
}

// Every group of every tab shows its frame, after a verification too: the middle of each box's
// bottom edge differs from the page just below it.
TEST_F(ConfigWindowPictures, EveryGroupShowsItsFrame) {
    write_profile("Profile001.gdb", test::profile_bytes("Ember"));
    open();
    verify_and_wait();
    const fs::path folder =
        fs::path(tarnwick::test::binary_dir()) / "screenshots" / "config_window";
    for (std::size_t i = 0; i < dialog->notebook->GetPageCount(); ++i) {
        dialog->notebook->SetSelection(i);
        pump_until([] { return false; }, 150ms);
        const std::string tab = dialog->notebook->GetPageText(i).utf8_string();
        const fs::path file = folder / ("frames_" + tab + ".png");
        ASSERT_TRUE(test::save_window_screenshot(dialog, file)) << file;
        wxImage image;
        ASSERT_TRUE(image.LoadFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG));
        const double scale = double(image.GetWidth()) / dialog->GetSize().x;
        int boxes = 0;
        for (wxWindow* child : dialog->notebook->GetPage(i)->GetChildren()) {
            if (!child->IsKindOf(wxCLASSINFO(wxStaticBox))) continue;
            ++boxes;
            wxRect rect = child->GetScreenRect();
            rect.Offset(-dialog->GetScreenPosition());
            const int mid = int((rect.x + rect.width / 2) * scale);
            const int bottom = int(rect.GetBottom() * scale);
            const int below = std::min(image.GetHeight() - 1, bottom + int(4 * scale));
            auto differs = [&](int x, int y) {
                return std::abs(image.GetRed(x, y) - image.GetRed(mid, below)) +
                           std::abs(image.GetGreen(x, y) - image.GetGreen(mid, below)) +
                           std::abs(image.GetBlue(x, y) - image.GetBlue(mid, below)) >
                       30;
            };
            bool frame = false;
            for (int y = bottom - int(4 * scale); y <= bottom && !frame; ++y)
                for (int x = mid - 5; x <= mid + 5 && !frame; ++x) frame = differs(x, y);
            EXPECT_TRUE(frame) << tab << ": no frame around \"" << child->GetLabel().utf8_string()
                               << "\"; see " << file;
        }
        EXPECT_GT(boxes, 0) << tab;
    }
}

// Verify changes nothing on the tab but the status text: the group frames and every control
// are drawn as before, the keyboard focus included.
TEST_F(ConfigWindowPictures, PlayerTabAfterVerify) {
    open();
    dialog->notebook->SetSelection(0);
    pump_until([] { return false; }, 150ms);
    const fs::path folder =
        fs::path(tarnwick::test::binary_dir()) / "screenshots" / "config_window";
    const fs::path before = folder / "player_before_verify.png";
    const fs::path after = folder / "player_after_verify.png";
    ASSERT_TRUE(test::save_window_screenshot(dialog, before)) << before;
    verify_and_wait();
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Verification successful.");
    pump_until([] { return false; }, 300ms);
    ASSERT_TRUE(test::save_window_screenshot(dialog, after)) << after;

    wxImage first, second;
    ASSERT_TRUE(first.LoadFile(wxString::FromUTF8(before.string()), wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(second.LoadFile(wxString::FromUTF8(after.string()), wxBITMAP_TYPE_PNG));
    ASSERT_EQ(first.GetSize(), second.GetSize());
    // The status text's place, in the picture's pixels (it may be scaled).
    const double scale = double(first.GetWidth()) / dialog->GetSize().x;
    wxRect status = dialog->verify_status->GetScreenRect();
    status.Offset(-dialog->GetScreenPosition());
    status = wxRect(int(status.x * scale), int(status.y * scale), int(status.width * scale) + 1,
                    int(status.height * scale) + 1);
    status.Inflate(2);
    int changed = 0;
    for (int y = 0; y < first.GetHeight(); ++y)
        for (int x = 0; x < first.GetWidth(); ++x)
            if (!status.Contains(x, y) && (first.GetRed(x, y) != second.GetRed(x, y) ||
                                           first.GetGreen(x, y) != second.GetGreen(x, y) ||
                                           first.GetBlue(x, y) != second.GetBlue(x, y)))
                ++changed;
    EXPECT_EQ(changed, 0) << "pixels changed outside the status text; see " << after;
}

}  // namespace
}  // namespace tarnwick::ui
