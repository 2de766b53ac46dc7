// Starts the real program under the test's display with its own data folder.
#include <gtest/gtest.h>

#ifdef _WIN32
// The Windows program is started, searched with, closed and checked for its logout by the run of
// the installed program under Wine (scripts/test-windows-program); these tests start the Linux
// build's program with POSIX calls and find its windows on the X server.
TEST(Startup, FirstStartShowsTheDiagnosticsBeforeTheMainWindowAndSecondInstanceIsRefused) {
    GTEST_SKIP() << "starts the program with posix_spawn and finds its windows through X11";
}
TEST(Startup, SettingsThatCannotBeSavedAreReportedAndTheProgramRuns) {
    GTEST_SKIP() << "sets a file-size limit with the POSIX shell; Windows has no such limit";
}
TEST(Startup, ClosingTheWindowDuringASearchEndsTheProgramPromptly) {
    GTEST_SKIP() << "starts the program with posix_spawn and closes it through X11; the Windows "
                    "program's close with logout is checked by scripts/test-windows-program";
}
TEST(Startup, AJoinLinkGivenToALaterStartJoinsInTheRunningOne) {
    GTEST_SKIP() << "starts the program with posix_spawn; the installed Windows program's join "
                    "link is checked by scripts/test-windows-program";
}
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "lobby_service.h"
#include "loopback_site.h"
#include "simulator.h"
#include "test_support.h"
#include "x11_close.h"

