// The one-instance lock: held by a live process only, whatever is left in its place.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "test_support.h"

extern char** environ;

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

// A unique name, so that fallbacks in the shared temporary folder never meet another test's.
std::string lock_name(const char* what) {
    return std::string("TarnwickTest-") + what + "-" + std::to_string(::getpid());
}

TEST(InstanceLock, LeftoversInPlaceOfTheLockNeitherLockOutNorLetTwoRun) {
    struct Case {
        const char* name;
        void (*leave)(const fs::path& file);
    };
    const Case cases[] = {
        {"no_file", [](const fs::path&) {}},
        {"pid_file_of_init", [](const fs::path& f) { test::write_text(f, "1\n"); }},
        {"pid_file_of_this_process",
         [](const fs::path& f) { test::write_text(f, std::to_string(::getpid()) + "\n"); }},
        {"read_only_file",
         [](const fs::path& f) {
             test::write_text(f, "99999\n");
             fs::permissions(f, fs::perms::owner_read);
         }},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }},
        {"folder_in_both_places",
         [](const fs::path& f) {
             fs::create_directory(f);
             fs::create_directory(temp_folder() / f.filename());
         }},
        {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"link_elsewhere",
         [](const fs::path& f) { fs::create_symlink(f.parent_path() / "elsewhere", f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string name = lock_name(c.name);
        c.leave(folder.path() / name);

        auto first = acquire_instance_lock(name, folder.path());
        EXPECT_FALSE(first.another_running);
        ASSERT_TRUE(first.lock) << first.error;
        auto second = acquire_instance_lock(name, folder.path());
        EXPECT_TRUE(second.another_running);
        EXPECT_FALSE(second.lock);

        first.lock.reset();
        auto third = acquire_instance_lock(name, folder.path());
        EXPECT_FALSE(third.another_running);
        EXPECT_TRUE(third.lock) << third.error;
        EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));
        fs::remove(temp_folder() / name);
    }
}

TEST(InstanceLock, KilledHolderLeavesTheNameFree) {
    test::TempFolder folder;
    const std::string name = lock_name("killed");
    const fs::path file = folder.path() / name;
    // Another process holds the lock the same way, then dies without cleaning up.
    pid_t pid = 0;
    std::string path = file.string();
    const char* argv[] = {"flock", "-n", "-o", path.c_str(), "sleep", "60", nullptr};
    ASSERT_EQ(::posix_spawnp(&pid, "flock", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    test::wait_for([&] { return acquire_instance_lock(name, folder.path()).another_running; });
    EXPECT_TRUE(acquire_instance_lock(name, folder.path()).another_running);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The lock file is still there, the holder is not. flock's child may still hold a copy of
    // the locked descriptor for the moment between its fork and closing it.
    EXPECT_TRUE(fs::exists(file));
    InstanceLockResult after;
    EXPECT_TRUE(test::wait_for(
        [&] {
            after = acquire_instance_lock(name, folder.path());
            return !after.another_running;
        },
        std::chrono::seconds(2)));
    EXPECT_TRUE(after.lock) << after.error;
}

}  // namespace
}  // namespace tarnwick::platform
