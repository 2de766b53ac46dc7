// The elevated copy/delete scripts: the batch texts byte for byte, the refusal of paths that
// could change a line, and the shell twins really doing the work.
#include "services/game/files_op_script.h"

#include <gtest/gtest.h>

#include <chrono>

#include "host.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The whole text is compared, CRLF line ends included. In a batch file %~f0 is the script's own
// full path, so the last line makes the script delete itself; it has to come last, since cmd reads
// the file as it runs. The /Y switch lets move replace an existing file without asking.
TEST(FilesOpBatch, CopyAndDeleteTextsAreExact) {
    ScriptText copy = files_op_copy_batch("/tmp/tarnwick-hidfix-1/HIDFIX/x86/dinput8.dll",
                                          "/games/FEAR Combat/dinput8.dll");
    ASSERT_TRUE(copy.ok) << copy.error;
    EXPECT_EQ(copy.text,
              "@echo off\r\n"
              "move /Y \"/tmp/tarnwick-hidfix-1/HIDFIX/x86/dinput8.dll\" "
              "\"/games/FEAR Combat/dinput8.dll\"\r\n"
              "del \"%~f0\"");

    // Deleting uses the same frame with a single del line; /F also removes read-only files and /Q
    // suppresses the prompt.
    ScriptText remove = files_op_delete_batch("/games/FEAR Combat/dinput8.dll");
    ASSERT_TRUE(remove.ok) << remove.error;
    EXPECT_EQ(remove.text,
              "@echo off\r\n"
              "del /F /Q \"/games/FEAR Combat/dinput8.dll\"\r\n"
              "del \"%~f0\"");
}

// cmd expands %PATH% even between double quotes, so each percent sign is doubled and 100%PATH%
// becomes 100%%PATH%%. The characters & | ^ < > are literal inside the quotes and stay as they
// are.
TEST(FilesOpBatch, PercentSignsAreDoubledAndBatchMetacharactersStayQuoted) {
    ScriptText remove = files_op_delete_batch("/g/100%PATH%&x|y^z<>!/dinput8.dll");
    ASSERT_TRUE(remove.ok) << remove.error;
    EXPECT_EQ(remove.text,
              "@echo off\r\ndel /F /Q \"/g/100%%PATH%%&x|y^z<>!/dinput8.dll\"\r\ndel \"%~f0\"");
}

TEST(FilesOpBatch, PathsThatCouldBreakTheLineAreRefused) {
    // A double quote would close the quoted path, CR LF would start a command of its own, and the
    // others are control characters or no path at all.
    const std::string bad[] = {"/g/a\"b/dinput8.dll", "/g/a\r\ndel C:\\x/dinput8.dll",
                               std::string("/g/a\x01/dinput8.dll"), "/g/a\x7f/dinput8.dll", ""};
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        // The bad path is tried as destination, as source and as delete target, since each of them
        // ends up in a script line. A refusal has to leave the text empty and give a reason.
        ScriptText copy = files_op_copy_batch("/tmp/src/dinput8.dll", path);
        EXPECT_FALSE(copy.ok);
        EXPECT_TRUE(copy.text.empty());
        EXPECT_FALSE(copy.error.empty());
        EXPECT_FALSE(files_op_copy_batch(path, "/g/dinput8.dll").ok);
        EXPECT_FALSE(files_op_delete_batch(path).ok);
    }
    // The shell twin takes quotes (it quotes with single quotes) but no control characters.
    EXPECT_TRUE(files_op_delete_shell("/g/a\"b'c/dinput8.dll").ok);
    EXPECT_FALSE(files_op_delete_shell("/g/a\nb/dinput8.dll").ok);
}

// cmd reads a batch file in the OEM code page: the text is written in it, and a path it cannot
// hold is refused by name rather than written with a look-alike.
TEST(FilesOpBatch, TextIsInTheInterpretersCodePage) {
    // Built from UTF-8 bytes, so the test does not depend on the encoding of the source file.
    const fs::path german = test::utf8_path("/Users/J\xC3\xBCrgen/FEAR/dinput8.dll");     // ü
    const std::string russian_text = "/Users/\xD0\x9B\xD0\xB5\xD0\xB2/FEAR/dinput8.dll";  // Лев
    const fs::path russian = test::utf8_path(russian_text);
    // Code page 437 has the letter ü at byte 0x81, so the two UTF-8 bytes C3 BC become that single
    // byte.
    ScriptText in_437 = files_op_delete_batch(german, 437);
    ASSERT_TRUE(in_437.ok) << in_437.error;
    EXPECT_NE(in_437.text.find("del /F /Q \"/Users/J\x81rgen/FEAR/dinput8.dll\""),
              std::string::npos);
    // Code page 866 holds Cyrillic: the three letters become 8B A5 A2, one byte each.
    ScriptText in_866 = files_op_copy_batch("/tmp/x/dinput8.dll", russian, 866);
    ASSERT_TRUE(in_866.ok) << in_866.error;
    EXPECT_NE(in_866.text.find("\"/Users/\x8B\xA5\xA2/FEAR/dinput8.dll\""), std::string::npos);

    // Neither 437 nor 1252 has Cyrillic letters. The path is refused as copy destination, delete
    // target and copy source, and the error must show it in its original UTF-8 form.
    for (const ScriptText& refused : {files_op_copy_batch("/tmp/x/dinput8.dll", russian, 437),
                                      files_op_delete_batch(russian, 437),
                                      files_op_copy_batch(russian, "/g/dinput8.dll", 1252)}) {
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.text.empty());
        EXPECT_NE(refused.error.find(russian_text), std::string::npos) << refused.error;
        EXPECT_NE(refused.error.find("code page"), std::string::npos) << refused.error;
    }
}

