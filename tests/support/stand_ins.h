#pragma once
// Stand-ins for what tests must not really do: change the process environment for good, run
// Windows programs, or ask for administrator rights.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace tarnwick::test {

// Sets an environment variable for the object's lifetime and puts back the old value after.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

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
// answers as told, without starting anything.
class ScriptedElevation {
  public:
    using Starter = std::function<bool(const std::filesystem::path& program,
                                       const std::wstring& parameters, std::string& error)>;

    // The function to hand to the code under test; valid while this object lives.
    Starter starter();
    // Later starts fail with this error (empty: they succeed).
    void refuse_with(std::string error);

    std::vector<std::filesystem::path> started() const;
    std::vector<std::wstring> parameters() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> started_;
    std::vector<std::wstring> parameters_;
    std::string refusal_;
};

}  // namespace tarnwick::test
