#pragma once
// What the program relies on of the game's installation: the join command line, starting the
// game's executable from its own folder, and watching the game it started.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tarnwick {

// The game folder: the folder of game_path (UTF-8, as stored in the settings).
std::filesystem::path game_folder(const std::string& game_path);

// Shown when a join password cannot be handed to the game as typed.
inline constexpr std::string_view JOIN_PASSWORD_QUOTE_TEXT =
    "The server password contains a double quote (\"), which cannot be passed to the game.";

// False for a password the game might not receive as typed: a double quote can only be passed
// escaped, and a game that does not read its command line by the usual rules would see a shorter
// password and the rest as more options.
bool is_valid_join_password(std::string_view password);

// The arguments that join the game to ip:port, each one whole: "+join", "<ip>:<port>", and with
// a password "+password", "<password>". An empty or missing password gives no password part.
// None for a password that fails is_valid_join_password.
std::optional<std::vector<std::string>> build_join_arguments(
    const std::string& ip, int port, const std::optional<std::string>& password);

// The same as a Windows command line: the path in quotes and each argument quoted so that
// CommandLineToArgvW gives it back unchanged (blanks and backslashes in a password included).
// Nothing goes through a shell.
std::optional<std::wstring> build_join_command_line(const std::string& game_path,
                                                    const std::string& ip, int port,
                                                    const std::optional<std::string>& password);

// The quoted path alone, for a start without arguments.
std::wstring build_plain_command_line(const std::string& game_path);

// True for a server address that can go on the join line: a host name or dotted address made of
// letters, digits, dots and hyphens. Anything else could add commands to the game's line.
bool is_valid_join_host(const std::string& ip);

// Starts the game with the plain command line from its own folder. The caller owns the process;
// null with error set when it could not start.
std::unique_ptr<platform::Process> start_game(const std::string& game_path, std::string& error);

// Starts the game without arguments from its own folder, captures what it prints, and ends it by
// force if it still runs after limit (timed_out is then set). on_started gets the process id as
// soon as the game runs.
platform::ProcessResult run_game_captured(
    const std::string& game_path, std::chrono::milliseconds limit,
    const std::function<void(unsigned long pid)>& on_started = {});

// Starts the game for a join and keeps the process, so the program can tell whether the game it
// started still runs. Games started any other way are not seen. Use from one thread.
class GameLauncher {
  public:
    struct Result {
        bool ok = false;
        std::string error;  // why it did not start, for the user
    };

    // Starts the game joined to ip:port (password empty for none). The new process replaces the
    // kept one; on failure (a bad address or password included) the kept one stays.
    Result launch_game(const std::string& game_path, const std::string& ip, int port,
                       const std::string& password);

    // True while the process of the last successful launch runs; drops it once it has ended.
    bool is_game_running();

    // The kept process, or null.
    platform::Process* game_process() { return game_process_.get(); }

  private:
    std::unique_ptr<platform::Process> game_process_;
};

}  // namespace tarnwick
