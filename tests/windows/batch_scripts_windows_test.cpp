// The batch files the program hands to the elevated command interpreter, run by cmd.exe itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/code_page.h"
#include "platform/platform.h"
#include "services/game/files_op_script.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a batch file as "cmd.exe /c <file>" and waits for it.
platform::ProcessResult run_batch(const fs::path& batch) {
    platform::StartOptions options;
    options.program = platform::system_root() / "System32" / "cmd.exe";
    // cmd.exe parses what follows /c by its own rules, so the line is spelled out here with the
    // quotes around the path.
    options.command_line = L"cmd.exe /c \"" + batch.wstring() + L"\"";
    options.working_folder = batch.parent_path();
    // The time limit keeps a batch file that stops for a key press from holding up the tests for
    // good.
    return platform::run_and_capture(options, 30s);
}

// The target exists beforehand with other content, so the move has to overwrite it without asking.
TEST(FilesOpBatchWindows, CopyMovesTheFileOverTheOldOneAndRemovesItself) {
    test::TempFolder temp;
    // Names cmd would otherwise expand or split.
    const fs::path source_dir = temp.path() / "ex tract %PATH% & (x)";
    const fs::path game_dir = temp.path() / "FEAR Combat 100% ^ a;b";
    fs::create_directories(source_dir / "HIDFIX");
    fs::create_directories(game_dir);
    const fs::path source = source_dir / "HIDFIX" / "dinput8.dll";
    const fs::path dest = game_dir / "dinput8.dll";
    test::write_text(source, "new fix");
    test::write_text(dest, "old fix");

    // cmd.exe reads a batch file in the console's code page, by default the OEM one, so the text
    // is built for that page.
    ScriptText batch = files_op_copy_batch(source, dest, platform::oem_code_page());
    ASSERT_TRUE(batch.ok) << batch.error;
    const fs::path script = temp.path() / FILES_OP_SCRIPT_NAME;
    test::write_text(script, batch.text);
    platform::ProcessResult run = run_batch(script);
    // Only the start is checked here; success is judged by the files, and what cmd printed is
    // added to the message when they are wrong.
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(test::read_text(dest), "new fix") << run.output << run.error_output;
    EXPECT_FALSE(fs::exists(source));  // moved, not copied
    EXPECT_FALSE(fs::exists(script));
}

// The lone percent sign in the folder name has to survive cmd's expansion, or the path would miss
// the file. FEARMP.exe lies beside the target to show that the deletion does not reach its
// neighbours.
TEST(FilesOpBatchWindows, DeleteRemovesOnlyTheTargetAndItself) {
    test::TempFolder temp;
    const fs::path game_dir = temp.path() / "FEAR Combat 100%";
    fs::create_directories(game_dir);
    const fs::path target = game_dir / "dinput8.dll";
    test::write_text(target, "fix");
    test::write_text(game_dir / "FEARMP.exe", "game");

    ScriptText batch = files_op_delete_batch(target, platform::oem_code_page());
    ASSERT_TRUE(batch.ok) << batch.error;
    const fs::path script = temp.path() / FILES_OP_SCRIPT_NAME;
    test::write_text(script, batch.text);
    platform::ProcessResult run = run_batch(script);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_FALSE(fs::exists(target)) << run.output << run.error_output;
    EXPECT_TRUE(fs::exists(game_dir / "FEARMP.exe"));
    EXPECT_FALSE(fs::exists(script));
}

}  // namespace
}  // namespace tarnwick
