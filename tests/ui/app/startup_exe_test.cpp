// Starts the real program under the test's display with its own data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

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
    explicit RunningProgram(const fs::path& log) : log_(log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char* argv[] = {const_cast<char*>(TARNWICK_EXE), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, TARNWICK_EXE, &actions, nullptr, argv, environ), 0);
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

TEST(Startup, FirstStartCreatesSettingsRunsDiagnosticsOnceAndSecondInstanceIsRefused) {
    test::TempPublicFolder public_folder;
    fs::path config = public_folder.data_folder() / "launcher_config.ini";
    test::TempFolder logs;

    RunningProgram first(logs.path() / "first.log");
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(config); }, 20s));
    ASSERT_TRUE(test::wait_for(
        [&] {
            return first.output().find("Running First Time Diagnostics...") != std::string::npos;
        },
        20s));
    EXPECT_EQ(test::read_text(config).rfind("[General]\nui_style = FEAR\n", 0), 0u);
    std::string settings_before = test::read_text(config);

    RunningProgram second(logs.path() / "second.log");
    ASSERT_TRUE(test::wait_for(
        [&] { return second.output().find("already running") != std::string::npos; }, 20s))
        << second.output();
    second.stop();
    EXPECT_TRUE(first.alive());
    EXPECT_EQ(count(first.output(), "Running First Time Diagnostics..."), 1);
    first.stop();

    RunningProgram third(logs.path() / "third.log");
    ASSERT_TRUE(test::wait_for(
        [&] { return third.output().find("Opening the themed interface.") != std::string::npos; },
        20s))
        << third.output();
    EXPECT_EQ(count(third.output(), "Running First Time Diagnostics..."), 0) << third.output();
    EXPECT_EQ(count(third.output(), "already running"), 0) << third.output();
    EXPECT_TRUE(third.alive());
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
    test::TempPublicFolder public_folder;
    test::write_loopback_config(public_folder.data_folder(),
                                {{"server_list_url", simulator.master_list_urls().at(0)},
                                 {"geolocation_url", simulator.http().base_url()}});
    test::TempFolder logs;

    RunningProgram program(logs.path() / "program.log");
    ASSERT_TRUE(test::wait_for([&] { return simulator.farm().total_queries() > 0; }, 20s))
        << program.output();
    ASSERT_TRUE(test::wait_for([&] { return test::close_windows_of_process(program.pid()) > 0; }));
    const auto closed_at = std::chrono::steady_clock::now();
    const std::optional<int> code = program.wait_exit(10s);
    ASSERT_TRUE(code) << program.output();
    EXPECT_EQ(*code, 0) << program.output();
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 3s);
    EXPECT_NE(program.output().find("Tarnwick closed."), std::string::npos) << program.output();
    simulator.stop();
}

}  // namespace
}  // namespace tarnwick
