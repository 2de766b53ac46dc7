// The POSIX stand-ins: Wine-prefix folders and registry, processes, elevated scripts, browser.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "build_paths.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::ScopedEnv;

void write_script(const fs::path& path, const std::string& body) {
    test::write_text(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::string path_with(const fs::path& folder) {
    const char* path = std::getenv("PATH");
    return folder.string() + ":" + (path ? path : "/usr/bin:/bin");
}

TEST(PlatformPosix, DataFolderIsUnderPublic) {
    test::TempPublicFolder public_folder;
    EXPECT_EQ(data_folder(), public_folder.data_folder());
}

TEST(PlatformPosix, DataFolderFallsBackToTheWinePrefix) {
    // A null value stands for an unset variable, so the public folder has to be worked out from
    // the Wine prefix.
    ScopedEnv no_public("PUBLIC", nullptr);
    ScopedEnv prefix("WINEPREFIX", "/opt/prefix");
    EXPECT_EQ(public_folder(), fs::path("/opt/prefix/drive_c/users/Public"));
    EXPECT_EQ(
        data_folder(),
        fs::path("/opt/prefix/drive_c/users/Public/Documents/Monolith Productions/FEARCombat"));
    // With WINEPREFIX gone as well, the prefix is .wine in the home folder, Wine's own default.
    ScopedEnv home("HOME", "/home/player");
    ScopedEnv no_prefix("WINEPREFIX", nullptr);
    EXPECT_EQ(public_folder(), fs::path("/home/player/.wine/drive_c/users/Public"));
}

TEST(PlatformPosix, ReadsMachineRegistryFromWinePrefix) {
    test::TempFolder prefix;
    // The test works on a copy because it deletes the file at the end.
    fs::copy_file(fs::path(test::source_dir()) / "tests/fixtures/wine/system.reg",
                  prefix.path() / "system.reg");
    ScopedEnv env("WINEPREFIX", prefix.path().c_str());

    const std::string key = "SOFTWARE\\Monolith Productions\\FEAR Combat";
    struct Case {
        std::string key;
        std::string value;
        std::optional<std::string> expected;
    };
    // Key and value names match in any letter case, and a root name in front or a backslash at the
    // end makes no difference. An empty value name reads the key's default value. A value that
    // exists but is empty gives "", which differs from none, the answer for missing values and for
    // types that are not text.
    const Case cases[] = {
        // The 32-bit view comes first, as for a 32-bit program on 64-bit Windows.
        {key, "CDKey", "ABCD-EFGH-IJKL-MNOP"},
        {"software\\monolith productions\\fear combat", "cdkey", "ABCD-EFGH-IJKL-MNOP"},
        {"HKEY_LOCAL_MACHINE\\" + key, "CDKey", "ABCD-EFGH-IJKL-MNOP"},
        {key + "\\", "CDKey", "ABCD-EFGH-IJKL-MNOP"},
        // Missing from the 32-bit view: the plain key is read, as in a 32-bit prefix.
        {key, "OnlyNative", "only in the 64-bit view"},
        {"Software\\Classes\\.exe", "", "exefile"},
        {key, "Escaped", "C:\\Games\\FEAR \"Combat\""},
        {key, "Unicode", "M\u00fcller \u20ac \U0001F600"},
        {key, "Octal", "tab\there"},
        {key, "Expand", "%ProgramFiles%\\FEAR"},
        {key, "", "default text"},
        {key, "Empty", ""},
        {key + "\\Sub", "CDKey", "SUBKEY-VALUE"},
        // Other types, and what is not there.
        {key, "Multi", std::nullopt},
        {key, "Version", std::nullopt},
        {key, "Binary", std::nullopt},
        {key, "Missing", std::nullopt},
        {"SOFTWARE\\Monolith Productions", "CDKey", std::nullopt},
        {"SOFTWARE\\Nobody", "CDKey", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_machine_registry_string(c.key, c.value), c.expected)
            << c.key << " / " << c.value;

    // A prefix without a registry file reads as having no values.
    fs::remove(prefix.path() / "system.reg");
    EXPECT_EQ(read_machine_registry_string(key, "CDKey"), std::nullopt);
}

TEST(PlatformPosix, RunAndCaptureCollectsOutputAndExitCode) {
    test::TempFolder folder;
    StartOptions options;
    options.program = "/bin/sh";
    // The script uses both output channels, its working folder and an unusual exit code, so one
    // run shows that each reaches its own field of the result.
    options.args = {"-c", "echo out; echo err >&2; pwd -P; exit 3"};
    options.working_folder = folder.path();
    ProcessResult result = run_and_capture(options, 10s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_NE(result.pid, 0u);
    // Each channel apart.
    EXPECT_EQ(result.output, "out\n" + fs::canonical(folder.path()).string() + "\n");
    EXPECT_EQ(result.error_output, "err\n");
}

TEST(PlatformPosix, CommandLineIsSplitByWindowsRulesWithoutTheProgramName) {
    StartOptions options;
    options.program = "/bin/sh";
    // After "-c" the shell takes the next argument as its script and the one after, x, as $0, so
    // "$@" starts at "a b". The last argument comes back as $HOME;&| unexpanded, which shows that
    // no shell reads the command line itself.
    options.command_line =
        L"\"C:\\ignored name.exe\" -c \"printf '[%s]' \\\"$@\\\"\" x \"a b\" c\\\"d $HOME;&|";
    ProcessResult result = run_and_capture(options, 10s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.output, "[a b][c\"d][$HOME;&|]");
}

TEST(PlatformPosix, RunAndCaptureEndsAProcessThatOutlivesTheLimit) {
    test::TempFolder folder;
    StartOptions options;
    options.program = "/bin/sh";
    // The background sleep holds the output pipe too; the whole group must go.
    options.args = {"-c", "echo started; sleep 30 & sleep 30; echo never"};
    // What was written before the limit is kept. Had the background sleep survived, it would hold
    // the pipe open and reading to its end would take 30 seconds.
    ProcessResult result = run_and_capture(options, 300ms);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.output, "started\n");
    EXPECT_NE(result.exit_code, 0);
}

TEST(PlatformPosix, RunAndCaptureKeepsOnlyTheFirstMegabyte) {
    StartOptions options;
    options.program = "/bin/sh";
    // The child writes nearly three times the limit. The rest must still be read and thrown away:
    // with nobody reading, the pipe would fill, head would block, and the run would time out
    // instead of exiting with 0.
    options.args = {"-c", "head -c 3000000 /dev/zero; echo done >&2; exit 0"};
    ProcessResult result = run_and_capture(options, 30s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    // The output is all zero bytes, so the size also shows that it is not handled as a C string.
    EXPECT_EQ(result.output.size(), 1024u * 1024u);
}

TEST(PlatformPosix, StartFailuresAreReported) {
    StartOptions options;
    options.program = "/nonexistent/program";
    std::string error;
    // The failure comes back as null with the program's path in the message; run_and_capture
    // reports the same failure through started and error.
    EXPECT_EQ(start_process(options, error), nullptr);
    EXPECT_NE(error.find("/nonexistent/program"), std::string::npos) << error;

    ProcessResult result = run_and_capture(options, 1s);
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.error.empty());

    // This program exists, so the missing folder is the one thing left to fail, and the message
    // must name it and not the program.
    options.program = "/bin/sh";
    options.working_folder = "/nonexistent/folder";
    // Cleared so that the text checked below comes from this start.
    error.clear();
    EXPECT_EQ(start_process(options, error), nullptr);
    EXPECT_NE(error.find("working folder"), std::string::npos) << error;
}

TEST(PlatformPosix, ChildInheritsNoOtherDescriptors) {
    test::TempFolder folder;
    // Descriptors 0 to 2 are the standard channels, which a child is meant to have. This one is
    // higher and would normally survive into a started program.
    int fd = ::open((folder.path() / "held").c_str(), O_CREAT | O_WRONLY, 0600);  // no O_CLOEXEC
    ASSERT_GE(fd, 3);
    StartOptions options;
    options.program = "/bin/sh";
    // $$ is the shell's own process number, so the child looks through /proc for the descriptor
    // among its own.
    options.args = {"-c",
                    "test -e /proc/$$/fd/" + std::to_string(fd) + " && echo leaked || echo clean"};
    ProcessResult result = run_and_capture(options, 10s);
    ::close(fd);
    EXPECT_EQ(result.output, "clean\n");
}

TEST(PlatformPosix, TerminateForcesAProcessThatIgnoresTheRequest) {
    test::TempFolder folder;
    // "ready" is created after the trap is set. Without that order the request to end could arrive
    // first and stop the script the ordinary way, and the forced end would go untested.
    write_script(folder.path() / "stubborn",
                 "trap '' TERM\ntouch ready\nwhile :; do sleep 0.05; done\n");
    StartOptions options;
    options.program = folder.path() / "stubborn";
    options.working_folder = folder.path();
    std::string error;
    auto process = start_process(options, error);
    ASSERT_TRUE(process) << error;
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(folder.path() / "ready"); }));
    EXPECT_TRUE(process->is_running());
    // There is no exit code while the process still runs.
    EXPECT_EQ(process->exit_code(), std::nullopt);
    process->terminate();
    EXPECT_FALSE(process->is_running());
    // A death by signal is reported the way shells do it, as 128 plus the signal number: 128 + 9 =
    // 137 for SIGKILL.
    EXPECT_EQ(process->exit_code(), 128 + SIGKILL);
    // The process has already ended, so even a wait of no time succeeds.
    EXPECT_TRUE(process->wait_for(0ms));
}

