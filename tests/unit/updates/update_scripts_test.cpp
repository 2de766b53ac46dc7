/*
 * Pins down the exact text of the update scripts and the checks on the names and paths that go
 * into them. Most tests pass a process id, a list of moves and the program to start again to a
 * builder, then search the returned text for whole lines, and compare positions where the order of
 * lines matters. A builder reports through ok, text and error, and a refused build has to leave
 * the text empty. The last test goes further: it writes the batch file and its shell twin to disk
 * and runs the twin against a live process.
 */
#include <gtest/gtest.h>

#include "platform/command_line.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "host.h"
#include "platform/platform.h"
#include "services/updates/update_scripts.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempFolder;
using test::wait_for;
using test::write_text;

TEST(UpdateFileNames, OnlyPlainSafeNamesAreAccepted) {
    // Several of these are near misses of reserved device names: CONSOLE only begins with CON,
    // COM10 has two digits and LPT has none. Dots are fine inside or in front of a name, just not
    // at its end.
    for (const char* name : {"FEARMP.exe", "Tarnwick.exe", "a-b_c.1.dll", "CONSOLE.dll", "COM10",
                             "LPT", "x..y", ".hidden"})
        EXPECT_TRUE(is_safe_file_name(name)) << name;
    // A device name counts in any letter case and with anything after its first dot, so
    // "aux.tar.gz" is refused as AUX. A closing dot or blank is refused because Windows drops it,
    // which would make the file on disk differ from the name that was checked. Letters outside
    // ASCII are refused too.
    for (const char* name : {"",
                             ".",
                             "..",
                             "a & calc.exe",
                             "..\\x.dll",
                             "x%PATH%.dll",
                             "/etc/passwd",
                             "C:\\x.dll",
                             "C:x.dll",
                             "a/b.dll",
                             "a\\b.dll",
                             "x.",
                             "x.dll ",
                             " x.dll",
                             "a\"b.dll",
                             "a\nb.dll",
                             "CON",
                             "con.txt",
                             "Nul",
                             "aux.tar.gz",
                             "PRN.dll",
                             "COM1.dll",
                             "lpt9",
                             "com0",
                             "na\xC3\xAFve.dll",
                             "a^b.dll",
                             "x!y.dll",
                             "a'b.dll"})
        EXPECT_FALSE(is_safe_file_name(name)) << name;
}

TEST(UpdateFileNames, RelativeFoldersAreSplitAndChecked) {
    using Parts = std::vector<std::string>;
    // Success without parts is an empty list, while a refused path is an empty optional. Callers
    // have to test the optional, not the number of parts.
    EXPECT_EQ(split_safe_relative_path(""), Parts{});
    EXPECT_EQ(split_safe_relative_path("Maps\\Custom"), (Parts{"Maps", "Custom"}));
    // Empty parts from a closing or doubled separator are dropped. A leading separator is
    // different: it makes the path absolute, and the list further down expects that to be refused.
    EXPECT_EQ(split_safe_relative_path("a/b/"), (Parts{"a", "b"}));
    EXPECT_EQ(split_safe_relative_path("a//b"), (Parts{"a", "b"}));
    // Blanks inside a folder name are fine; every path in a script is quoted.
    EXPECT_EQ(split_safe_relative_path("Game\\Custom Maps"), (Parts{"Game", "Custom Maps"}));
    EXPECT_EQ(split_safe_relative_path("a  b/c"), (Parts{"a  b", "c"}));
    // Each part has to pass, so one bad part refuses the whole path: "nul.txt/x" fails on its
    // first part and "Maps/COM1" on its second. A "." part is refused and not skipped, and the
    // blank in "CON .x" does not hide the device name.
    for (const char* path : {"\\abs", "/abs", "C:\\Games", "..\\..", "a\\..\\b", "a/./b", " a",
                             "a /b", "x%y", "CON\\x", "nul.txt/x", "Maps/COM1", "CON .x", "a.\\b",
                             "..", "\\\\server\\share", "a\tb", "a&b"})
        EXPECT_FALSE(split_safe_relative_path(path)) << path;
}

