#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host.h"
#include "platform/file_copy.h"
#include "platform/platform.h"

namespace tarnwick::test {

namespace fs = std::filesystem;

namespace {
fs::path make_unique_folder(const char* prefix) {
    std::random_device rd;
    for (;;) {
        fs::path p = fs::temp_directory_path() / (std::string(prefix) + std::to_string(rd()));
        // create_directories returns true only when it made the folder. A name that already exists
        // gives false and another number is drawn, so two callers never share a folder.
        if (fs::create_directories(p)) return p;
    }
}
}  // namespace

bool under_wine() {
#ifdef _WIN32
    // Wine's ntdll has a function of its own.
    static const bool wine = [] {
        // GetModuleHandleW adds no reference, so there is nothing to free. The static keeps the
        // answer, and the lookup runs once per process.
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
#else
    return false;
#endif
}

TempPublicFolder::TempPublicFolder() : root_(make_unique_folder("tarnwick-public-")) {
    if (const char* old = std::getenv("PUBLIC")) {
        // Kept apart from the text so that the destructor can tell a PUBLIC that was empty from
        // one that was not set. The old value is copied before set_env, since changing the
        // environment may invalidate getenv's pointer.
        had_public_ = true;
        old_public_ = old;
    }
    set_env("PUBLIC", root_);
}

TempPublicFolder::~TempPublicFolder() {
    if (had_public_)
        set_env("PUBLIC", old_public_);
    else
        unset_env("PUBLIC");
    // The error_code overload keeps a failed removal from throwing out of the destructor; what
    // cannot be removed stays behind.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

fs::path TempPublicFolder::data_folder() const {
    return root_ / "Documents" / "Monolith Productions" / "FEARCombat";
}

TempFolder::TempFolder() : path_(make_unique_folder("tarnwick-test-")) {}
TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

JoinedThreads::~JoinedThreads() {
    join();
}

Runner JoinedThreads::runner() {
    return [this](std::function<void()> work) {
        // Work already running may call the runner again from its own thread, so the list is
        // locked for each start.
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(work));
    };
}

void JoinedThreads::join() {
    for (;;) {
        std::vector<std::thread> started;
        {
            std::lock_guard lock(mutex_);
            // Takes the whole list and lets go of the mutex before joining, because a thread being
            // joined may need that mutex to start more work. Such work is listed before its
            // starter ends, so the next pass finds it. If A starts B, the first pass joins A, the
            // second joins B and the third finds nothing and returns.
            started.swap(threads_);
        }
        if (started.empty()) return;
        for (std::thread& thread : started) thread.join();
    }
}

Runner inline_runner() {
    return [](std::function<void()> work) { work(); };
}

Dispatcher ManualDispatcher::dispatcher() {
    return [this](std::function<void()> call) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(call));
    };
}

int ManualDispatcher::drain() {
    int ran = 0;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            // The call leaves the queue and runs after the lock is released, since it may queue
            // another through the same dispatcher and std::mutex cannot be locked twice by one
            // thread.
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        call();
        ++ran;
    }
}

std::size_t ManualDispatcher::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

Sleeper RecordingSleeper::sleeper() {
    return [this](std::chrono::milliseconds d) {
        std::lock_guard lock(mutex);
        pauses.push_back(d);
    };
}

void write_loopback_config(const fs::path& data_folder,
                           const std::map<std::string, std::string>& overrides) {
    // Only these keys are looked up in overrides; an entry under another name has no effect. The
    // vector keeps the lines in this order.
    std::vector<std::pair<std::string, std::string>> keys{
        {"server_list_url", "http://127.0.0.1:9/api/serverlist-ingame.php"},
        {"server_list_url_2", ""},
        {"lobby_url", "http://127.0.0.1:9/api/lobby.php"},
        {"update_check_url", "http://127.0.0.1:9/api/updates.json"},
        {"motd_url", "http://127.0.0.1:9/motd"},
        {"geolocation_url", "http://127.0.0.1:9"},
    };
    std::string text = "[Advanced]\n";
    for (auto& [key, value] : keys) {
        auto it = overrides.find(key);
        text += key + " = " + (it == overrides.end() ? value : it->second) + "\n";
    }
    write_text(data_folder / "launcher_config.ini", text + "\n");
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string and no exception, which lets
    // read_game_record poll for a file that is not there yet.
    out << in.rdbuf();
    return out.str();
}

