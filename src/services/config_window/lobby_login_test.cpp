/*
 * Tries a player name and CD key against the lobby and turns whatever happens into the status
 * text, message box and credential state to show. login_test_precheck does no sending and only
 * stops a test whose input is missing; run_login_test sends the login through send_login_attempts.
 * A reply that came goes to read_login_test_answer, while a failure without one is sorted by
 * is_connection_failure, which also decides whether another attempt is made. No state is kept
 * between calls, so everything travels in the arguments and the returned outcome.
 */
#include "services/config_window/lobby_login_test.h"

#include <algorithm>

#include "services/core/text_trim.h"
#include "services/lobby/lobby_login.h"
#include "services/lobby/lobby_protocol.h"

namespace tarnwick::config_window {

namespace {

constexpr std::string_view AUTH_CAPTION = "Authentication Error";
constexpr std::string_view REFUSED_DEFAULT = "Invalid Player name for current CD-Key.";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// An http or https address with a host. Anything else is never sent: the network library would
// take a bare "lobby.example/..." for a host name to look up.
bool looks_like_web_address(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!starts_with_ignoring_case(url, scheme)) continue;
        const std::string_view rest = url.substr(scheme.size());
        const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
        if (host.empty()) return false;
        return std::none_of(host.begin(), host.end(), [](char c) {
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and be refused along with blanks and control characters.
            return static_cast<unsigned char>(c) <= ' ' || c == '\\';
        });
    }
    return false;
}

// Only this helper sets "auth_failed", so both ways the lobby turns a login down look alike. Other
// failures prove nothing about the name or key and leave credentials unset.
LoginTestOutcome refused(const std::string& failure, std::string status_text) {
    LoginTestOutcome outcome;
    outcome.status_text = std::move(status_text);
    outcome.box =
        MessageBoxText{"Lobby Login Failed: " + failure, std::string(AUTH_CAPTION), BoxIcon::error};
    outcome.credentials = "auth_failed";
    return outcome;
}

}  // namespace

// The order decides what is shown when several inputs are missing: name first, then key, then
// address. An empty string counts like an absent one. A missing name or key brings a box and
// leaves the status text alone; an empty address changes only the status text.
std::optional<LoginTestOutcome> login_test_precheck(const std::optional<std::string>& player_name,
                                                    const std::optional<std::string>& cd_key,
                                                    std::string_view lobby_url) {
    LoginTestOutcome outcome;
    if (!player_name || player_name->empty()) {
        outcome.box = MessageBoxText{"Could not read Player Name from game profile.",
                                     "Player Name Missing", BoxIcon::warning};
        return outcome;
    }
    if (!cd_key || cd_key->empty()) {
        outcome.box = MessageBoxText{
            "Could not find the CD key of FEAR Combat.\n\nYour CD key is needed to log in to the "
            "lobby; it is stored when the game is installed.",
            "CD-Key Missing", BoxIcon::error};
        return outcome;
    }
    if (trim_unicode_space(lobby_url).empty()) {
        outcome.status_text = "Lobby Error: Lobby URL not configured.";
        return outcome;
    }
    return std::nullopt;
}

LoginTestOutcome read_login_test_answer(const net::HttpResponse& response) {
    const LoginAnswer answer = read_login_answer(response);
    LoginTestOutcome outcome;
    switch (answer.kind) {
        case LoginAnswerKind::invalid_credentials: {
            // A JSON body without a message gives "Unknown error". When the body is not JSON the
            // status number is all there is to show, so a status of 401 reads "Verification
            // failed: HTTP 401".
            std::string failure;
            if (answer.body_is_json)
                failure = answer.message.value_or("Unknown error");
            else
                failure = "HTTP " + std::to_string(response.status);
            return refused(failure, "Verification failed: " + failure);
        }
        case LoginAnswerKind::accepted:
            outcome.status_text = "Verification successful.";
            outcome.credentials = "success";
            return outcome;
        case LoginAnswerKind::refused:
            return refused(answer.message.value_or(std::string(REFUSED_DEFAULT)),
                           "Verification failed.");
        case LoginAnswerKind::not_json_object:
            outcome.status_text = "Error: Received invalid response from lobby server.";
            return outcome;
        case LoginAnswerKind::other_status:
        // run_login_test calls this only after response.answered() held, so it does not count on
        // this case.
        case LoginAnswerKind::no_answer:
            break;
    }
    // Another status (a server error, say): the test ends with it instead of "Verifying...".
    outcome.status_text = "Verification failed: HTTP " + std::to_string(response.status);
    return outcome;
}

bool is_connection_failure(const net::HttpResponse& response, std::string_view lobby_url) {
    switch (response.error) {
        case net::HttpError::connect:
        case net::HttpError::timeout:
        case net::HttpError::tls:
            return true;
        case net::HttpError::other:
            // A well-formed address that still failed: the answer broke off or never came.
            return looks_like_web_address(lobby_url);
        // Errors not named above are final, so a value added to HttpError is not retried until it
        // is listed here.
        default:
            return false;
    }
}

LoginTestOutcome run_login_test(std::string_view lobby_url, const std::string& player_name,
                                const std::string& cd_key, const LoginTestOptions& options,
                                const std::function<void(std::string)>& report) {
    const std::string url(trim_unicode_space(lobby_url));
    // Past this check the address is known to be well formed, so in the rest of this function
    // HttpError::other counts as a connection failure and is retried.
    if (!looks_like_web_address(url)) {
        LoginTestOutcome outcome;
        outcome.status_text = "Verification failed.";
        outcome.box = MessageBoxText{
            "Request failed: the Lobby URL must begin with http:// or https:// and name a host.",
            "Error", BoxIcon::error};
        return outcome;
    }
    // The lobby client's login, tried again only after a failed connection.
    LoginAttempts how;
    how.attempts = LOGIN_TEST_ATTEMPTS;
    how.timeout = options.timeout;
    how.pause = options.pause;
    how.sleeper = options.sleeper;
    // A reply of any status ends the attempts, even a server error. This callback and the next
    // capture url and report by reference, so how must not be used after this function returns.
    how.retry = [&url](const net::HttpResponse& response, const LoginAnswer&) {
        return !response.answered() && is_connection_failure(response, url)
                   ? LoginRetry::after_pause
                   : LoginRetry::stop;
    };
    how.failed = [&report](int attempt, const net::HttpResponse&) {
        // report may be empty, and calling an empty std::function would throw.
        if (report)
            report("Connection attempt " + std::to_string(attempt) + "/" +
                   std::to_string(LOGIN_TEST_ATTEMPTS) + " failed.");
    };
    const LoginExchange exchange = send_login_attempts(url, player_name, cd_key, how);
    const net::HttpResponse& response = exchange.response;
    if (response.answered()) return read_login_test_answer(response);

    LoginTestOutcome outcome;
    // The same condition as in the retry callback, so a failure that was not worth repeating gets
    // its own box instead of the one that speaks of 5 attempts.
    if (!is_connection_failure(response, url)) {
        outcome.status_text = "Verification failed.";
        outcome.box =
            MessageBoxText{"Request failed: " + response.reason(), "Error", BoxIcon::error};
        return outcome;
    }
    outcome.status_text = "Verification failed: Connection error.";
    outcome.box = MessageBoxText{"Could not connect to the lobby server after " +
                                     std::to_string(LOGIN_TEST_ATTEMPTS) +
                                     " attempts.\nError: " + response.reason(),
                                 "Connection Error", BoxIcon::warning};
    return outcome;
}

}  // namespace tarnwick::config_window
