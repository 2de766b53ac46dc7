#pragma once
// The lobby login with its attempts: the one loop behind the windows' lobby client and the
// settings dialog's credential check. Each caller says which failures are tried again and turns
// the last answer into its own texts. Blocking; for a worker thread.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "services/core/async.h"
#include "services/lobby/lobby_protocol.h"

namespace tarnwick {

// What follows an attempt that did not get the login's answer.
enum class LoginRetry { stop, at_once, after_pause };

struct LoginAttempts {
    int attempts = 1;
    std::chrono::milliseconds timeout{10000};
    std::chrono::milliseconds pause{1000};
    Sleeper sleeper = real_sleeper();
    // Decides after each attempt whose answer was neither an acceptance nor a refusal; none stops.
    std::function<LoginRetry(const net::HttpResponse&, const LoginAnswer&)> retry;
    // Told of each attempt the verdict did not stop at (the last one included): its number.
    std::function<void(int attempt, const net::HttpResponse&)> failed;
    // True when nobody waits for the login any more: no further attempt is sent.
    std::function<bool()> abandoned;
};

struct LoginExchange {
    // The last attempt's response and its reading; attempts is 0 when none was sent.
    net::HttpResponse response;
    LoginAnswer answer;
    int attempts = 0;
    // The attempts ended because nobody waits any more.
    bool abandoned = false;
};

LoginExchange send_login_attempts(const std::string& lobby_url,
                                  const std::optional<std::string>& username,
                                  const std::optional<std::string>& cd_key,
                                  const LoginAttempts& how);

}  // namespace tarnwick
