// Replacing files while another program holds them, and files and folders by wide names.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "child_roles.h"
#include "platform/code_page.h"
#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "services/core/file_util.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Opens path the way a reader that allows others to read but not to replace does.
HANDLE hold(const fs::path& path) {
    // Sharing for reading only makes Windows refuse others who want to write, delete or rename
    // over the file while the handle is open.
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

// The handle is let go after 300 ms, while replace_file is already at work, so success needs it to
// try again after a refusal.
TEST(ReplaceFileWindows, TargetHeldForAMomentIsReplacedOnceLetGo) {
    test::TempFolder dir;
    const fs::path target = dir.path() / "target.txt", source = dir.path() / "source.txt";
    test::write_text(target, "old");
    test::write_text(source, "new");
    HANDLE held = hold(target);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        Sleep(300);
        CloseHandle(held);
    });
    std::string error;
    const bool replaced = platform::replace_file(source, target, error);
    // Joined before the checks, so the handle is closed by the time the file is read and the
    // folder removed.
    release.join();
    EXPECT_TRUE(replaced) << error;
    EXPECT_EQ(test::read_text(target), "new");
    EXPECT_FALSE(fs::exists(source));
}

// Nobody lets go during the call, so replace_file has to give up by itself. The lower bound shows
// that it kept trying for about two seconds, the upper one that it does not go on without end.
TEST(ReplaceFileWindows, TargetHeldTooLongIsReportedAndBothFilesKept) {
    test::TempFolder dir;
    const fs::path target = dir.path() / "target.txt", source = dir.path() / "source.txt";
    test::write_text(target, "old");
    test::write_text(source, "new");
    HANDLE held = hold(target);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto started = Clock::now();
    std::string error;
    const bool replaced = platform::replace_file(source, target, error);
    const auto took = Clock::now() - started;
    // Closed only after the time was taken, and before the folder is removed, which an open handle
    // would prevent.
    CloseHandle(held);
    EXPECT_FALSE(replaced);
    EXPECT_NE(error.find("still held"), std::string::npos) << error;
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 10s);
    EXPECT_EQ(test::read_text(target), "old");
    EXPECT_EQ(test::read_text(source), "new");
}

