// Test main for window tests: a real wx application on the (Xvfb) display, logging to stderr.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "build_paths.h"
#include "modules/ui_async.h"
#include "services/discovery/geolocator.h"
#include "test_time_limit.h"

#ifdef _WIN32
#include "test_listeners.h"
#endif

namespace {

// Every window test starts as the program does, with no country an earlier test looked up (the
// process keeps them for the program's whole run).
class NoCountriesKnown : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { tarnwick::IP_COUNTRY_CACHE.clear(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
#ifdef _WIN32
    tarnwick::test::add_windows_test_listeners();
#endif
    tarnwick::test::install_test_time_limit();
    testing::UnitTest::GetInstance()->listeners().Append(new NoCountriesKnown);
#ifndef _WIN32
    // No session bus, whatever the machine has: with the variable unset, dbus-x11 or a user bus
    // would start or find one, and a notification service on it would take the desktop notices.
    // Set before the toolkit starts, which is when anything first looks for the bus.
    const auto no_bus = std::filesystem::temp_directory_path() / "tarnwick-tests-no-session-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + no_bus.string()).c_str(), 1);
#endif
    // Resources are found from the working folder when the executable carries none.
    std::filesystem::current_path(tarnwick::test::source_dir());
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv)) return 2;
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    delete wxLog::SetActiveTarget(new wxLogStderr());
    int result = RUN_ALL_TESTS();
    // Workers still finishing must not reach the application object while it is destroyed.
    tarnwick::ui::shut_down_interface_posting();
    wxEntryCleanup();
    // GTK and fontconfig keep process-lifetime caches that LeakSanitizer would report at exit,
    // also when ctest merely lists these tests; leak checking is off for window tests.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}
