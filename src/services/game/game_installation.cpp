/*
 * Turns a stored UTF-8 game path and a join target into start options for the platform layer,
 * which does the process work itself. A plain start, a captured run and a join share one helper
 * for executable and working folder, so each begins in the game's own folder. A join passes the
 * path, host, port and password checks before anything is started, and its process is kept only
 * once the start has succeeded. The functions that start the game turn standard exceptions into an
 * error text instead of letting them out.
 */
#include "services/game/game_installation.h"

#include "platform/command_line.h"
#include "platform/process_capture.h"
#include "platform/utf8_path.h"
#include "services/core/log.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Leaves args and command_line for the caller to fill. The path conversion is unguarded here, so
// the callers run this inside their try blocks.
platform::StartOptions game_start_options(const std::string& game_path) {
    platform::StartOptions options;
    options.program = platform::path_from_utf8(game_path);
    options.working_folder = game_folder(game_path);
    return options;
}

}  // namespace

fs::path game_folder(const std::string& game_path) {
    try {
        // A bare file name such as "game.exe" has no parent, so it gives the same empty path as a
        // failed conversion.
        return platform::path_from_utf8(game_path).parent_path();
    } catch (const std::exception&) {
        return {};
    }
}

bool is_valid_join_password(std::string_view password) {
    return password.find('"') == std::string_view::npos;
}

std::optional<std::vector<std::string>> build_join_arguments(
    const std::string& ip, int port, const std::optional<std::string>& password) {
    // Only the password is checked here; launch_game tests host and port before it calls this.
    if (password && !is_valid_join_password(*password)) return std::nullopt;
    std::vector<std::string> args = {"+join", ip + ":" + std::to_string(port)};
    if (password && !password->empty()) {
        args.push_back("+password");
        args.push_back(*password);
    }
    return args;
}

std::optional<std::wstring> build_join_command_line(const std::string& game_path,
                                                    const std::string& ip, int port,
                                                    const std::optional<std::string>& password) {
    const auto args = build_join_arguments(ip, port, password);
    if (!args) return std::nullopt;
    std::vector<std::wstring> wide;
    for (const std::string& arg : *args) wide.push_back(platform::widen(arg));
    return platform::build_windows_command_line(platform::widen(game_path), wide);
}

std::wstring build_plain_command_line(const std::string& game_path) {
    // No escaping is needed, because a Windows file name cannot contain a double quote.
    return L"\"" + platform::widen(game_path) + L"\"";
}

bool is_valid_join_host(const std::string& ip) {
    // A colon is refused below as well, so an IPv6 literal fails, and so does an address that
    // already carries its port.
    if (ip.empty() || ip.size() > 253) return false;
    for (unsigned char c : ip) {
        // Explicit ranges keep the answer independent of the locale, and the bytes of non-ASCII
        // UTF-8 characters fall outside all of them.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::unique_ptr<platform::Process> start_game(const std::string& game_path, std::string& error) {
    try {
        if (game_path.empty()) {
            error = "no game executable is set";
            return nullptr;
        }
        platform::StartOptions options = game_start_options(game_path);
        options.command_line = build_plain_command_line(game_path);
        return platform::start_process(options, error);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

platform::ProcessResult run_game_captured(
    const std::string& game_path, std::chrono::milliseconds limit,
    const std::function<void(unsigned long pid)>& on_started) {
    try {
        if (game_path.empty()) {
            // Failures come back in the result's error field, so callers have one place to look
            // whether or not the game ever started.
            platform::ProcessResult result;
            result.error = "no game executable is set";
            return result;
        }
        return platform::run_and_capture_reporting(game_start_options(game_path), limit,
                                                   on_started);
    } catch (const std::exception& e) {
        platform::ProcessResult result;
        result.error = e.what();
        return result;
    }
}

GameLauncher::Result GameLauncher::launch_game(const std::string& game_path, const std::string& ip,
                                               int port, const std::string& password) {
    try {
        if (game_path.empty()) return {false, "no game executable is set"};
        if (!is_valid_join_host(ip)) return {false, "invalid server address: " + ip};
        if (port < 1 || port > 65535)
            return {false, "invalid server port: " + std::to_string(port)};

        std::optional<std::vector<std::string>> args = build_join_arguments(
            ip, port, password.empty() ? std::nullopt : std::optional<std::string>(password));
        // A double quote in the password is the one reason for a missing list, so the fixed text
        // names the right cause.
        if (!args) return {false, std::string(JOIN_PASSWORD_QUOTE_TEXT)};

        // Each argument whole: argv on POSIX, quoted by the Windows rules on Windows.
        platform::StartOptions options = game_start_options(game_path);
        options.args = std::move(*args);
        std::string error;
        std::unique_ptr<platform::Process> process = platform::start_process(options, error);
        if (!process) {
            log_line("Failed to launch game: " + error);
            return {false, error};
        }
        // The password is left out of the log. The PID has to be read before the move below, which
        // leaves process null.
        log_line("Game started for " + ip + ":" + std::to_string(port) + " (PID " +
                 std::to_string(process->pid()) + ")");
        game_process_ = std::move(process);
        return {true, {}};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

bool GameLauncher::is_game_running() {
    if (!game_process_) return false;
    if (game_process_->is_running()) return true;
    // From here game_process() returns null, and a pointer taken from it earlier dangles, so
    // callers must not hold one across this call.
    game_process_.reset();
    return false;
}

}  // namespace tarnwick