TEST(PlatformPosix, WindowsProgramsStartThroughWine) {
    test::TempFolder folder;
    fs::path game = folder.path() / "Game Dir" / "FEARMP.exe";
    // The file starts like a Windows program and has no "#!" line, so the system cannot run it
    // directly.
    test::write_text(game, "MZ\x90 not a native program");
    fs::path bin = folder.path() / "bin";
    write_script(bin / "wine", "printf '[%s]' \"$@\"; pwd -P\n");

    StartOptions options;
    options.program = game;
    options.working_folder = game.parent_path();
    options.args = {"+join", "1.2.3.4:27888"};
    {
        // The changed PATH ends with this block, so the next case sets its own.
        ScopedEnv path("PATH", path_with(bin).c_str());
        ProcessResult result = run_and_capture(options, 10s);
        ASSERT_TRUE(result.started) << result.error;
        EXPECT_EQ(result.output, "[" + game.string() + "][+join][1.2.3.4:27888]" +
                                     fs::canonical(game.parent_path()).string() + "\n");
    }
    {
        // No wine can be found here, so the start must fail with a message that names it.
        ScopedEnv path("PATH", "/nonexistent");
        std::string error;
        EXPECT_EQ(start_process(options, error), nullptr);
        EXPECT_NE(error.find("wine"), std::string::npos) << error;
    }
    // An ".exe" that runs natively needs no wine.
    write_script(game, "echo native\n");
    // PATH has no wine, so output can come from the script alone. It needs no PATH itself: /bin/sh
    // is given in full and echo is built into the shell.
    ScopedEnv path("PATH", "/nonexistent");
    EXPECT_EQ(run_and_capture(options, 10s).output, "native\n");
}

