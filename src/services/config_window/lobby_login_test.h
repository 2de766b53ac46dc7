#pragma once
// The settings dialog's "Verify Credentials": the lobby login sent with retries, and the status
// text, message box and credential state each outcome shows. The attempts block, so the dialog
// runs them on a worker and applies the outcome on the interface thread.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "services/core/async.h"

namespace tarnwick::config_window {

inline constexpr int LOGIN_TEST_ATTEMPTS = 5;
inline constexpr std::chrono::milliseconds LOGIN_TEST_TIMEOUT{10000};
inline constexpr std::chrono::milliseconds LOGIN_TEST_PAUSE{1000};

inline constexpr std::string_view VERIFYING_TEXT = "Verifying...";

enum class BoxIcon { error, warning, information };

struct MessageBoxText {
    std::string message;
    std::string caption;
    BoxIcon icon = BoxIcon::error;
    bool operator==(const MessageBoxText&) const = default;
};

struct LoginTestOutcome {
    // Replaces the Verification status text; none leaves it as it is.
    std::optional<std::string> status_text;
    std::optional<MessageBoxText> box;
    // "success" or "auth_failed" for the parent window's credential background; none: not told.
    std::optional<std::string> credentials;
    bool operator==(const LoginTestOutcome&) const = default;
};

// The checks made before any request: a missing player name or CD key, or an empty Lobby URL
// field (lobby_url trimmed) end the test at once with their outcome. None: go on and send.
std::optional<LoginTestOutcome> login_test_precheck(const std::optional<std::string>& player_name,
                                                    const std::optional<std::string>& cd_key,
                                                    std::string_view lobby_url);

// The outcome of an answer that came (any status).
LoginTestOutcome read_login_test_answer(const net::HttpResponse& response);

// True when a failed request is worth another attempt: no connection, a time-out, a broken
// transfer or handshake. A malformed address, a refused redirect or an oversized answer are not.
bool is_connection_failure(const net::HttpResponse& response, std::string_view lobby_url);

struct LoginTestOptions {
    std::chrono::milliseconds timeout = LOGIN_TEST_TIMEOUT;
    std::chrono::milliseconds pause = LOGIN_TEST_PAUSE;
    Sleeper sleeper = real_sleeper();
};

// Sends the login up to LOGIN_TEST_ATTEMPTS times (blocking; for a worker thread). After each
// failed connection, report gets "Connection attempt n/5 failed." and, unless it was the last,
// the test pauses. lobby_url is trimmed first; one that is not an http or https address with a
// host is refused without a request.
LoginTestOutcome run_login_test(std::string_view lobby_url, const std::string& player_name,
                                const std::string& cd_key, const LoginTestOptions& options,
                                const std::function<void(std::string)>& report);

}  // namespace tarnwick::config_window
