// The Windows test program. Besides running the tests it plays the child process the process
// tests start ("--child <role> ..."), so they need no program of the system's.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "child_roles.h"
#include "platform/platform.h"
#include "test_listeners.h"
#include "test_time_limit.h"

int main(int argc, char** argv) {
    // Read the wide command line: the ANSI argv would lose what the code page cannot hold.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(tarnwick::platform::narrow(wide[i]));
    LocalFree(wide);
    if (args.size() >= 3 && args[1] == "--child")
        return tarnwick::test::run_child_role(
            args[2], std::vector<std::string>(args.begin() + 3, args.end()));

    testing::InitGoogleTest(&argc, argv);
    tarnwick::test::add_windows_test_listeners();
    tarnwick::test::install_test_time_limit();
    return RUN_ALL_TESTS();
}
