// Test main for window tests: a real wx application on the (Xvfb) display, logging to stderr.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "modules/ui_async.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Resources are found from the working folder when the executable carries none.
    std::filesystem::current_path(TARNWICK_SOURCE_DIR);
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
