#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "host.h"

namespace tarnwick::test {

namespace fs = std::filesystem;

namespace {
fs::path make_unique_folder(const char* prefix) {
    std::random_device rd;
    for (;;) {
        fs::path p = fs::temp_directory_path() / (std::string(prefix) + std::to_string(rd()));
        if (fs::create_directories(p)) return p;
    }
}
}  // namespace

bool under_wine() {
#ifdef _WIN32
    // Wine's ntdll has a function of its own.
    static const bool wine = [] {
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
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(work));
    };
}

void JoinedThreads::join() {
    for (;;) {
        std::vector<std::thread> started;
        {
            std::lock_guard lock(mutex_);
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
    out << in.rdbuf();
    return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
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
        if (std::chrono::steady_clock::now() >= end) return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string profile_bytes(const std::string& name, std::size_t trailing) {
    std::string bytes("PlayerName\0\0", 12);
    for (char c : name) {
        bytes += c;
        bytes += '\0';
    }
    bytes.append("\0\0", 2);
    while (bytes.size() % 4) bytes += '\0';
    bytes.append(trailing, '\x7f');
    return bytes;
}

std::filesystem::path write_recording_game(const std::filesystem::path& folder) {
    const std::filesystem::path game = folder / "FEARMP.exe";
    write_text(game,
               "#!/bin/sh\n"
               "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; } > record.tmp\n"
               "mv record.tmp record\n");
    std::filesystem::permissions(game, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    return game;
}

std::string wine_system_reg(const std::string& cd_key) {
    return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
           "[Software\\\\Wow6432Node\\\\Monolith Productions\\\\FEAR Combat\\\\1.00.0000] "
           "1700000000\n\"CDKey\"=\"" +
           cd_key + "\"\n";
}

}  // namespace tarnwick::test