std::string read_game_record(const fs::path& folder) {
    std::string text;
    if (!wait_for([&] { return !(text = read_text(folder / "record")).empty(); })) return "(none)";
    return text;
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps "\n" as one byte on Windows too, so read_text gives back exactly what was
    // written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        set_env(name, utf8_path(value));
    else
        unset_env(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        set_env(name_.c_str(), utf8_path(*old_));
    else
        unset_env(name_.c_str());
}

bool wait_for(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        // Asks once more after the limit, so a condition that came true just after the last check
        // still counts.
        if (std::chrono::steady_clock::now() >= end) return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string profile_bytes(const std::string& name, std::size_t trailing) {
    // The length is given because construction from a plain literal would stop at the first zero
    // byte: ten letters and two zeros make 12.
    std::string bytes("PlayerName\0\0", 12);
    for (char c : name) {
        bytes += c;
        bytes += '\0';
    }
    // Ends the name with a UTF-16 zero, then pads to a multiple of 4. For "Wraith" that is 12 + 12
    // + 2 = 26 bytes, padded to 28, and 60 with the default 32 trailing bytes.
    bytes.append("\0\0", 2);
    while (bytes.size() % 4) bytes += '\0';
    bytes.append(trailing, '\x7f');
    return bytes;
}

void write_stand_in_game(const std::filesystem::path& exe, const StandInGame& how) {
    std::filesystem::create_directories(exe.parent_path());
#ifdef _WIN32
    // The recording program is built beside the test programs.
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path recorder =
        std::filesystem::path(std::wstring(self, length)).parent_path() / "tarnwick_test_game.exe";
    std::error_code error;
    platform::copy_file_over(recorder, exe, error);
    if (error) throw std::filesystem::filesystem_error("stand-in game", recorder, exe, error);
    std::string words;
    if (how.folder) words += "folder\n";
    if (how.lines) words += "lines\n";
    if (how.wait) words += "wait\n";
    if (how.runs) words += "runs\n";
    std::filesystem::path options = exe;
    // Appends to the file name without a separator, so FEARMP.exe gets its options from
    // FEARMP.exe.how beside it.
    options += ".how";
    write_text(options, words);
#else
    // The backslash is doubled so that the script holds the two characters \n, which the shell's
    // printf turns into a line end.
    const std::string end = how.lines ? "\\n" : "";
    // The arguments "a" and "b c" are recorded as [a][b c]. The record is written under a
    // temporary name and then renamed, so a reader sees a whole record or none. The wait for
    // "quit" comes after the rename, so the record can be read while the game still runs.
    write_text(exe, "#!/bin/sh\n{ " + std::string(how.folder ? "pwd -P; " : "") +
                        "for a in \"$@\"; do printf '[%s]" + end +
                        "' \"$a\"; done; } > record.tmp\n"
                        "mv record.tmp record\n" +
                        (how.wait ? "while [ ! -e quit ]; do sleep 0.02; done\n" : ""));
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
#endif
}

std::filesystem::path write_recording_game(const std::filesystem::path& folder) {
    const std::filesystem::path game = folder / "FEARMP.exe";
    write_stand_in_game(game, {});
    return game;
}

// The doubled backslashes in the result are the registry file's own escape for one, so each is
// written as four here.
std::string wine_system_reg(const std::string& cd_key) {
    return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
           "[Software\\\\Wow6432Node\\\\Monolith Productions\\\\FEAR Combat\\\\1.00.0000] "
           "1700000000\n\"CDKey\"=\"" +
           cd_key + "\"\n";
}

#ifdef _WIN32
namespace {

// Where the game keeps its key: the 32-bit view, which a 64-bit program reads under
// Wow6432Node. The stand-in is under the current user's Software key, which Windows does not
// redirect, so the key is given at both places.
constexpr const wchar_t* GAME_KEYS[] = {
    L"SOFTWARE\\Monolith Productions\\FEAR Combat\\1.00.0000",
    L"SOFTWARE\\Wow6432Node\\Monolith Productions\\FEAR Combat\\1.00.0000"};

// The process id keeps test programs that run at the same time out of each other's keys.
std::wstring stand_in_path() {
    return L"Software\\Tarnwick Tests\\Machine " + std::to_wstring(GetCurrentProcessId());
}

// Null while HKEY_LOCAL_MACHINE is still the machine's own; the three functions below go by it.
HKEY machine_stand_in = nullptr;

}  // namespace

void give_cd_key(const std::filesystem::path&, const std::string& cd_key) {
    if (!machine_stand_in) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, stand_in_path().c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &machine_stand_in, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot make the registry stand-in");
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_stand_in);
    }
    const std::wstring value = platform::widen(cd_key);
    for (const wchar_t* path : GAME_KEYS) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(machine_stand_in, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot write the CD key");
        // The size is in bytes and includes the closing zero: a key of 3 characters takes 8 bytes.
        RegSetValueExW(key, L"CDKey", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
}

void take_cd_key(const std::filesystem::path&) {
    // The override stays in place, so the code under test then finds no key at all instead of the
    // machine's own.
    if (machine_stand_in) RegDeleteTreeW(machine_stand_in, L"SOFTWARE");
}

void end_machine_registry_stand_in() {
    if (!machine_stand_in) return;
    // The override is lifted before its key is closed and deleted, so HKEY_LOCAL_MACHINE does not
    // lead to a key that is gone.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(machine_stand_in);
    machine_stand_in = nullptr;
    RegDeleteTreeW(HKEY_CURRENT_USER, stand_in_path().c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tarnwick Tests");  // when no other run uses it
}
#else
void give_cd_key(const std::filesystem::path& wine_prefix, const std::string& cd_key) {
    write_text(wine_prefix / "system.reg", wine_system_reg(cd_key));
}

void take_cd_key(const std::filesystem::path& wine_prefix) {
    // Removing a file that does not exist is no error, so this may be called without a key having
    // been given.
    std::filesystem::remove(wine_prefix / "system.reg");
}
#endif

}  // namespace tarnwick::test