TEST(PlatformPosix, ElevatedBatchRunsItsShellScriptDetached) {
    test::TempFolder folder;
    fs::path bat = folder.path() / "files_op.bat";
    // The batch file is just the name asked for; what runs is the .sh file of the same name beside
    // it.
    test::write_text(bat, "@echo off\r\n");
    // Not executable on purpose: it runs through /bin/sh.
    test::write_text(folder.path() / "files_op.sh",
                     "cd \"$(dirname \"$0\")\"\n"
                     "printf '[%s]' \"$@\" > args\n"
                     "echo $$ > pid.tmp && mv pid.tmp pid\n"
                     "while [ ! -e quit ]; do sleep 0.02; done\n"
                     "touch finished\n");
    std::string error;
    // The arguments come as one Windows command line, so the quoted "two words" must reach the
    // script as a single argument. Without pkexec the script runs as the current user and no
    // password prompt appears.
    ASSERT_TRUE(start_elevated(bat, L"\"two words\" plain", error, {.use_pkexec = false})) << error;
    // The script writes "pid" last and by renaming, so once it is there both files are complete.
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(folder.path() / "pid"); }));
    EXPECT_EQ(test::read_text(folder.path() / "args"), "[two words][plain]");
    // The leader of a session has a session number equal to its own process number, which is what
    // the check below relies on.
    pid_t pid = std::stoi(test::read_text(folder.path() / "pid"));
    // Its own session: it outlives us and our terminal.
    EXPECT_EQ(getsid(pid), pid);
    EXPECT_NE(getsid(pid), getsid(0));
    // Lets the script leave its loop; otherwise it would go on running after the test, being
    // detached from it.
    test::write_text(folder.path() / "quit", "");
    EXPECT_TRUE(test::wait_for([&] { return fs::exists(folder.path() / "finished"); }));
}

TEST(PlatformPosix, ElevatedStartFailsClearly) {
    test::TempFolder folder;
    fs::path bat = folder.path() / "fear_updater.bat";
    test::write_text(bat, "@echo off\r\n");
    std::string error;
    // There is no fear_updater.sh beside the batch file, and the message must say which file is
    // missing.
    EXPECT_FALSE(start_elevated(bat, L"", error, {.use_pkexec = false}));
    EXPECT_NE(error.find("fear_updater.sh"), std::string::npos) << error;

    fs::path installer = folder.path() / "DXSETUP.exe";
    // An installer has no shell script to stand in for it; it needs wine, which the PATH below
    // does not offer.
    test::write_text(installer, "MZ");
    ScopedEnv path("PATH", "/nonexistent");
    error.clear();
    EXPECT_FALSE(start_elevated(installer, L"", error, {.use_pkexec = false}));
    EXPECT_NE(error.find("wine"), std::string::npos) << error;
}

TEST(PlatformPosix, BrowserGetsTheWebAddressAsOneArgument) {
    test::TempFolder folder;
    fs::path bin = folder.path() / "bin";
    fs::path record = folder.path() / "opened";
    write_script(bin / "xdg-open", "printf '[%s]' \"$@\" > \"" + record.string() +
                                       ".tmp\" && mv \"" + record.string() + ".tmp\" \"" +
                                       record.string() + "\"\n");
    ScopedEnv path("PATH", path_with(bin).c_str());
    // The address holds a space, quotes and shell characters. Passed through a shell, it would be
    // split at "&" and ";" and would run the touch command.
    const std::string url = "https://example.org/a?b=1&c=$(touch x);d 'e'";
    ASSERT_TRUE(open_in_browser(url));
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(record); }));
    EXPECT_EQ(test::read_text(record), "[" + url + "]");
    // What is not a web address is refused: nothing at all, a local file, text that xdg-open would
    // take as an option, a program path, and a scheme with no host after it.
    for (const char* refused : {"", "file:///etc/passwd", "-h", "/usr/bin/xterm", "https://"})
        EXPECT_FALSE(open_in_browser(refused)) << refused;
}

}  // namespace
}  // namespace tarnwick::platform