TEST(UpdaterBatch, TextIsExactWithCrLfEmptyLinesAndFinalBreak) {
    // The targets lie in different folders, so the text shows that each move makes the parent
    // folder of its own target first.
    const std::vector<UpdateOperation> operations = {
        {"/tmp/upd/1/FEARMP.exe", "/games/FEAR/FEARMP.exe"},
        {"/tmp/upd/2/maps.arch", "/games/FEAR/Game/maps.arch"},
    };
    const auto script =
        build_updater_batch(4242, operations, "/opt/tarnwick/Tarnwick.exe", "/tmp/upd");
    ASSERT_TRUE(script.ok) << script.error;
    // UPDATE_FAILED starts at 0 and a failed move sets it to 1; nothing sets it back, so the
    // remaining moves still run and the end of the script knows about the failure. The program is
    // ended before the moves because Windows does not let a running executable be overwritten. The
    // last line has to stay one line: cmd has read all of it before "(goto)" ends the batch, so
    // the file can delete itself and still return the exit code.
    EXPECT_EQ(script.text,
              "\r\n"
              "@echo off\r\n"
              "echo Waiting for Tarnwick (PID: 4242) to close...\r\n"
              "taskkill /F /PID 4242\r\n"
              "timeout /t 2 /nobreak > NUL\r\n"
              "set UPDATE_FAILED=0\r\n"
              "echo Applying updates...\r\n"
              "echo Moving FEARMP.exe...\r\n"
              "if not exist \"/games/FEAR\" mkdir \"/games/FEAR\"\r\n"
              "move /Y \"/tmp/upd/1/FEARMP.exe\" \"/games/FEAR/FEARMP.exe\" || "
              "(echo Could not move FEARMP.exe.& set UPDATE_FAILED=1)\r\n"
              "echo Moving maps.arch...\r\n"
              "if not exist \"/games/FEAR/Game\" mkdir \"/games/FEAR/Game\"\r\n"
              "move /Y \"/tmp/upd/2/maps.arch\" \"/games/FEAR/Game/maps.arch\" || "
              "(echo Could not move maps.arch.& set UPDATE_FAILED=1)\r\n"
              "\r\n"
              "if %UPDATE_FAILED%==0 (echo Update complete. Relaunching launcher...) else (echo "
              "Some files could not be updated. Relaunching launcher...)\r\n"
              "start \"\" \"/opt/tarnwick/Tarnwick.exe\"\r\n"
              "echo Cleaning up...\r\n"
              "rmdir /S /Q \"/tmp/upd\"\r\n"
              "if %UPDATE_FAILED%==1 pause\r\n"
              "(goto) 2>nul & del \"%~f0\" & exit /b %UPDATE_FAILED%\r\n");

    // Without a folder to clear, that line is left out.
    const auto plain = build_updater_batch(4242, operations, "/opt/tarnwick/Tarnwick.exe");
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.text.find("rmdir"), std::string::npos);
}

// The new start gets the program's own arguments back whole by the CommandLineToArgvW rules,
// and each failed move and the end of the moves are written where the next start reads them.
TEST(UpdaterBatch, RestartKeepsTheArgumentsAndTheOutcomeIsRecorded) {
    // Each argument tests a different quoting rule: a blank together with a closing backslash, a
    // percent sign, and an empty argument that must not vanish. The second member is the file the
    // outcome is written to.
    const UpdaterRestart restart{{"--ca-file", "C:\\My Certs\\", "100%", ""},
                                 "/data/update_outcome.txt"};
    const auto script = build_updater_batch(7, {{"/t/a.dll", "/g/a.dll"}, {"/t/b.dll", "/g/b.dll"}},
                                            "/opt/Tarnwick.exe", {}, 0, restart);
    ASSERT_TRUE(script.ok) << script.error;
    // The redirection stands before the echo because "echo failed 2>>file" would make cmd take the
    // 2 as a stream number. Moves are counted from 1, so b.dll, the second, gives "failed 2".
    // There is no blank between "=1" and "&", as it would become part of the variable's value.
    EXPECT_NE(script.text.find("(echo Could not move b.dll.& set UPDATE_FAILED=1& "
                               ">>\"/data/update_outcome.txt\" echo failed 2)\r\n"),
              std::string::npos)
        << script.text;
    // This line has no condition, so "done" means that the moves were gone through, not that they
    // succeeded. A reader has to look for "failed" lines as well.
    EXPECT_NE(script.text.find(">>\"/data/update_outcome.txt\" echo done\r\n\r\n"),
              std::string::npos);
    // The empty quotes after start are the window title; without them start would take the quoted
    // program path as the title. The closing backslash of "C:\My Certs\" is doubled, since a
    // single one would turn the closing quote into a literal character. "100%" becomes "100%%"
    // because cmd halves doubled percent signs in a batch file.
    EXPECT_NE(script.text.find("start \"\" \"/opt/Tarnwick.exe\" \"--ca-file\" "
                               "\"C:\\My Certs\\\\\" \"100%%\" \"\"\r\n"),
              std::string::npos)
        << script.text;
    EXPECT_LT(script.text.find("echo done"), script.text.find("start \"\""));
    // Read back as the new program reads its command line (after cmd has undone the %%).
    EXPECT_EQ(platform::split_windows_command_line(L"x \"C:\\My Certs\\\\\" \"\""),
              (std::vector<std::wstring>{L"x", L"C:\\My Certs\\", L""}));

    // A double quote would end the quoting and a line break would end the command, so such
    // arguments are refused, not escaped. The shell builder refuses them too, which keeps both
    // twins to the same rules.
    for (const char* bad : {"a\"b", "line\nbreak"}) {
        EXPECT_FALSE(batch_quoted_argument(bad)) << bad;
        EXPECT_FALSE(build_updater_batch(7, {}, "/opt/T.exe", {}, 0, {{bad}, {}}).ok) << bad;
        EXPECT_FALSE(build_updater_shell(7, {}, "/opt/T", "/t/x.bat", {}, {{bad}, {}}).ok) << bad;
    }
}

