#pragma once
// Shared test helpers: a temporary data folder with PUBLIC pointed at it, a scoped environment
// variable, a hand-drained dispatcher queue, and waiting on a condition.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/core/async.h"

namespace tarnwick::test {

// The lobby account the tests log in with.
inline constexpr const char* LOBBY_PLAYER = "Wraith";
inline constexpr const char* LOBBY_CD_KEY = "GOOD-KEY-7Q4Z-9X2M";

// Creates a fresh folder and points PUBLIC at it for the object's lifetime; removes it after.
class TempPublicFolder {
  public:
    TempPublicFolder();
    ~TempPublicFolder();
    TempPublicFolder(const TempPublicFolder&) = delete;
    TempPublicFolder& operator=(const TempPublicFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // root/Documents/Monolith Productions/FEARCombat
    std::filesystem::path data_folder() const;

  private:
    std::filesystem::path root_;
    std::string old_public_;
    bool had_public_ = false;
};

// A fresh empty temporary folder removed at the end of the scope.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets an environment variable (or, given null, removes it) for the object's lifetime and puts
// back what was there before, removing it again when it was not set.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// A dispatcher whose calls wait in a queue until the test drains it.
class ManualDispatcher {
  public:
    Dispatcher dispatcher();
    // Runs queued calls (including ones they queue) until none is left; returns how many ran.
    int drain();
    std::size_t pending() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

// A runner whose work runs on threads the test joins: in join() or when it is destroyed.
class JoinedThreads {
  public:
    JoinedThreads() = default;
    ~JoinedThreads();
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;
    Runner runner();
    // Waits for every piece of work started so far, and for work that work starts.
    void join();

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// A runner that does the work before it returns.
Runner inline_runner();

// A sleeper that records the pauses asked for and returns at once.
struct RecordingSleeper {
    std::vector<std::chrono::milliseconds> pauses;
    std::mutex mutex;
    Sleeper sleeper();
};

// Writes launcher_config.ini in data_folder with every web address on a closed loopback port, so
// nothing leaves the machine; overrides replaces chosen keys of section Advanced.
void write_loopback_config(const std::filesystem::path& data_folder,
                           const std::map<std::string, std::string>& overrides = {});

// A small game profile whose PlayerName field holds name (ASCII, stored as UTF-16LE), padded to
// whole words and followed by trailing bytes standing for the later fields.
std::string profile_bytes(const std::string& name, std::size_t trailing = 32);
// The Wine prefix's system.reg with the game's CD key under its registry key.
std::string wine_system_reg(const std::string& cd_key);

// Gives the code under test the game's CD key where the game's installer leaves it: the POSIX
// build reads it from the system.reg of the Wine prefix in WINEPREFIX (wine_prefix here); on
// Windows it goes into a key of the current user's that stands in for HKEY_LOCAL_MACHINE in
// this process until the test ends (the machine's own registry is left alone).
void give_cd_key(const std::filesystem::path& wine_prefix, const std::string& cd_key);
// Takes it away again.
void take_cd_key(const std::filesystem::path& wine_prefix);
#ifdef _WIN32
// HKEY_LOCAL_MACHINE is the machine's again and the stand-in is gone; the Windows test programs
// call it after every test.
void end_machine_registry_stand_in();
#endif

// How a stand-in game records its start.
struct StandInGame {
    bool folder = false;  // the working folder and a line end before the arguments
    bool lines = false;   // a line end after each argument
    bool wait = false;    // runs until a file "quit" appears in its working folder
    // Windows only: notes each start as a line "start" in "runs" beside it, and "overlap" when
    // another start of it was still running.
    bool runs = false;
};

// A stand-in game at exe (a shell script, or on Windows a small program built with the tests)
// that writes its arguments, each in brackets, to "record" in its working folder, whole.
void write_stand_in_game(const std::filesystem::path& exe, const StandInGame& how);

// The plain one at folder/FEARMP.exe; returns its path.
std::filesystem::path write_recording_game(const std::filesystem::path& folder);

// The "record" a stand-in game left in folder, read until it has text (Wine refuses a file just
// renamed into place to readers for a moment); "(none)" when it has none within 10 s.
std::string read_game_record(const std::filesystem::path& folder);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

// Polls predicate until it holds or limit passes; returns its last value.
bool wait_for(const std::function<bool()>& predicate,
              std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tarnwick::test