// Runs the shell twin as the POSIX platform layer does (/bin/sh <script>).
platform::ProcessResult run_script(const fs::path& script) {
    platform::StartOptions options;
    // The script is passed to the shell as an argument, so its file needs no execute permission.
    options.program = "/bin/sh";
    options.args = {script.string()};
    return platform::run_and_capture(options, 10s);
}

// Puts both twins side by side under their fixed names. The ASSERT macros return from the
// enclosing function, which is why this one is void; a failure ends this helper, not the calling
// test.
void write_pair(const fs::path& folder, const ScriptText& batch, const ScriptText& shell) {
    ASSERT_TRUE(batch.ok) << batch.error;
    ASSERT_TRUE(shell.ok) << shell.error;
    test::write_text(folder / FILES_OP_SCRIPT_NAME, batch.text);
    test::write_text(folder / FILES_OP_SHELL_NAME, shell.text);
}

TEST(FilesOpShell, CopyMovesTheFileOverTheOldOneAndRemovesBothScripts) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "runs the shell-script twin with /bin/sh; Windows runs the batch file";
    test::TempFolder temp;
    // Names a shell would otherwise expand or split.
    const fs::path source_dir = temp.path() / "ex tract $HOME `id` 'q' %P%";
    const fs::path game_dir = temp.path() / "Game's \"Folder\" $(echo x)";
    fs::create_directories(source_dir / "HIDFIX");
    fs::create_directories(game_dir);
    const fs::path source = source_dir / "HIDFIX" / "dinput8.dll";
    const fs::path dest = game_dir / "dinput8.dll";
    test::write_text(source, "new fix");
    // An older file is already in place, so the script has to overwrite it and not merely move
    // into a free name.
    test::write_text(dest, "old fix");

    // The batch text would refuse the quote in the game folder; its twin takes any name.
    ScriptText shell = files_op_copy_shell(source, dest);
    ASSERT_TRUE(shell.ok) << shell.error;
    // A stand-alone batch file with no real work in it; it exists only so that its removal by the
    // shell script can be seen.
    test::write_text(temp.path() / FILES_OP_SCRIPT_NAME, "@echo off");
    test::write_text(temp.path() / FILES_OP_SHELL_NAME, shell.text);
    platform::ProcessResult run = run_script(temp.path() / FILES_OP_SHELL_NAME);
    // Starting the shell and the script's own exit code are separate results, so both are checked.
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(test::read_text(dest), "new fix");
    EXPECT_FALSE(fs::exists(source));  // moved, not copied
    EXPECT_FALSE(fs::exists(temp.path() / FILES_OP_SHELL_NAME));
    EXPECT_FALSE(fs::exists(temp.path() / FILES_OP_SCRIPT_NAME));
}

TEST(FilesOpShell, DeleteRemovesOnlyTheTargetAndBothScripts) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "runs the shell-script twin with /bin/sh; Windows runs the batch file";
    test::TempFolder temp;
    // The percent sign has to be doubled in the batch text but means nothing special to the shell
    // twin, so each text treats it in its own way.
    const fs::path game_dir = temp.path() / "FEAR Combat 100%";
    fs::create_directories(game_dir);
    const fs::path target = game_dir / "dinput8.dll";
    test::write_text(target, "fix");
    // A neighbour in the same folder, which must survive: only the named file may go, not the
    // folder's contents.
    test::write_text(game_dir / "FEARMP.exe", "game");

    write_pair(temp.path(), files_op_delete_batch(target), files_op_delete_shell(target));
    platform::ProcessResult run = run_script(temp.path() / FILES_OP_SHELL_NAME);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::exists(game_dir / "FEARMP.exe"));
    EXPECT_FALSE(fs::exists(temp.path() / FILES_OP_SHELL_NAME));
    EXPECT_FALSE(fs::exists(temp.path() / FILES_OP_SCRIPT_NAME));
}

// The batch path is what gets passed in, yet on this platform the shell script next to it must do
// the work, so both files have to be in the folder before the start.
TEST(FilesOpShell, ElevatedStartRunsTheShellTwinOfTheBatchFile) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "runs the shell-script twin with /bin/sh; Windows runs the batch file";
    test::TempFolder temp;
    const fs::path target = temp.path() / "game" / "dinput8.dll";
    fs::create_directories(target.parent_path());
    test::write_text(target, "fix");
    write_pair(temp.path(), files_op_delete_batch(target), files_op_delete_shell(target));

    std::string error;
    // With use_pkexec off the script starts directly, so the test needs neither pkexec nor
    // somebody to answer its prompt.
    ASSERT_TRUE(platform::start_elevated(temp.path() / FILES_OP_SCRIPT_NAME, L"", error,
                                         {.use_pkexec = false}))
        << error;
    // Polls for the result, because a successful start does not show that the script has finished.
    // The target and both scripts must all be gone.
    EXPECT_TRUE(test::wait_for([&] {
        return !fs::exists(target) && !fs::exists(temp.path() / FILES_OP_SCRIPT_NAME) &&
               !fs::exists(temp.path() / FILES_OP_SHELL_NAME);
    }));
}

}  // namespace
}  // namespace tarnwick
