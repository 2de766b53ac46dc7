// Copying a file over another, on both systems.
#include "platform/file_copy.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileCopy, ReplacesAnExistingFileAndSaysWhyItCannot) {
    test::TempFolder folder;
    const fs::path from = folder.path() / "new.dll";
    const fs::path to = folder.path() / "dinput8.dll";
    test::write_text(from, "new contents");
    test::write_text(to, "old");

    std::error_code ec;
    copy_file_over(from, to, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(test::read_text(to), "new contents");
    // A target that does not exist yet is created. The same error code is passed again and must
    // stay clear.
    copy_file_over(from, folder.path() / "fresh.dll", ec);
    EXPECT_FALSE(ec) << ec.message();

    // The source is missing, so the copy fails, and the target must keep its contents instead of
    // being emptied first.
    copy_file_over(folder.path() / "missing.dll", to, ec);
    EXPECT_TRUE(ec);
    EXPECT_EQ(test::read_text(to), "new contents");
}

}  // namespace
}  // namespace tarnwick::platform
