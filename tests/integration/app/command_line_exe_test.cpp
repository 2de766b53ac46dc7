// The real program's --help, --version and unknown options: they print and end with no display,
// and the data folder is not created.
#include <gtest/gtest.h>

#ifdef _WIN32
// Runs the built program as a child process, once for each row of a table of arguments, and
// compares its exit status and printed text with that row. run_program starts the child with a
// changed environment, waits for it under a time limit and hands back a Finished, which the test
// then checks together with the state of the home folder. On Windows the test of the same name
// only reports a skip.
TEST(CommandLineProgram, HelpVersionAndUnknownOptionsLeaveTheDataFolderAlone) {
    GTEST_SKIP() << "starts the Linux build's program with posix_spawn";
}
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "test_support.h"

extern char** environ;

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

struct Finished {
    int status = -1;  // -1: still running after the limit (then killed)
    std::string output;
    std::string error_output;
};

// Runs the program with `args`, its data folder under `home` and no display.
Finished run_program(const fs::path& home, const std::vector<std::string>& args) {
    // Both capture files lie beside home, not in it, because the test later requires home to be
    // empty.
    const fs::path out = home.parent_path() / "stdout.txt";
    const fs::path err = home.parent_path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to files, so the child cannot block on a full pipe while the parent only polls
    // for its end. O_TRUNC clears the previous case's text, as the cases share these paths.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> env_text = {"PUBLIC=" + home.string(),
                                         "WINEPREFIX=" + (home / "wine").string()};
    // Inherited PUBLIC and WINEPREFIX entries are dropped so that the values set above are the
    // only ones.
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view e = *entry;
        if (e.starts_with("DISPLAY=") || e.starts_with("WAYLAND_DISPLAY=") ||
            e.starts_with("PUBLIC=") || e.starts_with("WINEPREFIX="))
            continue;
        env_text.emplace_back(e);
    }
    // The pointers refer into env_text, so they are taken only once it is complete; a later append
    // could move the strings.
    std::vector<char*> env;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_text = {test::program_exe()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, test::program_exe(), &actions, nullptr, argv.data(), env.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    Finished result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child; status stays -1 and both texts stay empty.
            waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A death by signal maps above 128, for example SIGSEGV (11) gives 139, so a crash cannot
    // match an expected 0 or 2.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = test::read_text(out);
    result.error_output = test::read_text(err);
    return result;
}

TEST(CommandLineProgram, HelpVersionAndUnknownOptionsLeaveTheDataFolderAlone) {
    if (!*test::program_exe()) GTEST_SKIP() << "built without the program";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string output_has;
        std::string error_has;
    } cases[] = {
        {{"--help"}, 0, "Usage: tarnwick [OPTION]...", ""},
        {{"--version"}, 0, "Tarnwick 2.2", ""},
        {{"--bogus"}, 2, "", "tarnwick: unknown option '--bogus'"},
        {{"--ca-file"}, 2, "", "option '--ca-file' needs a file"},
    };
    test::TempFolder temp;
    for (const auto& c : cases) {
        const std::string line = testing::PrintToString(c.args);
        const fs::path home = temp.path() / "public";
        // Made afresh for each case and removed after it, so files left by one case cannot fail
        // the next.
        fs::create_directories(home);
        const Finished run = run_program(home, c.args);
        EXPECT_EQ(run.status, c.status) << line << "\n" << run.output << run.error_output;
        EXPECT_NE(run.output.find(c.output_has), std::string::npos) << line << ": " << run.output;
        EXPECT_NE(run.error_output.find(c.error_has), std::string::npos)
            << line << ": " << run.error_output;
        EXPECT_TRUE(fs::is_empty(home)) << line << ": the data folder was created";
        fs::remove_all(home);
    }
}

}  // namespace
}  // namespace tarnwick
#endif
