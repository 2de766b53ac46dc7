// The batch files the program hands to the elevated command interpreter, run by cmd.exe itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "child_roles.h"
#include "platform/code_page.h"
#include "platform/platform.h"
#include "services/game/files_op_script.h"
#include "services/updates/update_scripts.h"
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

// The update script as cmd.exe runs it: it ends the program, moves what it can, leaves the
// failed move where the next start reads it, and starts the program again with its arguments.
TEST(UpdaterBatchWindows, FailedMoveIsRecordedAndTheRestartKeepsTheArguments) {
    test::TempFolder temp;
    const fs::path game = temp.path() / "FEAR 100%";
    fs::create_directories(game);
    test::write_text(game / "blocker", "a file where a folder should be");
    test::write_text(temp.path() / "a.dll", "new a");
    test::write_text(temp.path() / "b.dll", "new b");
    const fs::path record = temp.path() / "restarted.txt";
    const fs::path outcome = temp.path() / "update_outcome.txt";
    test::write_text(outcome, "tarnwick update\nfile\tA\t/g/a\nfile\tB\t/g/b\n");

    platform::StartOptions sleeper;
    sleeper.program = test::test_program();
    sleeper.args = {"--child", "sleep", "60000"};
    std::string error;
    auto running = platform::start_process(sleeper, error);
    ASSERT_TRUE(running) << error;

    const std::vector<std::string> args = {"--child",   "record",         record.string(),
                                           "--ca-file", "C:\\My Certs\\", "100% & more"};
    const ScriptText batch =
        build_updater_batch(running->pid(),
                            {{temp.path() / "a.dll", game / "a.dll"},
                             {temp.path() / "b.dll", game / "blocker" / "b.dll"}},
                            test::test_program(), {}, platform::oem_code_page(), {args, outcome});
    ASSERT_TRUE(batch.ok) << batch.error;
    const fs::path script = temp.path() / "fear_updater.bat";
    test::write_text(script, batch.text);
    platform::ProcessResult run = run_batch(script);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_TRUE(running->wait_for(10s)) << "the script ends the running program";
    // The started program creates its record before it writes it: wait for the text itself.
    std::string recorded;
    ASSERT_TRUE(test::wait_for([&] { return !(recorded = test::read_text(record)).empty(); }, 20s))
        << run.output;
    EXPECT_EQ(recorded, "--ca-file\nC:\\My Certs\\\n100% & more\n");
    EXPECT_EQ(test::read_text(game / "a.dll"), "new a");
    // The failed move is noted, and the moves ended before the program was started again. (Wine's
    // cmd also takes "||" after a successful move as a failure, so the first move is not judged
    // here; cmd.exe on Windows runs it only after a failure.)
    const std::string noted = test::read_text(outcome);
    EXPECT_EQ(noted.rfind("tarnwick update\nfile\tA\t/g/a\nfile\tB\t/g/b\n", 0), 0u) << noted;
    EXPECT_NE(noted.find("failed 2\r\n"), std::string::npos) << noted << run.output;
    EXPECT_TRUE(noted.ends_with("done\r\n")) << noted;
}

}  // namespace
}  // namespace tarnwick
