/*
 * Runs run_interface_loop on the real wx main loop, with a factory that makes frames which close
 * themselves, so no user is needed. A Script feeds in the style and restart answers and records
 * the calls in order, which the tests compare with the expected sequence. The last test checks the
 * style choice alone, without a window.
 */
#include "modules/interface_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tarnwick::ui {
namespace {

// Closes itself as soon as the main loop runs, asking for a restart or not.
class StandInFrame : public wxFrame, public RestartableWindow {
  public:
    // The queued call waits for the event loop, so the frame is fully built by then. The restart
    // wish is set before the forced close, so it is in place when the loop ends.
    StandInFrame(bool restart) : wxFrame(nullptr, wxID_ANY, "stand-in") {
        CallAfter([this, restart] {
            should_restart = restart;
            Close(true);
        });
    }
};

// A frame without the restart contract counts as "no restart".
class PlainFrame : public wxFrame {
  public:
    PlainFrame() : wxFrame(nullptr, wxID_ANY, "plain") {
        CallAfter([this] { Close(true); });
    }
};

// Each start takes one style and one restart answer from the front, so both queues need an entry
// for every expected start. The factory's callbacks keep a pointer to the Script, which must
// outlive the loop.
struct Script {
    std::deque<std::string> styles;
    std::deque<bool> restarts;
    std::vector<std::string> events;

    InterfaceFactory factory() {
        InterfaceFactory f;
        f.run_diagnostics = [this] { events.push_back("diagnostics"); };
        f.read_ui_style = [this] {
            std::string style = styles.front();
            styles.pop_front();
            events.push_back("style:" + style);
            return style;
        };
        auto make = [this](const char* name) {
            return [this, name]() -> wxFrame* {
                events.push_back(name);
                bool restart = restarts.front();
                restarts.pop_front();
                return new StandInFrame(restart);
            };
        };
        f.create_classic = make("classic");
        f.create_themed = make("themed");
        return f;
    }
};

// The first answer, true, makes the loop read the style again and build the other window; the
// second, false, ends it.
TEST(InterfaceLoop, FirstStartRunsDiagnosticsOnceThenFollowsRestarts) {
    Script s;
    s.styles = {"LeGaCy", "modern"};
    s.restarts = {true, false};
    run_interface_loop(*wxTheApp, true, s.factory());
    EXPECT_EQ(s.events, (std::vector<std::string>{"diagnostics", "style:LeGaCy", "classic",
                                                  "style:modern", "themed"}));
}

// The factory still offers diagnostics here, so their absence from the events shows that the false
// flag skips them.
TEST(InterfaceLoop, LaterStartGoesStraightToTheWindowAndEndsWithoutRestart) {
    Script s;
    s.styles = {""};
    s.restarts = {false};
    run_interface_loop(*wxTheApp, false, s.factory());
    EXPECT_EQ(s.events, (std::vector<std::string>{"style:", "themed"}));
}

// Diagnostics and the classic window are left unset, so this needs the false flag and a style that
// leads to the themed window.
TEST(InterfaceLoop, WindowWithoutRestartContractEndsTheLoop) {
    InterfaceFactory f;
    int created = 0;
    f.read_ui_style = [] { return std::string("FEAR"); };
    f.create_themed = [&]() -> wxFrame* {
        ++created;
        return new PlainFrame();
    };
    run_interface_loop(*wxTheApp, false, f);
    EXPECT_EQ(created, 1);
}

// Case is ignored but spaces count: "LEGACY" gives the classic choice, "legacy " does not.
TEST(InterfaceLoop, StyleChoice) {
    struct Case {
        const char* style;
        StartupAction expected;
    } cases[] = {{"legacy", StartupAction::show_wx},   {"LEGACY", StartupAction::show_wx},
                 {"modern", StartupAction::show_fear}, {"FEAR", StartupAction::show_fear},
                 {"", StartupAction::show_fear},       {"legacy ", StartupAction::show_fear}};
    for (const auto& c : cases) EXPECT_EQ(choose_interface(c.style), c.expected) << c.style;
}

}  // namespace
}  // namespace tarnwick::ui
