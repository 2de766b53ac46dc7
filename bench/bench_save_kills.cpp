// Saves cut short: 200 times a child process rewrites the settings file, the server cache and the
// country cache in a loop and is killed (SIGKILL) after a random 1-20 ms. Counts the temporary
// files left in the data folder, then what the start-up clean-up leaves of them.
// Target: none left after the clean-up, and every file whole (the old or the new text).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "services/core/file_util.h"

using namespace tarnwick;

namespace {

constexpr int KILLS = 200;
const char* const FILES[] = {"launcher_config.ini", "serverlist.txt", "launcher_ip_cache.json"};

std::size_t temporaries(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        n += entry.path().filename().string().find(".tmp.") != std::string::npos;
    return n;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path data =
        fs::temp_directory_path() / ("tarnwick-bench-kills-" + std::to_string(getpid()));
    fs::create_directories(data);
    // Large enough that a kill often lands inside a write.
    const std::string text_a(256 * 1024, 'a'), text_b(256 * 1024, 'b');
    for (const char* name : FILES) (void)write_file_atomically(data / name, text_a);

    std::mt19937 rng(42);
    std::uniform_int_distribution<int> delay_ms(1, 20);
    for (int i = 0; i < KILLS; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            for (unsigned n = 0;; ++n)
                for (const char* name : FILES)
                    (void)write_file_atomically(data / name, n % 2 ? text_a : text_b);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    const std::size_t left = temporaries(data);
    bool whole = true;
    for (const char* name : FILES) {
        auto text = read_file(data / name);
        whole = whole && text && (*text == text_a || *text == text_b);
    }
    const std::size_t removed = remove_stale_temporaries(data);
    const std::size_t after = temporaries(data);
    std::printf(
        "%d kills during saves: %zu temporary files left; the start-up clean-up removed %zu, %zu "
        "remain (target 0); every file whole: %s\n",
        KILLS, left, removed, after, whole ? "yes" : "NO");
    std::error_code ec;
    fs::remove_all(data, ec);
    const bool ok = after == 0 && whole;
    std::printf(ok ? "target met\n" : "TARGET MISSED\n");
    return ok ? 0 : 1;
}