// A new program of ours moved in: Add/Remove Programs shows its version afterwards, for a copy the
// setup program installed (its uninstaller beside it) and only when every move succeeded.
TEST(UpdaterBatch, ANewProgramSetsTheVersionAddRemoveProgramsShows) {
    const std::vector<UpdateOperation> operations = {{"/tmp/upd/Tarnwick.exe", "/pf/Tarnwick.exe"}};
    const auto script =
        build_updater_batch(7, operations, "/pf/Tarnwick.exe", {}, 0, {}, "2.3.0.0");
    ASSERT_TRUE(script.ok) << script.error;
    // (The folder and the name are joined by the system's separator.)
    const std::string line =
        "if %UPDATE_FAILED%==0 if exist " +
        batch_quoted_path(std::filesystem::path("/pf") / "Uninstall.exe").value() +
        " reg add "
        "\"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnwick\" /v "
        "DisplayVersion /t REG_SZ /d 2.3.0.0 /f /reg:64 > NUL\r\n";
    const auto at = script.text.find(line);
    // This has to stop the test: npos is the largest value of its type, so the first comparison
    // below would pass even if the line were absent.
    ASSERT_NE(at, std::string::npos) << script.text;
    // The line tests UPDATE_FAILED, so it is only meaningful after the moves, and it has to be
    // done before the new program starts.
    EXPECT_LT(script.text.find("move /Y"), at);
    EXPECT_LT(at, script.text.find("start \"\""));
    // Without a version nothing is written; a version that is not plain is refused.
    EXPECT_EQ(build_updater_batch(7, operations, "/pf/Tarnwick.exe").text.find("reg add"),
              std::string::npos);
    // The version goes into the reg command without quotes, so the "&" here would begin a second
    // command.
    EXPECT_FALSE(
        build_updater_batch(7, operations, "/pf/Tarnwick.exe", {}, 0, {}, "2.3 & del x").ok);
}

TEST(UpdaterBatch, ProgramPathsArePercentDoubledAndEchoTextEscaped) {
    const auto script =
        build_updater_batch(7, {{"/tmp/100%/a.dll", "/games/50% & more/Tarn&wick%x%.exe"}},
                            "/opt/50% & more/Tarn&wick%x%.exe");
    ASSERT_TRUE(script.ok) << script.error;
    // Echo text stands outside quotes, so "&" needs a caret there. The name shown is the target's,
    // not that of the source a.dll.
    EXPECT_NE(script.text.find("echo Moving Tarn^&wick%%x%%.exe...\r\n"), std::string::npos);
    EXPECT_NE(script.text.find("(echo Could not move Tarn^&wick%%x%%.exe.& set UPDATE_FAILED=1)"),
              std::string::npos);
    // Inside quotes "&" is already plain and a caret would stay in the path as a character, so
    // only the percent signs are doubled.
    EXPECT_NE(script.text.find(
                  "move /Y \"/tmp/100%%/a.dll\" \"/games/50%% & more/Tarn&wick%%x%%.exe\" || "),
              std::string::npos);
    EXPECT_NE(script.text.find("start \"\" \"/opt/50%% & more/Tarn&wick%%x%%.exe\"\r\n"),
              std::string::npos);

    // A bracket in a name would end the block of the failure message early.
    const auto brackets = build_updater_batch(7, {{"/t/a.exe", "/g/Tarnwick (1).exe"}}, "/g/x.exe");
    ASSERT_TRUE(brackets.ok) << brackets.error;
    EXPECT_NE(brackets.text.find("(echo Could not move Tarnwick ^(1^).exe.& set UPDATE_FAILED=1)"),
              std::string::npos)
        << brackets.text;
}

