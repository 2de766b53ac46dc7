// What a window remembers of itself: kept in its own section, read back as written, damaged
// values ignored, and a frame only reopened where a screen still shows it.
#include "services/settings/window_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "services/settings/config_manager.h"
#include "test_support.h"

namespace tarnwick {
namespace {

TEST(WindowState, EachWindowReadsBackWhatItSavedInItsOwnKeys) {
    test::TempPublicFolder folder;
    WindowState themed;
    themed.frame = ScreenRect{-1200, 40, 806, 629};
    themed.sort_column = "ping";
    themed.sort_ascending = true;
    themed.details_tab = "Server Info";
    WindowState classic;
    classic.frame = ScreenRect{10, 20, 1280, 900};
    classic.maximized = true;
    classic.sort_column = "3";
    classic.details_tab = "Options";
    classic.column_widths = {24, 260, 120, 90};
    {
        ConfigManager config;
        ASSERT_TRUE(save_window_state(config, WindowFace::themed, themed));
        ASSERT_TRUE(save_window_state(config, WindowFace::classic, classic));
    }
    ConfigManager reread;
    EXPECT_EQ(read_window_state(reread, WindowFace::themed), themed);
    EXPECT_EQ(read_window_state(reread, WindowFace::classic), classic);
    EXPECT_EQ(reread.get(WINDOW_STATE_SECTION, "classic_column_widths"), "24,260,120,90");
    // A file without the section gives the defaults.
    test::TempPublicFolder other;
    EXPECT_EQ(read_window_state(ConfigManager(), WindowFace::classic), WindowState{});
}

TEST(WindowState, DamagedValuesAreIgnoredOneByOne) {
    test::TempPublicFolder folder;
    ConfigManager config;
    // Each stored text and whether it reads back.
    struct Case {
        const char* key;
        std::string text;
        bool kept;
    };
    const std::vector<Case> cases{
        {"classic_frame", "10,20,800,600", true},
        {"classic_frame", "10,20,800", false},
        {"classic_frame", "10,20,800,600,5", false},
        {"classic_frame", "10,20,50,600", false},  // too small to be a window
        {"classic_frame", "10,x,800,600", false},
        {"classic_frame", "10,20,800,99999999999", false},
        {"classic_frame", " 10,20,800,600", false},
        {"classic_column_widths", "30,200", true},
        {"classic_column_widths", "30,,200", false},
        {"classic_column_widths", "30,0", false},
        {"classic_column_widths", "30,200,", false},
        {"classic_sort_column", "numplayers", true},
        {"classic_sort_column", "ping;rm -rf", false},
        {"classic_details_tab", "Server Details", true},
        {"classic_details_tab", std::string(40, 'a'), false},
    };
    for (const Case& c : cases) {
        config.set_many(WINDOW_STATE_SECTION, {{"classic_frame", ""},
                                               {"classic_column_widths", ""},
                                               {"classic_sort_column", ""},
                                               {"classic_details_tab", ""},
                                               {c.key, c.text}});
        const WindowState state = read_window_state(config, WindowFace::classic);
        const bool kept = state.frame || !state.column_widths.empty() ||
                          !state.sort_column.empty() || !state.details_tab.empty();
        EXPECT_EQ(kept, c.kept) << c.key << " = " << c.text;
    }
}

TEST(WindowState, FrameReopensOnlyWhereAScreenStillShowsIt) {
    const std::vector<ScreenRect> two{{0, 0, 1920, 1040}, {1920, 0, 1280, 984}};
    const std::vector<ScreenRect> one{{0, 0, 1920, 1040}};
    struct Case {
        ScreenRect frame;
        std::vector<ScreenRect> screens;
        std::optional<ScreenRect> placed;
    };
    const std::vector<Case> cases{
        {{100, 100, 800, 600}, one, ScreenRect{100, 100, 800, 600}},
        // On the second monitor; once it is gone, the default place.
        {{2100, 50, 800, 600}, two, ScreenRect{2100, 50, 800, 600}},
        {{2100, 50, 800, 600}, one, std::nullopt},
        // Partly off the edge, but the title bar can still be grabbed.
        {{1700, 300, 800, 600}, one, ScreenRect{1700, 300, 800, 600}},
        {{1850, 300, 800, 600}, one, std::nullopt},
        // The title bar above the top of every screen.
        {{100, -40, 800, 600}, one, std::nullopt},
        // Larger than the screen it is on now: cut to it, and wholly on it.
        {{2000, 10, 1900, 1200}, two, ScreenRect{1920, 0, 1280, 984}},
        {{0, 0, 800, 600}, {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_on_screens(c.frame, c.screens), c.placed)
            << c.frame.x << "," << c.frame.y << " " << c.frame.width << "x" << c.frame.height;
}

}  // namespace
}  // namespace tarnwick
