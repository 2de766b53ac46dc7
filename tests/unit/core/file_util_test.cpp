/*
 * Checks that saving a file replaces it whole or reports why not, that reading refuses whatever is
 * not a regular file within the size limit, and that cleaning up removes only temporaries other
 * processes left. The tests work on real files, each in a temporary folder of its own, so they
 * share no state. Cleaning up goes by name alone: a temporary carries a process id, which tells a
 * leftover from a save still under way in this process.
 */
#include "services/core/file_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <thread>
#include <vector>

#include "host.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tarnwick {
namespace {

TEST(FileUtil, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries) {
    test::TempFolder dir;
    auto target = dir.path() / "file.txt";
    test::write_text(target, "old contents");
    ASSERT_TRUE(write_file_atomically(target, "new").ok);
    EXPECT_EQ(*read_file(target), "new");
    // Counts the folder's entries: one means that only the target is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Each writer saves 20000 copies of its own letter, 'a' to 'h', so a short file or one with two
// letters in it would show a save that landed in part.
TEST(FileUtil, ConcurrentWritersEachLandWhole) {
    test::TempFolder dir;
    auto target = dir.path() / "file.txt";
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            std::string body(20000, static_cast<char>('a' + w));
            for (int i = 0; i < 20; ++i) {
                const FileResult written = write_file_atomically(target, body);
                // Windows cannot replace a file another thread has open: under this much
                // contention a save may give up, saying so, but never lands in part.
                if (!written.ok) {
                    ASSERT_TRUE(test::ON_WINDOWS &&
                                written.error.find("still held") != std::string::npos)
                        << written.error;
                }
            }
        });
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            auto text = read_file(target);
            // Until the first save lands there is no file to read.
            if (!text) continue;
            // The size is asserted first, so that the next line may take the first character of a
            // text known not to be empty.
            ASSERT_EQ(text->size(), 20000u);
            ASSERT_EQ(text->find_first_not_of((*text)[0]), std::string::npos);
        }
    });
    for (auto& t : writers) t.join();
    // Set only after the writers have ended, so the reader watches all their saves, and before the
    // join, which would otherwise wait for ever.
    done = true;
    reader.join();
}

TEST(FileUtil, WriteIntoMissingFolderFailsWithReason) {
    test::TempFolder dir;
    auto result = write_file_atomically(dir.path() / "missing" / "f.txt", "x");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
}

// A temporary is a non-empty name, ".tmp." and exactly three groups of digits, the first being the
// process id. With 777 as the own id, 4242 is stale and 777 is not.
TEST(FileUtil, OnlyOtherProcessesLeftoverTemporariesAreStale) {
    const struct {
        const char* name;
        bool stale;
    } cases[] = {
        {"launcher_config.ini.tmp.4242.7.123456", true},
        {"serverlist.txt.tmp.1.1.1", true},
        {"launcher_config.ini.tmp.777.7.123456", false},  // this process's own (pid 777 below)
        {"launcher_config.ini", false},
        {"notes.tmp.txt", false},
        {".tmp.1.2.3", false},
        {"a.tmp.1.2", false},
        {"a.tmp.1.2.3.4", false},
        {"a.tmp.x.2.3", false},
        {"a.tmp.1..3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_stale_temporary_name(c.name, 777), c.stale) << c.name;
}

TEST(FileUtil, LeftoverTemporariesAreRemovedAndNothingElse) {
    test::TempFolder dir;
    const auto own = std::to_string(platform::process_id());
    for (const char* name : {"launcher_config.ini.tmp.999999991.3.55", "serverlist.txt.tmp.2.1.9",
                             "launcher_config.ini", "keep.txt"})
        test::write_text(dir.path() / name, "x");
    test::write_text(dir.path() / ("serverlist.txt.tmp." + own + ".1.2"), "being written");
    // A folder stays even when its name fits the pattern.
    std::filesystem::create_directory(dir.path() / "folder.tmp.5.5.5");
    EXPECT_EQ(remove_stale_temporaries(dir.path()), 2u);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"launcher_config.ini", "keep.txt", "folder.tmp.5.5.5",
                                           "serverlist.txt.tmp." + own + ".1.2"}));
    EXPECT_EQ(remove_stale_temporaries(dir.path() / "missing"), 0u);
}

TEST(FileUtil, OnlyRegularFilesAreRead) {
    test::TempFolder dir;
#ifndef _WIN32
    const auto fifo = dir.path() / "serverlist.txt";
    // Asserted because without the FIFO the read below would fail merely for want of a file, and
    // the test would prove nothing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading waits for a writer: it must be refused instead.
    EXPECT_FALSE(read_file(fifo));
#endif
    EXPECT_FALSE(read_file(dir.path()));
    test::write_text(dir.path() / "plain.txt", "text");
    EXPECT_EQ(read_file(dir.path() / "plain.txt"), "text");
    // Four bytes against a limit of three: the read is refused, not cut short.
    EXPECT_FALSE(read_file(dir.path() / "plain.txt", 3));
}

}  // namespace
}  // namespace tarnwick