extern char** environ;

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RunningProgram {
  public:
    // extra_env: "NAME=value" entries put before the inherited environment. file_size_blocks:
    // started under that file-size limit (in 512-byte blocks, as the shell's ulimit -f counts).
    // args: the program's arguments (not with file_size_blocks).
    explicit RunningProgram(const fs::path& log, const std::vector<std::string>& extra_env = {},
                            std::optional<int> file_size_blocks = std::nullopt,
                            const std::vector<std::string>& args = {})
        : log_(log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string limit =
            "ulimit -f " + std::to_string(file_size_blocks.value_or(0)) + " && exec \"$0\"";
        std::vector<char*> plain{const_cast<char*>(tarnwick::test::program_exe())};
        for (const std::string& arg : args) plain.push_back(const_cast<char*>(arg.c_str()));
        plain.push_back(nullptr);
        char* limited[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                           const_cast<char*>(limit.c_str()),
                           const_cast<char*>(tarnwick::test::program_exe()), nullptr};
        char** argv = file_size_blocks ? limited : plain.data();
        std::vector<char*> env;
        for (const std::string& entry : extra_env) env.push_back(const_cast<char*>(entry.c_str()));
        for (char** entry = environ; *entry; ++entry) env.push_back(*entry);
        env.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningProgram() { stop(); }

    bool alive() {
        if (pid_ <= 0) return false;
        int status;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    std::string output() const { return test::read_text(log_); }
    pid_t pid() const { return pid_; }
    // The exit status once the program has ended within limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        std::optional<int> code;
        test::wait_for(
            [&] {
                int status;
                if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
                pid_ = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit);
        return code;
    }

  private:
    fs::path log_;
    pid_t pid_ = -1;
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

bool shows(pid_t pid, const std::string& title) {
    const std::vector<std::string> titles = test::shown_window_titles_of_process(pid);
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

TEST(Startup, FirstStartShowsTheDiagnosticsBeforeTheMainWindowAndSecondInstanceIsRefused) {
    test::TempPublicFolder public_folder;
    fs::path config = public_folder.data_folder() / "launcher_config.ini";
    test::TempFolder logs;
    test::TempFolder wine;
    // A new settings file names the real community's hosts: every web request of the program
    // goes to a closed loopback port instead, and the Wine prefix is an empty one.
    const std::vector<std::string> env{"http_proxy=http://127.0.0.1:9",
                                       "https_proxy=http://127.0.0.1:9",
                                       "HTTPS_PROXY=http://127.0.0.1:9",
                                       "all_proxy=http://127.0.0.1:9",
                                       "ALL_PROXY=http://127.0.0.1:9",
                                       "no_proxy=",
                                       "NO_PROXY=",
                                       "WINEPREFIX=" + wine.path().string()};

    RunningProgram first(logs.path() / "first.log", env);
    ASSERT_TRUE(test::wait_for([&] { return shows(first.pid(), "Tarnwick Diagnostics"); }, 20s))
        << first.output();
    EXPECT_FALSE(shows(first.pid(), "Tarnwick")) << "the main window waits for the dialog";
    ASSERT_TRUE(fs::exists(config));
    EXPECT_EQ(test::read_text(config).rfind("[General]\nui_style = FEAR\n", 0), 0u);

    RunningProgram second(logs.path() / "second.log", env);
    ASSERT_TRUE(test::wait_for(
        [&] { return second.output().find("already running") != std::string::npos; }, 20s))
        << second.output();
    second.stop();
    EXPECT_TRUE(first.alive());
    // The log file has the first run's lines; the refused start left it where it was.
    const fs::path log_file = public_folder.data_folder() / "tarnwick.log";
    EXPECT_TRUE(test::wait_for(
        [&] {
            return test::read_text(log_file).find("Running First Time Diagnostics...") !=
                   std::string::npos;
        },
        20s))
        << test::read_text(log_file);
    EXPECT_FALSE(fs::exists(public_folder.data_folder() / "tarnwick.log.1"));

    // Closing the dialog, at any moment of its checks, opens the main window.
    ASSERT_TRUE(test::close_window_of_process(first.pid(), "Tarnwick Diagnostics"));
    ASSERT_TRUE(test::wait_for([&] { return shows(first.pid(), "Tarnwick"); }, 20s))
        << first.output();
    EXPECT_FALSE(shows(first.pid(), "Tarnwick Diagnostics"));
    EXPECT_TRUE(first.alive());
    first.stop();

    // The second start goes straight to the main window.
    RunningProgram third(logs.path() / "third.log", env);
    ASSERT_TRUE(test::wait_for([&] { return shows(third.pid(), "Tarnwick"); }, 20s))
        << third.output();
    EXPECT_FALSE(shows(third.pid(), "Tarnwick Diagnostics"));
    EXPECT_EQ(count(third.output(), "already running"), 0) << third.output();
    EXPECT_TRUE(third.alive());
    // The last run's log is kept beside this run's.
    EXPECT_NE(test::read_text(public_folder.data_folder() / "tarnwick.log.1")
                  .find("Running First Time Diagnostics..."),
              std::string::npos);
    EXPECT_EQ(test::read_text(log_file).find("Running First Time Diagnostics..."),
              std::string::npos);
}

// Under a file-size limit too small for the settings file the program neither dies from the
// limit's signal nor refuses to start: it says the settings cannot be saved, and runs.
TEST(Startup, SettingsThatCannotBeSavedAreReportedAndTheProgramRuns) {
    test::TempPublicFolder public_folder;
    test::TempFolder logs;
    test::TempFolder wine;
    const std::vector<std::string> env{"http_proxy=http://127.0.0.1:9",
                                       "https_proxy=http://127.0.0.1:9",
                                       "HTTPS_PROXY=http://127.0.0.1:9",
                                       "all_proxy=http://127.0.0.1:9",
                                       "ALL_PROXY=http://127.0.0.1:9",
                                       "no_proxy=",
                                       "NO_PROXY=",
                                       "WINEPREFIX=" + wine.path().string()};
    // 512 bytes: less than a new settings file.
    RunningProgram program(logs.path() / "limited.log", env, 1);
    ASSERT_TRUE(
        test::wait_for([&] { return shows(program.pid(), "Info") || !program.alive(); }, 20s))
        << program.output();
    EXPECT_TRUE(program.alive()) << program.output();
    EXPECT_NE(program.output().find("The settings cannot be saved to "), std::string::npos)
        << program.output();
}

TEST(Startup, ClosingTheWindowDuringASearchEndsTheProgramPromptly) {
    // Servers that take far longer to answer than the close takes.
    sim::Scene scene;
    for (int i = 0; i < 40; ++i) {
        sim::SceneServer s;
        s.config.hostname = "Busy " + std::to_string(i);
        s.config.delay = 1500ms;
        scene.servers.push_back(s);
    }
    sim::Simulator simulator(std::move(scene));
    ASSERT_TRUE(simulator.start()) << simulator.error();
    // A lobby the player is logged in to, which must hear the logout sent at exit.
    sim::LobbyServiceConfig lobby_config;
    lobby_config.accounts = {{"Wraith", "GOOD-KEY-7Q4Z-9X2M"}};
    sim::LobbyService lobby(lobby_config);
    test::LoopbackSite lobby_site(test::Scheme::http,
                                  [&](httplib::Server& server) { lobby.attach(server); });
    ASSERT_TRUE(lobby_site.running());
    test::TempFolder wine;
    test::write_text(wine.path() / "system.reg", test::wine_system_reg("GOOD-KEY-7Q4Z-9X2M"));

    test::TempPublicFolder public_folder;
    test::write_text(public_folder.data_folder() / "Profiles" / "Profile000.gdb",
                     test::profile_bytes("Wraith"));
    test::write_loopback_config(public_folder.data_folder(),
                                {{"server_list_url", simulator.master_list_urls().at(0)},
                                 {"geolocation_url", simulator.http().base_url()},
                                 {"lobby_url", lobby_site.url("/api/lobby.php")}});
    // Closing ends the program only while it is not set to stay in the tray.
    {
        std::ofstream ini(public_folder.data_folder() / "launcher_config.ini", std::ios::app);
        ini << "[General]\nminimize_to_tray = False\n";
    }
    test::TempFolder logs;

    RunningProgram program(logs.path() / "program.log", {"WINEPREFIX=" + wine.path().string()});
    ASSERT_TRUE(test::wait_for([&] { return !lobby.requests("login").empty(); }, 20s))
        << program.output();
    ASSERT_TRUE(test::wait_for([&] { return simulator.farm().total_queries() > 0; }, 20s))
        << program.output();
    ASSERT_TRUE(test::wait_for([&] { return test::close_windows_of_process(program.pid()) > 0; }));
    const auto closed_at = std::chrono::steady_clock::now();
    const std::optional<int> code = program.wait_exit(10s);
    ASSERT_TRUE(code) << program.output();
    EXPECT_EQ(*code, 0) << program.output();
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 2500ms);
    EXPECT_NE(program.output().find("Tarnwick closed."), std::string::npos) << program.output();
    // Its last line reached the log file before the process ended.
    EXPECT_NE(
        test::read_text(public_folder.data_folder() / "tarnwick.log").find("Tarnwick closed."),
        std::string::npos);
    const auto logouts = lobby.requests("logout");
    ASSERT_EQ(logouts.size(), 1u) << program.output();
    EXPECT_EQ(logouts[0].field("username"), "Wraith");
    lobby.release();
    simulator.stop();
}

// A link clicked while the program runs starts a second process, which hands the link over and
// ends; the running one joins that server with the stand-in game. A link that is not one is
// refused where it was given and reaches nobody.
TEST(Startup, AJoinLinkGivenToALaterStartJoinsInTheRunningOne) {
    sim::Scene scene;
    for (const char* name : {"Listed First", "Linked Server"}) {
        sim::SceneServer s;
        s.config.hostname = name;
        scene.servers.push_back(s);
    }
    sim::Simulator simulator(std::move(scene));
    ASSERT_TRUE(simulator.start()) << simulator.error();
    const sim::SimAddress linked = simulator.server_addresses().at(1);
    const std::string address = linked.host + ":" + std::to_string(linked.port);

    test::TempPublicFolder public_folder;
    test::TempFolder game_folder;
    const fs::path game = test::write_recording_game(game_folder.path());
    test::write_loopback_config(public_folder.data_folder(),
                                {{"server_list_url", simulator.master_list_urls().at(0)},
                                 {"geolocation_url", simulator.http().base_url()}});
    {
        std::ofstream ini(public_folder.data_folder() / "launcher_config.ini", std::ios::app);
        ini << "[General]\nminimize_to_tray = False\n\n[Game]\ngame_path = " << game.string()
            << "\n";
    }
    test::TempFolder logs;
    test::TempFolder wine;
    const std::vector<std::string> env{"WINEPREFIX=" + wine.path().string()};

    RunningProgram first(logs.path() / "first.log", env);
    ASSERT_TRUE(test::wait_for([&] { return shows(first.pid(), "Tarnwick"); }, 20s))
        << first.output();

    RunningProgram refused(logs.path() / "refused.log", env, std::nullopt,
                           {"tarnwick://join/" + linked.host + ":65536"});
    ASSERT_TRUE(test::wait_for([&] { return shows(refused.pid(), "Cannot Join"); }, 20s))
        << refused.output();
    EXPECT_NE(refused.output().find("is not a number from 1 to 65535"), std::string::npos)
        << refused.output();
    refused.stop();

    RunningProgram second(logs.path() / "second.log", env, std::nullopt,
                          {"TARNWICK://join/" + address + "/"});
    const std::optional<int> code = second.wait_exit(20s);
    ASSERT_TRUE(code) << second.output();
    EXPECT_EQ(*code, 0) << second.output();
    EXPECT_NE(second.output().find("Handed the join link for " + address), std::string::npos)
        << second.output();
    EXPECT_EQ(test::read_game_record(game_folder.path()), "[+join][" + address + "]")
        << first.output();
    EXPECT_TRUE(first.alive());
    EXPECT_NE(first.output().find("Joining " + address + " from a join link."), std::string::npos)
        << first.output();
    EXPECT_EQ(count(first.output(), "from a join link"), 1) << first.output();
    first.stop();

    // With none running, "--connect" joins once the window is up.
    fs::remove(game_folder.path() / "record");
    RunningProgram alone(logs.path() / "alone.log", env, std::nullopt, {"--connect", address});
    EXPECT_EQ(test::read_game_record(game_folder.path()), "[+join][" + address + "]")
        << alone.output();
    EXPECT_TRUE(alone.alive());
    simulator.stop();
}

}  // namespace
}  // namespace tarnwick
#endif
