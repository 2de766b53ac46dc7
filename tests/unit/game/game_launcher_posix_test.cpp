// Starting and watching the game, with a small shell script standing in for it.
#include <gtest/gtest.h>

#include "services/game/game_installation.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in game: records its arguments and working folder, then runs until a "quit" file
// appears in its folder.
fs::path make_game(const fs::path& folder) {
    // The folder name has blanks and brackets, which would split or upset the path if a shell read
    // it.
    fs::path game = folder / "FEAR Combat (SEC2)" / "FEARMP.exe";
    // The record is written under another name and then moved into place, so a test that sees
    // "record" reads it whole, not half written. Each argument gets its own line in square
    // brackets, which keeps blanks at its ends visible. The folder is printed with links resolved,
    // and so the tests compare it with the canonical path.
    test::write_text(game,
                     "#!/bin/sh\n"
                     "{ pwd -P; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > record.tmp\n"
                     "mv record.tmp record\n"
                     "echo game output\n"
                     "while [ ! -e quit ]; do sleep 0.02; done\n");
    // The script can be started only with the execute permission; the add option leaves the other
    // permissions as they are.
    fs::permissions(game, fs::perms::owner_all, fs::perm_options::add);
    return game;
}

TEST(GameLauncherPosix, JoinStartsTheGameInItsFolderAndWatchesIt) {
    test::TempFolder folder;
    fs::path game = make_game(folder.path());
    fs::path game_dir = game.parent_path();
    GameLauncher launcher;
    EXPECT_FALSE(launcher.is_game_running());

    // A password the game could not receive as typed is refused before anything starts.
    auto refused = launcher.launch_game(game.string(), "127.0.0.1", 27888, "p&q \"x\"");
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(launcher.is_game_running());

    // If a shell read this password, the semicolon would end the command and $(id) would be
    // replaced by the output of a program. The record must show both as typed.
    auto result = launcher.launch_game(game.string(), "127.0.0.1", 27888, "p&q x;$(id)");
    ASSERT_TRUE(result.ok) << result.error;
    // A successful launch does not mean the script has got as far as its record, so the file is
    // waited for.
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(game_dir / "record"); }));
    // Each argument whole, the password as plain text.
    EXPECT_EQ(test::read_text(game_dir / "record"),
              fs::canonical(game_dir).string() +
                  "\n[+join]\n[127.0.0.1:27888]\n[+password]\n[p&q x;$(id)]\n");
    EXPECT_TRUE(launcher.is_game_running());
    ASSERT_NE(launcher.game_process(), nullptr);

    // The script looks for this file every 0.02 seconds, so its end comes a little later and has
    // to be waited for.
    test::write_text(game_dir / "quit", "");
    EXPECT_TRUE(test::wait_for([&] { return !launcher.is_game_running(); }));
    EXPECT_EQ(launcher.game_process(), nullptr);  // dropped once ended
}

// An empty password leaves out "+password" as well as its value, so the record holds two
// arguments.
TEST(GameLauncherPosix, JoinWithoutPasswordAndATerminatedGame) {
    test::TempFolder folder;
    fs::path game = make_game(folder.path());
    GameLauncher launcher;
    ASSERT_TRUE(launcher.launch_game(game.string(), "10.0.0.2", 1, "").ok);
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(game.parent_path() / "record"); }));
    EXPECT_EQ(test::read_text(game.parent_path() / "record"),
              fs::canonical(game.parent_path()).string() + "\n[+join]\n[10.0.0.2:1]\n");
    // Stops the test here if the game is gone, since the next line uses the process pointer
    // without a check.
    ASSERT_TRUE(launcher.is_game_running());
    launcher.game_process()->terminate();
    // There is no wait after terminate(): the game must count as ended as soon as that call
    // returns. The second question finds it already ended and must give the same answer.
    EXPECT_FALSE(launcher.is_game_running());
    EXPECT_FALSE(launcher.is_game_running());
}

// Blanks, backslashes (a trailing one too) and quote-like characters in a password, and the
// address, reach the game exactly as given, one argument each.
TEST(GameLauncherPosix, EveryJoinArgumentReachesTheGameWhole) {
    for (const std::string password :
         {"two words", "ends in\\", "\\\\", "  padded  ", "tab\there", "it's", "a\\b c\\"}) {
        // A new folder for each password: a record left by the round before would end the wait at
        // once and be compared with the wrong password. The launcher is declared after the folder
        // and so is destroyed before it.
        test::TempFolder folder;
        fs::path game = make_game(folder.path());
        GameLauncher launcher;
        ASSERT_TRUE(launcher.launch_game(game.string(), "10.0.0.2", 27888, password).ok);
        ASSERT_TRUE(test::wait_for([&] { return fs::exists(game.parent_path() / "record"); }));
        EXPECT_EQ(test::read_text(game.parent_path() / "record"),
                  fs::canonical(game.parent_path()).string() +
                      "\n[+join]\n[10.0.0.2:27888]\n[+password]\n[" + password + "]\n")
            << password;
        // No "quit" file is written in this test, so the script would go on looping if it were not
        // ended here.
        launcher.game_process()->terminate();
    }
}

TEST(GameLauncherPosix, PlainStartPassesNoArguments) {
    test::TempFolder folder;
    fs::path game = make_game(folder.path());
    std::string error;
    // Started without a launcher, the process is held by the test, which has to end it itself.
    auto process = start_game(game.string(), error);
    ASSERT_TRUE(process) << error;
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(game.parent_path() / "record"); }));
    // The working folder is still the game's own, and no bracketed line follows because there are
    // no arguments.
    EXPECT_EQ(test::read_text(game.parent_path() / "record"),
              fs::canonical(game.parent_path()).string() + "\n");
    process->terminate();
    EXPECT_FALSE(process->is_running());
}

TEST(GameLauncherPosix, CapturedRunEndsAGameThatKeepsRunning) {
    test::TempFolder folder;
    fs::path game = make_game(folder.path());
    // Nothing writes "quit", so only the limit of 300 ms can end this run. It still counts as
    // started, and what the script printed before the cut is kept.
    platform::ProcessResult result = run_game_captured(game.string(), 300ms);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.output, "game output\n");

    // A program that cannot be started is told apart from one that ran too long: started is false
    // and the error has a text.
    result = run_game_captured((folder.path() / "missing.exe").string(), 300ms);
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace tarnwick