// write_file_atomically has to show the same patience as replace_file.
TEST(ReplaceFileWindows, AtomicWriteWaitsForABriefReaderAndLeavesNoTemporary) {
    test::TempFolder dir;
    const fs::path target = dir.path() / "launcher_config.ini";
    test::write_text(target, "old");
    HANDLE held = hold(target);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([held] {
        Sleep(200);
        CloseHandle(held);
    });
    FileResult written = write_file_atomically(target, "new");
    release.join();
    EXPECT_TRUE(written.ok) << written.error;
    EXPECT_EQ(*read_file(target), "new");
    // One entry in the folder means that only the target is left and the temporary file is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

// The target stays held through the whole call. The old content must survive and the temporary
// file must be removed on this path too.
TEST(ReplaceFileWindows, AtomicWriteOverAHeldTargetFailsAndLeavesItAlone) {
    test::TempFolder dir;
    const fs::path target = dir.path() / "launcher_config.ini";
    test::write_text(target, "old");
    HANDLE held = hold(target);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    FileResult written = write_file_atomically(target, "new");
    CloseHandle(held);
    EXPECT_FALSE(written.ok);
    EXPECT_FALSE(written.error.empty());
    EXPECT_EQ(test::read_text(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1)
        << "no temporary file left behind";
}

TEST(FilesWindows, WideNamesAreWrittenAndReadBack) {
    test::TempFolder dir;
    // The names mix Cyrillic, Japanese and an accented letter with a character that takes two
    // UTF-16 units, so no single ANSI code page could hold them all.
    const fs::path folder = dir.path() / L"\x041B\x0435\x0432 \x65E5\x672C";
    const fs::path file = folder / L"M\x00FCller \xD83D\xDE00.txt";
    fs::create_directories(folder);
    std::FILE* out = platform::open_file_for_write(file);
    ASSERT_TRUE(out);
    std::fputs("text", out);
    // Needs the file still open, so it comes before fclose.
    EXPECT_TRUE(platform::sync_file(out));
    std::fclose(out);
    EXPECT_EQ(*read_file(file), "text");
    ASSERT_TRUE(write_file_atomically(file, "again").ok);
    EXPECT_EQ(*read_file(file), "again");
    // The second write replaced the file under the same name; a garbled name would have left a
    // second entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
}

TEST(FoldersWindows, FoldersAndIdentityComeFromTheSystem) {
    {
        // While this object lives, both folders follow the temporary one; the check after the
        // block looks at the system's own again.
        test::TempPublicFolder public_folder;
        EXPECT_EQ(platform::public_folder(), public_folder.root());
        EXPECT_EQ(platform::data_folder(), public_folder.data_folder());
    }
    EXPECT_FALSE(platform::public_folder().empty());
    EXPECT_TRUE(fs::is_directory(platform::system_root())) << platform::system_root().string();
    EXPECT_TRUE(fs::is_directory(platform::temp_folder()));
    EXPECT_FALSE(platform::user_name().empty());
    EXPECT_EQ(platform::executable_folder(), test::test_program().parent_path());
    EXPECT_EQ(platform::process_id(), GetCurrentProcessId());
}

TEST(CodePageWindows, SystemCodePagesAreKnownAndUsable) {
    const unsigned ansi = platform::ansi_code_page(), oem = platform::oem_code_page();
    EXPECT_EQ(ansi, GetACP());
    EXPECT_EQ(oem, GetOEMCP());
    // Plain ASCII has the same bytes in the usual Windows code pages, so this holds whatever the
    // machine is set to.
    EXPECT_EQ(platform::utf8_to_code_page("plain", ansi), "plain");
    EXPECT_EQ(platform::code_page_to_utf8("plain", oem), "plain");
}

TEST(RegistryWindows, MachineValueIsReadFromThe32BitView) {
    // The process id in the key keeps test runs at the same time from sharing it.
    const std::wstring key = L"SOFTWARE\\Tarnwick Test " + std::to_wstring(GetCurrentProcessId());
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                        nullptr, &created, nullptr) != ERROR_SUCCESS)
        GTEST_SKIP() << "writing a machine registry value needs administrator rights";
    const std::wstring value = L"ABCD-EFGH \x00FC";
    // The size is in bytes and takes in the final zero: 11 characters and the zero make 24 bytes.
    RegSetValueExW(created, L"CDKey", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    // A null name writes the key's default value, which is read back below with an empty name.
    RegSetValueExW(created, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"default"),
                   sizeof L"default");
    const DWORD number = 7;
    RegSetValueExW(created, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    RegCloseKey(created);

    const std::string path = platform::narrow(key);
    EXPECT_EQ(platform::read_machine_registry_string(path, "CDKey"), "ABCD-EFGH \xC3\xBC");
    // The root's name may stand in front of the path, and value names match without regard to
    // case.
    EXPECT_EQ(platform::read_machine_registry_string("HKEY_LOCAL_MACHINE\\" + path, "cdkey"),
              "ABCD-EFGH \xC3\xBC");
    EXPECT_EQ(platform::read_machine_registry_string(path, ""), "default");
    // A number is not turned into text; it gives no value, just like a missing name or key.
    EXPECT_EQ(platform::read_machine_registry_string(path, "Number"), std::nullopt);
    EXPECT_EQ(platform::read_machine_registry_string(path, "Missing"), std::nullopt);
    EXPECT_EQ(platform::read_machine_registry_string(path + "\\Nothing", "CDKey"), std::nullopt);

    // The same view must be named again, or the deletion would look in the 64-bit one and leave
    // the key behind.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
}

TEST(InstanceLockWindows, TheNamedMutexIsHeldOnlyWhileItsHolderLives) {
    const std::string name = "TarnwickTest-lock-" + std::to_string(GetCurrentProcessId());
    auto first = platform::acquire_instance_lock(name, {});
    ASSERT_TRUE(first.lock) << first.error;
    EXPECT_FALSE(first.another_running);
    // This comes from the same thread, which Windows would let take a mutex it already owns, so
    // the refusal must rest on something other than waiting for it.
    auto second = platform::acquire_instance_lock(name, {});
    EXPECT_TRUE(second.another_running);
    EXPECT_FALSE(second.lock);
    // Dropping the lock object frees the name at once, with the process still running.
    first.lock.reset();
    auto third = platform::acquire_instance_lock(name, {});
    EXPECT_FALSE(third.another_running);
    EXPECT_TRUE(third.lock) << third.error;
}

}  // namespace
}  // namespace tarnwick
