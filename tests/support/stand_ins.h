#pragma once
// Stand-ins for what tests must not really do: run Windows programs or ask for administrator
// rights.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace tarnwick::test {

// A "wine" first on PATH that records what it was asked to run, so the start of a Windows
// installer is observed without running anything.
class FakeWine {
  public:
    FakeWine();
    // The program wine was asked to run, once it has run (none after a few seconds).
    std::optional<std::filesystem::path> started() const;

  private:
    std::filesystem::path record() const;
    TempFolder bin_;
    ScopedEnv path_;
};

// Takes the place of starting a program with administrator rights: records every start and
// answers as told. By default nothing runs; with run_scripts a batch file's shell twin runs.
class ScriptedElevation {
  public:
    using Starter = std::function<bool(const std::filesystem::path& program,
                                       const std::wstring& parameters, std::string& error)>;

    // The function to hand to the code under test; valid while this object lives.
    Starter starter();
    // Later starts fail with this error (empty: they succeed).
    void refuse_with(std::string error);
    // Later starts of "x.bat" run its twin "/bin/sh x.sh" as the current user to its end before
    // the start returns (never through pkexec); runs() keeps what each printed and its exit code.
    void run_scripts(bool on);

    std::vector<std::filesystem::path> started() const;
    std::vector<std::wstring> parameters() const;
    std::vector<platform::ProcessResult> runs() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> started_;
    std::vector<std::wstring> parameters_;
    std::vector<platform::ProcessResult> runs_;
    std::string refusal_;
    bool run_scripts_ = false;
};

}  // namespace tarnwick::test
