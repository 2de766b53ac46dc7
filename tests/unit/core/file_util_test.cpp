#include "services/core/file_util.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_support.h"

namespace tarnwick {
namespace {

TEST(FileUtil, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries) {
    test::TempFolder dir;
    auto target = dir.path() / "file.txt";
    test::write_text(target, "old contents");
    ASSERT_TRUE(write_file_atomically(target, "new").ok);
    EXPECT_EQ(*read_file(target), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileUtil, ConcurrentWritersEachLandWhole) {
    test::TempFolder dir;
    auto target = dir.path() / "file.txt";
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            std::string body(20000, static_cast<char>('a' + w));
            for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_file_atomically(target, body).ok);
        });
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            auto text = read_file(target);
            if (!text) continue;
            ASSERT_EQ(text->size(), 20000u);
            ASSERT_EQ(text->find_first_not_of((*text)[0]), std::string::npos);
        }
    });
    for (auto& t : writers) t.join();
    done = true;
    reader.join();
}

TEST(FileUtil, WriteIntoMissingFolderFailsWithReason) {
    test::TempFolder dir;
    auto result = write_file_atomically(dir.path() / "missing" / "f.txt", "x");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace tarnwick
