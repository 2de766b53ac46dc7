// The Windows test program. Besides running the tests it plays the child process the process
// tests start ("--child <role> ..."), so they need no program of the system's.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "child_roles.h"
#include "platform/platform.h"
#include "test_time_limit.h"

namespace {

// Prints every skipped test with its reason once the run is over, so a skip is never silent.
class SkipReport : public testing::EmptyTestEventListener {
  public:
    void OnTestEnd(const testing::TestInfo& info) override {
        const testing::TestResult* result = info.result();
        if (!result->Skipped()) return;
        std::string reason;
        for (int i = 0; i < result->total_part_count(); ++i) {
            const testing::TestPartResult& part = result->GetTestPartResult(i);
            if (part.skipped() && part.message()) reason = part.message();
        }
        skipped_.push_back(std::string(info.test_suite_name()) + "." + info.name() + ": " +
                           (reason.empty() ? "(no reason given)" : reason));
    }
    void OnTestProgramEnd(const testing::UnitTest&) override {
        if (skipped_.empty()) return;
        std::printf("\nSkipped on this system (%zu):\n", skipped_.size());
        for (const std::string& line : skipped_) std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
    }

  private:
    std::vector<std::string> skipped_;
};

}  // namespace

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
    testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
    tarnwick::test::install_test_time_limit();
    return RUN_ALL_TESTS();
}
