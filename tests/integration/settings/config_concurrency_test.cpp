// Many settings stores writing the one file at once, from threads of this process and from
// forked processes, while a reader keeps reading it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/core/file_util.h"
#include "services/settings/config_manager.h"
#include "services/settings/ini_document.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
TEST(ConfigConcurrency, StoresInThreadsAndProcessesEachLandWhole) {
    GTEST_SKIP() << "the writer processes are made with fork(), which Windows does not have";
}
#else
// Six stores take part, three in forked processes and three in threads. Each makes 30 rounds of 3
// sets, so the one file is set 540 times.
constexpr int PROCESSES = 3;
constexpr int THREADS = 3;
constexpr int ROUNDS = 30;
constexpr int FILLER_REPEATS = 300;  // makes each file several kilobytes
const char* const KEYS[] = {"a", "b", "c"};

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The tail can be worked out again from the head: writer "t1" in round 2 gives "t1-2-" and then
// "t1" 300 times. The writer's name must hold no dash, because parse_value splits at the first
// two.
std::string value_for(const std::string& writer, int round) {
    return writer + "-" + std::to_string(round) + "-" + repeat(writer, FILLER_REPEATS);
}

// Each store sets a, b and c in turn every round, so whatever file lands is one store's memory:
// all three from the same writer, rounds never rising from a to c and at most one apart.
bool run_writer(ConfigManager& store, const std::string& writer) {
    for (int round = 1; round <= ROUNDS; ++round)
        for (const char* key : KEYS)
            if (!store.set("Race", key, value_for(writer, round))) return false;
    return true;
}

struct Written {
    std::string writer;
    int round = 0;
};

std::optional<Written> parse_value(const std::string& value) {
    auto first = value.find('-');
    // With no dash at all, first + 1 wraps round to 0 and this search fails as well, so the test
    // below covers both.
    auto second = value.find('-', first + 1);
    if (first == std::string::npos || second == std::string::npos) return std::nullopt;
    Written w{value.substr(0, first),
              std::atoi(value.substr(first + 1, second - first - 1).c_str())};
    if (value.substr(second + 1) != repeat(w.writer, FILLER_REPEATS)) return std::nullopt;
    return w;
}

// Empty when the text is a whole file of one store; otherwise what is wrong with it.
std::string check_file(const std::string& text) {
    IniParseResult parsed = parse_ini(text);
    if (!parsed.warnings.empty()) return "not clean: " + parsed.warnings.front();
    for (const auto& d : DEFAULT_SETTINGS)
        if (!parsed.document.has_key(d.section, d.key))
            return "lost [" + std::string(d.section) + "] " + std::string(d.key);
    std::vector<Written> values;
    for (const char* key : KEYS) {
        auto value = parsed.document.get("Race", key);
        // A file can land before its store has set b or c in the first round. The missing key ends
        // the list, and what was found so far is still compared.
        if (!value) break;
        auto written = parse_value(*value);
        if (!written) return std::string("torn value of ") + key;
        values.push_back(*written);
    }
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i].writer != values[0].writer) return "values of two writers in one file";
        // Rounds 5, 5, 4 are a store part way through round 5. But 5, 4, 5 rises again and 6, 5, 4
        // spans two rounds, so both of these are refused.
        if (values[i].round > values[i - 1].round || values[0].round - values[i].round > 1)
            return "rounds out of step";
    }
    return {};
}

TEST(ConfigConcurrency, StoresInThreadsAndProcessesEachLandWhole) {
    test::TempPublicFolder public_folder;
    const fs::path file = public_folder.data_folder() / "launcher_config.ini";
    { ASSERT_TRUE(ConfigManager().ok()); }

    // Every store is made before anyone writes, so no store holds another's values.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        // Forked before this process starts its own threads: a child gets a copy of the forking
        // thread alone, and a lock held by another would stay locked in it.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            // Needed for the start signal: a copy of this end left open in a child would keep the
            // read below from reaching end of file.
            close(go[1]);
            ConfigManager store;
            char byte = 'r';
            bool ok = store.ok() && write(ready[1], &byte, 1) == 1;
            // The read stands before ok so that it also runs after a failure.
            ok = read(go[0], &byte, 1) == 0 && ok;  // end of file: go
            ok = ok && run_writer(store, "p" + std::to_string(p));
            // _exit runs no destructors of the test's objects and no exit handlers in the child;
            // the exit status carries its verdict to waitpid.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);

    std::vector<std::unique_ptr<ConfigManager> > stores;
    for (int t = 0; t < THREADS; ++t) stores.push_back(std::make_unique<ConfigManager>());
    for (int p = 0; p < PROCESSES; ++p) {
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    close(ready[0]);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::mutex failure_mutex;
    std::string failure;
    std::thread reader([&] {
        while (!done) {
            auto text = read_file(file);
            if (!text) continue;
            std::string problem = check_file(*text);
            ++reads;
            if (!problem.empty()) {
                std::lock_guard lock(failure_mutex);
                if (failure.empty()) failure = problem;
            }
        }
    });
    // The children closed their copies, so this closes the last write end and releases all of them
    // at once.
    close(go[1]);
    std::vector<std::thread> writers;
    std::atomic<int> failed_writers{0};
    for (int t = 0; t < THREADS; ++t)
        writers.emplace_back([&, t] {
            if (!run_writer(*stores[t], "t" + std::to_string(t))) ++failed_writers;
        });
    for (auto& writer : writers) writer.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer process failed";
    }
    done = true;
    reader.join();

    EXPECT_EQ(failed_writers, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(failure, "");
    std::string final_text = test::read_text(file);
    EXPECT_EQ(check_file(final_text), "");
    // c is the last key of a round, so c at round 30 marks a store's final set.
    auto last = parse_value(parse_ini(final_text).document.get("Race", "c").value_or(""));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->round, ROUNDS) << "the file is some writer's last, whole result";
    EXPECT_EQ(std::distance(fs::directory_iterator(public_folder.data_folder()), {}), 1)
        << "no temporary file left behind";
}
#endif

}  // namespace
}  // namespace tarnwick