TEST(UpdaterBatch, PathsWithQuotesOrControlCharactersAreRefused) {
    // With this path in all other places, a refusal can only come from the bad one.
    const fs::path good = "/tmp/upd/a.dll";
    for (const fs::path& bad : {fs::path("/games/\"x\"/a.dll"), fs::path("/games/x\r\ny/a.dll"),
                                fs::path("/games/x\ty/a.dll"), fs::path()}) {
        SCOPED_TRACE(bad.string());
        // The bad path takes its turn as source, as target and as the program to start; the empty
        // path has to be refused in each place too.
        EXPECT_FALSE(build_updater_batch(1, {{bad, good}}, good).ok);
        EXPECT_FALSE(build_updater_batch(1, {{good, bad}}, good).ok);
        EXPECT_FALSE(build_updater_batch(1, {{good, good}}, bad).ok);
        EXPECT_FALSE(build_updater_shell(1, {{bad, good}}, good, good).ok);
        EXPECT_FALSE(build_updater_shell(1, {{good, bad}}, good, good).ok);
        EXPECT_FALSE(build_updater_shell(1, {{good, good}}, bad, good).ok);
        const auto refused = build_updater_batch(1, {{good, bad}}, good);
        EXPECT_TRUE(refused.text.empty());
        EXPECT_FALSE(refused.error.empty());
    }
    EXPECT_FALSE(batch_quoted_path("/a\"b"));
    EXPECT_EQ(batch_quoted_path("/a%b%"), "\"/a%%b%%\"");
}

TEST(UpdaterBatch, TextIsInTheInterpretersCodePageOrRefused) {
    const std::string russian_text = "/Users/\xD0\x9B\xD0\xB5\xD0\xB2";  // Лев
    const fs::path russian = test::utf8_path(russian_text);
    const std::vector<UpdateOperation> operations = {
        {"/tmp/upd/1/a.dll", test::utf8_path(russian_text + "/FEAR/a.dll")}};
    const auto in_866 = build_updater_batch(
        1, operations, test::utf8_path(russian_text + "/Tarnwick.exe"), {}, 866);
    ASSERT_TRUE(in_866.ok) << in_866.error;
    // Each of the three Cyrillic letters takes two bytes in UTF-8 but one in code page 866, here
    // 8B A5 A2. cmd reads a batch file in its code page, so UTF-8 bytes would name another folder.
    EXPECT_NE(in_866.text.find("move /Y \"/tmp/upd/1/a.dll\" \"/Users/\x8B\xA5\xA2/FEAR/a.dll\""),
              std::string::npos);
    EXPECT_NE(in_866.text.find("start \"\" \"/Users/\x8B\xA5\xA2/Tarnwick.exe\"\r\n"),
              std::string::npos);

    // Whichever path the code page cannot hold is named.
    const fs::path program = "/opt/Tarnwick.exe";
    // The Russian path appears in one place per case: target, source, program, then the folder to
    // clear. Code page 1252 has no Cyrillic letters, so each build has to fail and give the path
    // in UTF-8 in its error.
    for (const auto& [ops, exe, cleanup] :
         {std::tuple{operations, program, fs::path()},
          std::tuple{std::vector<UpdateOperation>{{russian / "a.dll", "/g/a.dll"}}, program,
                     fs::path()},
          std::tuple{std::vector<UpdateOperation>{}, russian / "Tarnwick.exe", fs::path()},
          std::tuple{std::vector<UpdateOperation>{}, program, russian}}) {
        const auto refused = build_updater_batch(1, ops, exe, cleanup, 1252);
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.text.empty());
        EXPECT_NE(refused.error.find(russian_text), std::string::npos) << refused.error;
    }
    // The shell twin is UTF-8 whatever the paths.
    const auto shell = build_updater_shell(1, operations, program, "/tmp/fear_updater.bat");
    ASSERT_TRUE(shell.ok) << shell.error;
    EXPECT_NE(shell.text.find(russian_text), std::string::npos);
}

