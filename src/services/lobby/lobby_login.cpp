/*
 * Sends the login up to how.attempts times on the calling thread and returns the last response
 * with its reading, while the caller's callbacks choose the retries and hear of failures.
 */
#include "services/lobby/lobby_login.h"

namespace tarnwick {

LoginExchange send_login_attempts(const std::string& lobby_url,
                                  const std::optional<std::string>& username,
                                  const std::optional<std::string>& cd_key,
                                  const LoginAttempts& how) {
    LoginExchange exchange;
    for (int attempt = 1; attempt <= how.attempts; ++attempt) {
        // Asked before each send, the first included, so a caller already gone gets attempts 0 and
        // no request.
        if (how.abandoned && how.abandoned()) {
            exchange.abandoned = true;
            break;
        }
        exchange.response = send_lobby_login(lobby_url, username, cd_key, how.timeout);
        exchange.answer = read_login_answer(exchange.response);
        exchange.attempts = attempt;
        const LoginAnswerKind kind = exchange.answer.kind;
        if (kind == LoginAnswerKind::accepted || kind == LoginAnswerKind::refused ||
            kind == LoginAnswerKind::invalid_credentials)
            break;
        const LoginRetry verdict =
            how.retry ? how.retry(exchange.response, exchange.answer) : LoginRetry::stop;
        if (verdict == LoginRetry::stop) break;
        if (how.failed) how.failed(attempt, exchange.response);
        // The last attempt is not followed by a pause: with 3 attempts the sleeper runs at most
        // twice.
        if (verdict == LoginRetry::after_pause && attempt < how.attempts && how.sleeper)
            how.sleeper(how.pause);
    }
    return exchange;
}

}  // namespace tarnwick
