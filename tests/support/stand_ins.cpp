/*
 * Records program starts that tests must not really make. FakeWine puts a shell script named wine
 * first on PATH; the script writes its arguments to a file that started() waits for.
 * ScriptedElevation hands out a function that notes each start under a mutex, then refuses,
 * succeeds or runs a shell script, as set beforehand.
 */
#include "stand_ins.h"

#include <chrono>
#include <cstdlib>

namespace tarnwick::test {

namespace fs = std::filesystem;

namespace {
std::string path_with(const fs::path& first) {
    const char* path = std::getenv("PATH");
    return first.string() + ":" + (path ? path : "/usr/bin:/bin");
}
}  // namespace

// bin_ is declared before path_, so the folder exists when PATH is built from it.
FakeWine::FakeWine() : path_("PATH", path_with(bin_.path())) {
    const fs::path wine = bin_.path() / "wine";
    // The arguments go to a .tmp file, one per line, and mv then renames it, so started() can't
    // find a half-written record.
    write_text(wine, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record().string() + ".tmp' && mv '" +
                         record().string() + ".tmp' '" + record().string() + "'\n");
    fs::permissions(wine, fs::perms::owner_all);
}

fs::path FakeWine::record() const {
    return bin_.path() / "started.txt";
}

std::optional<fs::path> FakeWine::started() const {
    if (!wait_for([&] { return fs::exists(record()); }, std::chrono::seconds(10)))
        return std::nullopt;
    const std::string text = read_text(record());
    // The first line is the first argument, the program; later lines are its own arguments.
    return fs::path(text.substr(0, text.find('\n')));
}

ScriptedElevation::Starter ScriptedElevation::starter() {
    return [this](const fs::path& program, const std::wstring& parameters, std::string& error) {
        bool run = false;
        {
            // Held only for the bookkeeping: the script below may take 30 seconds, and the getters
            // would block on the lock meanwhile.
            std::lock_guard lock(mutex_);
            started_.push_back(program);
            parameters_.push_back(parameters);
            // A refused start has already been recorded, so started() lists it too.
            if (!refusal_.empty()) {
                error = refusal_;
                return false;
            }
            run = run_scripts_ && program.extension() == ".bat";
        }
        if (!run) return true;
        platform::StartOptions options;
        options.program = "/bin/sh";
        options.args = {fs::path(program).replace_extension(".sh").string()};
        platform::ProcessResult result =
            platform::run_and_capture(options, std::chrono::seconds(30));
        std::lock_guard lock(mutex_);
        runs_.push_back(result);
        if (!result.started) error = result.error;
        // A script that ran but exited with an error still counts as started; its exit code is in
        // runs().
        return result.started;
    };
}

void ScriptedElevation::run_scripts(bool on) {
    std::lock_guard lock(mutex_);
    run_scripts_ = on;
}

std::vector<platform::ProcessResult> ScriptedElevation::runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

void ScriptedElevation::refuse_with(std::string error) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(error);
}

std::vector<fs::path> ScriptedElevation::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

std::vector<std::wstring> ScriptedElevation::parameters() const {
    std::lock_guard lock(mutex_);
    return parameters_;
}

}  // namespace tarnwick::test