TEST(UpdaterShell, SingleQuotesInProgramPathsStayInsideTheQuoting) {
    const auto script = build_updater_shell(9, {{"/tmp/it's/a.dll", "/g/a.dll"}},
                                            "/opt/x'; rm -rf /'", "/tmp/fear_updater.bat");
    ASSERT_TRUE(script.ok) << script.error;
    // Nothing can be escaped inside single quotes in sh, so the quoting is closed, an escaped
    // quote is added and the quoting is opened again: it's becomes 'it'\''s'. The "--" keeps a
    // path that begins with a dash from being read as an option.
    EXPECT_NE(script.text.find("mv -f -- '/tmp/it'\\''s/a.dll' '/g/a.dll' || "), std::string::npos);
    EXPECT_NE(script.text.find("nohup '/opt/x'\\''; rm -rf /'\\''' "), std::string::npos);
}

// The shell twin really ends the program, moves the files (making a missing folder), starts the
// program again and removes the downloads and both scripts, started the way the program starts it.
TEST(UpdaterShell, RunsTheWholeUpdateAgainstAStandInProgram) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "runs the shell-script twin with /bin/sh; Windows runs the batch file";
    TempFolder folder;
    const fs::path temp = folder.path() / "tmp";
    // The blank here and the quote in the program's name below put the quoting before a real
    // shell.
    const fs::path game = folder.path() / "game dir";
    fs::create_directories(temp / "2");
    write_text(temp / "a.dll", "new a");
    write_text(temp / "2" / "b.dll", "new b");
    write_text(game / "a.dll", "old a");
    const fs::path marker = folder.path() / "restarted";
    const fs::path program = folder.path() / "it's tarnwick";
    // The program is itself a shell script that leaves a marker, which proves the restart. It
    // needs the execute permission set below.
    write_text(program, "#!/bin/sh\necho started > '" + marker.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);

    std::string error;
    platform::StartOptions sleeper;
    sleeper.program = "/bin/sleep";
    // Sixty seconds is far longer than the ten allowed below, so an end within that time comes
    // from the script.
    sleeper.args = {"60"};
    auto running = platform::start_process(sleeper, error);
    ASSERT_TRUE(running) << error;

    const std::vector<UpdateOperation> operations = {
        {temp / "a.dll", game / "a.dll"}, {temp / "2" / "b.dll", game / "Sub" / "b.dll"}};
    const fs::path batch_path = temp / "fear_updater.bat";
    const fs::path shell_path = temp / "fear_updater.sh";
    // The folder to clear is the "2" subfolder and not temp itself, because both scripts lie in
    // temp.
    const auto batch = build_updater_batch(running->pid(), operations, program, temp / "2");
    const auto shell =
        build_updater_shell(running->pid(), operations, program, batch_path, temp / "2");
    ASSERT_TRUE(batch.ok && shell.ok);
    write_text(batch_path, batch.text);
    write_text(shell_path, shell.text);

    // The batch path is passed, as in the program, though it is the shell twin beside it that runs
    // here. Turning pkexec off keeps the test free of a password prompt.
    ASSERT_TRUE(platform::start_elevated(batch_path, L"", error, {.use_pkexec = false})) << error;

    EXPECT_TRUE(running->wait_for(std::chrono::seconds(10)));
    // The restarted program may have created the marker without having written it yet.
    ASSERT_TRUE(
        wait_for([&] { return read_text(marker) == "started\n" && !fs::exists(shell_path); },
                 std::chrono::seconds(15)));
    EXPECT_EQ(read_text(game / "a.dll"), "new a");
    EXPECT_EQ(read_text(game / "Sub" / "b.dll"), "new b");
    EXPECT_FALSE(fs::exists(temp / "a.dll"));
    EXPECT_FALSE(fs::exists(temp / "2"));
    // There is no further wait for this, so the shell script has to remove the batch file no later
    // than itself.
    EXPECT_FALSE(fs::exists(batch_path));
}

}  // namespace
}  // namespace tarnwick
