// The log file: the previous run's kept, every line in order from several threads, a cap.
#include "services/core/log_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Splits the file at its line feeds. The one that ends the last line adds no empty entry, so the
// size is the number of lines written.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(test::read_text(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Starting a writer moves the existing log to "tarnwick.log.1", over the older one there, and
// begins an empty file.
TEST(LogFile, KeepsThePreviousRunAndEveryLineInOrder) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "tarnwick.log";
    test::write_text(temp.path() / "tarnwick.log.1", "the run before last\n");
    test::write_text(file, "the last run\n");
    constexpr int THREADS = 4, LINES = 500;
    {
        LogFileWriter writer(file);
        ASSERT_EQ(writer.error(), "");
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < LINES; ++i)
                    writer.add("thread " + std::to_string(t) + " line " + std::to_string(i));
            });
        for (auto& thread : threads) thread.join();
        // The threads are joined before this, so every line has been handed over and the flush
        // covers them all.
        ASSERT_TRUE(writer.flush(10s));
        // Written before the writer goes: a report can be sent while the program runs.
        const auto lines = lines_of(file);
        // Exactly 2000 lines: a line of the last run still in the file would make it 2001.
        ASSERT_EQ(lines.size(), std::size_t(THREADS * LINES));
        const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ thread (\d) line (\d+))");
        std::vector<int> next(THREADS, 0);
        for (const std::string& line : lines) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, stamped)) << line;
            const int t = std::stoi(m[1]);
            // Lines of different threads may mix, but each thread's own must count up from 0
            // without a gap, so every thread has its own counter.
            EXPECT_EQ(std::stoi(m[2]), next[t]++) << line;
        }
    }
    EXPECT_EQ(test::read_text(temp.path() / "tarnwick.log.1"), "the last run\n");
}

// A stamped line takes about 82 bytes, so some fifty fit under the cap and the other 950 must be
// dropped.
TEST(LogFile, StopsGrowingAtItsCapAndSaysSo) {
    test::TempFolder temp;
    const fs::path file = temp.path() / "tarnwick.log";
    LogFileWriter writer(file, 4096);
    for (int i = 0; i < 1000; ++i) {
        writer.add(std::string(60, 'x'));
        // Flushing now and then spreads the lines over several writes, so the cap has to hold
        // across them.
        if (i % 100 == 0) {
            ASSERT_TRUE(writer.flush(10s));
        }
    }
    ASSERT_TRUE(writer.flush(10s));
    const auto lines = lines_of(file);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("The log is full"), std::string::npos) << lines.back();
    // The 200 bytes leave room for the closing notice.
    EXPECT_LE(fs::file_size(file), 4096u + 200u);
}

TEST(LogFile, AFolderItCannotWriteIsAnErrorNotACrash) {
    test::TempFolder temp;
    // A plain file in the folder's place makes opening fail whatever rights the user has.
    test::write_text(temp.path() / "not-a-folder", "");
    LogFileWriter writer(temp.path() / "not-a-folder" / "tarnwick.log");
    EXPECT_NE(writer.error(), "");
    writer.add("nowhere to go");
    // With no file to write to, the flush must still succeed and not wait out its second.
    EXPECT_TRUE(writer.flush(1s));
}

}  // namespace
}  // namespace tarnwick
