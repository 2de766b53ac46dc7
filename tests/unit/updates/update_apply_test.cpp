// Handing an installation to the elevated script: which files are written where, and what is
// left when the script cannot be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host.h"
#include "services/settings/config_manager.h"
#include "services/updates/update_manager.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

class ElevatedApplyTest : public ::testing::Test {
  protected:
    std::unique_ptr<UpdateManager> make_manager() {
        UpdateManagerOptions options;
        options.executable_path = work_.path() / "Tarnwick.exe";
        options.process_id = 4242;
        options.temp_root = temp_.path();
        options.start_elevated = [this](const fs::path& program, const std::wstring&,
                                        std::string& error) {
            started_.push_back(program);
            if (!refusal_.empty()) error = refusal_;
            return refusal_.empty();
        };
        options.program_arguments = std::vector<std::string>{"--ca-file", "ca.pem"};
        return std::make_unique<UpdateManager>(config_, Dispatcher{}, options);
    }
    std::vector<fs::path> temp_files() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(temp_.path()))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempPublicFolder public_;
    test::TempFolder work_;
    test::TempFolder temp_;
    ConfigManager config_;
    // The elevated start is only recorded; refused with refusal_ when that is set.
    std::vector<fs::path> started_;
    std::string refusal_;
};

// Windows runs the batch file itself: a shell-script twin there would only be left behind.
TEST_F(ElevatedApplyTest, OnlyTheScriptThatRunsIsWrittenAndTheOutcomeFileAwaitsIt) {
    auto manager = make_manager();
    const std::vector<UpdateOperation> operations = {
        {work_.path() / "new" / "a.dll", work_.path() / "game" / "a.dll", "Patch A"}};
    std::string error;
    ASSERT_TRUE(manager->_apply_with_admin(operations, error)) << error;
    std::vector<fs::path> expected = {"fear_updater.bat"};
    if (!test::ON_WINDOWS) expected.push_back("fear_updater.sh");
    EXPECT_EQ(temp_files(), expected);
    const fs::path outcome = config_.data_path / UPDATE_OUTCOME_FILE_NAME;
    EXPECT_EQ(test::read_text(outcome), "tarnwick update\nfile\tPatch A\t" +
                                            (work_.path() / "game" / "a.dll").string() + "\n");

    // Nothing started: no outcome waits for a script that never runs.
    EXPECT_EQ(started_, std::vector<fs::path>{temp_.path() / "fear_updater.bat"});
    refusal_ = "refused";
    EXPECT_FALSE(manager->_apply_with_admin(operations, error));
    EXPECT_EQ(error, "refused");
    EXPECT_FALSE(fs::exists(outcome));
}

}  // namespace
}  // namespace tarnwick
