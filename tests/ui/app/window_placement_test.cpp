// Where the classic window and the diagnostics dialog without a parent first appear under a real
// window manager (openbox, on this suite's own display): in the middle of the screen. What went
// astray was the first window a process shows, so each test is sharpest run on its own.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/timer.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_paths.h"
#include "classic_window_fixture.h"
#include "modules/browser_start.h"
#include "modules/diagnostics/diagnostic_window.h"
#include "platform/platform.h"
#include "test_support.h"
#include "ui_pump.h"

// Last: Xlib's macros collide with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> find_openbox() {
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
        const fs::path path = fs::path(folder) / "openbox";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// The outer rectangle (frame included) of this process's shown top-level window with the title,
// as the window manager placed it.
struct Placed {
    int x = 0, y = 0, width = 0, height = 0;
};

class X11Screen {
  public:
    X11Screen() : display_(XOpenDisplay(nullptr)) {}
    ~X11Screen() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
    int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

    // A manager owns the screen's WM_S selection (a property it leaves behind says nothing).
    bool manager_running() {
        const std::string name = "WM_S" + std::to_string(DefaultScreen(display_));
        return XGetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False)) != 0;
    }

    // Once the manager has framed the window (it tells the frame's size in _NET_FRAME_EXTENTS).
    std::optional<Placed> placed(const std::string& title) {
        XSync(display_, False);
        const Window window = find(DefaultRootWindow(display_), title);
        if (!window) return std::nullopt;
        const auto extents = property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
        XWindowAttributes attributes;
        if (!extents || !XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        const long left = (*extents)[0], right = (*extents)[1], top = (*extents)[2],
                   bottom = (*extents)[3];
        return Placed{x - int(left), y - int(top), attributes.width + int(left + right),
                      attributes.height + int(top + bottom)};
    }

  private:
    std::optional<std::vector<long>> property(Window window, const char* name, Atom type,
                                              unsigned long count) {
        Atom actual;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        const Atom atom = XInternAtom(display_, name, False);
        std::optional<std::vector<long>> values;
        if (XGetWindowProperty(display_, window, atom, 0, long(count), False, type, &actual,
                               &format, &items, &after, &data) == Success &&
            data && format == 32 && items == count) {
            const long* longs = reinterpret_cast<const long*>(data);
            values.emplace(longs, longs + items);
        }
        if (data) XFree(data);
        return values;
    }

    Window find(Window window, const std::string& title) {
        char* name = nullptr;
        bool match = false;
        if (XFetchName(display_, window, &name) && name) match = title == name;
        if (name) XFree(name);
        if (match) {
            const auto pid = property(window, "_NET_WM_PID", XA_CARDINAL, 1);
            XWindowAttributes attributes;
            if (pid && (*pid)[0] == long(getpid()) &&
                XGetWindowAttributes(display_, window, &attributes) &&
                attributes.map_state == IsViewable)
                return window;
        }
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display_, window, &root, &parent, &children, &count))
            for (unsigned int i = 0; i < count && !found; ++i) found = find(children[i], title);
        if (children) XFree(children);
        return found;
    }

    Display* display_;
};

class WindowPlacementTest : public test::ClassicWindowFixture {
  protected:
    void SetUp() override {
        const std::optional<fs::path> openbox = find_openbox();
        if (!openbox) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
        ASSERT_TRUE(screen_.ok());
        // Nothing to reach: the diagnostics' checks end at once.
        test::write_loopback_config(public_folder.data_folder(), {{"server_list_url", ""},
                                                                  {"lobby_url", ""},
                                                                  {"update_check_url", ""},
                                                                  {"motd_url", ""}});
        platform::StartOptions options;
        options.program = *openbox;
        options.args = {"--sm-disable"};
        std::string error;
        manager_ = platform::start_process(options, error);
        ASSERT_TRUE(manager_) << error;
        ASSERT_TRUE(test::wait_for([&] { return screen_.manager_running(); }));
    }
    void TearDown() override {
        ClassicWindowFixture::TearDown();
        if (manager_) manager_->terminate();
        test::wait_for([&] { return !screen_.manager_running(); });
    }

    // Where the window stands once the manager has framed it and any late move has landed.
    std::optional<Placed> wait_placed(const std::string& title) {
        std::optional<Placed> placed;
        if (!test::pump_until([&] { return (placed = screen_.placed(title)).has_value(); }))
            return std::nullopt;
        test::pump_for(300ms);
        return screen_.placed(title);
    }

    // The window's frame stands in the middle of the screen (its borders may differ a little
    // from what the toolkit expected).
    void expect_centred(const std::string& title, const std::optional<Placed>& placed) {
        ASSERT_TRUE(placed) << title << " was never shown framed";
        std::cout << title << " placed at " << placed->x << "," << placed->y << " size "
                  << placed->width << "x" << placed->height << " on " << screen_.width() << "x"
                  << screen_.height() << "\n";
        constexpr int SLACK = 30;
        EXPECT_NEAR(placed->x + placed->width / 2, screen_.width() / 2, SLACK);
        EXPECT_NEAR(placed->y + placed->height / 2, screen_.height() / 2, SLACK);
        EXPECT_GT(placed->x, SLACK);
        EXPECT_GT(placed->y, SLACK);
    }

    void save_screen(const std::string& name) {
        const fs::path shot = fs::path(test::binary_dir()) / "screenshots" / name;
        fs::create_directories(shot.parent_path());
        if (std::system(("import -window root '" + shot.string() + "' 2>/dev/null").c_str()) != 0)
            std::cout << "no screenshot: " << shot << "\n";
    }

    X11Screen screen_;
    std::unique_ptr<platform::Process> manager_;
};

TEST_F(WindowPlacementTest, ClassicWindowOpensCentred) {
    open_window_only(make_browser(classic_browser_policy()));
    expect_centred("Tarnwick", wait_placed("Tarnwick"));
    save_screen("classic_placed.png");
}

// As at the first start: shown modally, without a parent.
TEST_F(WindowPlacementTest, FirstStartDiagnosticsOpenCentred) {
    const std::string title = "Tarnwick Diagnostics";
    DiagnosticWindow dialog(nullptr);
    dialog.show_message = [](const std::string&, const std::string&, long) {};
    std::optional<Placed> placed;
    int ticks = 0, framed_at = -1;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        if (framed_at < 0 && screen_.placed(title)) framed_at = ticks;
        // A few ticks after it was framed, so any late move has landed.
        if (framed_at >= 0 && ticks >= framed_at + 3) {
            placed = screen_.placed(title);
            save_screen("diagnostics_placed.png");
        }
        if (placed || ticks > 100) {
            timer.Stop();
            dialog.EndModal(wxID_CANCEL);
        }
    });
    timer.Start(100);
    dialog.ShowModal();
    expect_centred(title, placed);
    test::pump_until([&] { return dialog.pass_threads() == 0; }, 30s);
}

}  // namespace
}  // namespace tarnwick::ui
#endif
