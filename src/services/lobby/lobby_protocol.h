#pragma once
// The community lobby's HTTP protocol: one endpoint (setting Advanced/lobby_url), five actions.
// No sign-in token: every call names the player, and presence is kept by logging in again.
//
//   login         POST form  action, username, cdkey
//   logout        POST form  action, username          (answer not read)
//   get_lobby     GET        ?action=get_lobby         -> JSON array of names
//   get_messages  GET        ?action=get_messages      -> JSON array of message objects
//   post_message  POST form  action, username, cdkey, message -> {"status": ..., "message": ...}
//
// These are the requests and the readings of their answers; each caller adds its own attempts,
// pauses and texts. A name or CD key that is none leaves its field out of the form. The CD key
// travels only in POST bodies, never in a URL, so it cannot end up in a log line.
// Nothing here throws.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"

namespace tarnwick {

inline constexpr std::string_view LOBBY_ACTION_LOGIN = "login";
inline constexpr std::string_view LOBBY_ACTION_LOGOUT = "logout";
inline constexpr std::string_view LOBBY_ACTION_GET_LOBBY = "get_lobby";
inline constexpr std::string_view LOBBY_ACTION_GET_MESSAGES = "get_messages";
inline constexpr std::string_view LOBBY_ACTION_POST_MESSAGE = "post_message";

// Lobby answers are a few kilobytes; a board of a few hundred messages fits many times over.
inline constexpr std::size_t LOBBY_MAX_ANSWER_BYTES = 1024u * 1024;
// Longer texts are cut on arrival: the board shows ten messages in a 360 x 82 box, and a
// megabyte message made every repaint wrap a megabyte.
inline constexpr std::size_t LOBBY_MESSAGE_MAX_BYTES = 2000;
inline constexpr std::size_t LOBBY_NAME_MAX_BYTES = 100;

// The outcome of a lobby login as the windows use it.
enum class LoginResult { success, auth_failed, error };
// "success", "auth_failed", "error".
std::string_view login_result_text(LoginResult result);

// One post of the message board. message keeps the HTML character references the lobby sends
// (decode_html_references in lobby_text.h shows it).
struct LobbyMessage {
    // Unix seconds; 0 when the answer had none, none when it was not a number.
    std::optional<std::int64_t> timestamp = 0;
    std::string player = "Unknown";
    std::string message;

    bool operator==(const LobbyMessage&) const = default;
};

// ---- Requests --------------------------------------------------------------------------------

net::Fields lobby_login_form(const std::optional<std::string>& username,
                             const std::optional<std::string>& cd_key);
net::Fields lobby_logout_form(const std::optional<std::string>& username);
net::Fields lobby_post_message_form(const std::optional<std::string>& username,
                                    const std::optional<std::string>& cd_key,
                                    const std::string& message);
// lobby_url with "?action=" (or "&action=" when it has a query) and the action.
std::string lobby_action_url(const std::string& lobby_url, std::string_view action);

net::HttpResponse send_lobby_login(const std::string& lobby_url,
                                   const std::optional<std::string>& username,
                                   const std::optional<std::string>& cd_key,
                                   std::chrono::milliseconds timeout);
net::HttpResponse send_lobby_logout(const std::string& lobby_url,
                                    const std::optional<std::string>& username,
                                    std::chrono::milliseconds timeout);
net::HttpResponse send_get_lobby(const std::string& lobby_url, std::chrono::milliseconds timeout);
net::HttpResponse send_get_messages(const std::string& lobby_url,
                                    std::chrono::milliseconds timeout);
net::HttpResponse send_post_message(const std::string& lobby_url,
                                    const std::optional<std::string>& username,
                                    const std::optional<std::string>& cd_key,
                                    const std::string& message, std::chrono::milliseconds timeout);

// ---- Login answer ----------------------------------------------------------------------------

enum class LoginAnswerKind {
    accepted,             // 200, JSON object with status "success"
    refused,              // 200, JSON object with another status
    invalid_credentials,  // 401 or 403, whatever the body
    other_status,         // any other HTTP status: worth another try
    not_json_object,      // 200 whose body is not a JSON object
    no_answer,            // no connection, time-out, broken transfer, bad URL
};

struct LoginAnswer {
    LoginAnswerKind kind = LoginAnswerKind::no_answer;
    long http_status = 0;
    bool body_is_json = false;                // the body parsed as JSON (of any kind)
    bool body_is_json_object = false;         // ... and is an object
    std::optional<std::string> status_field;  // `status` of a JSON object body, when a text
    std::optional<std::string> message;       // `message` of a JSON object body, when a text
    net::HttpError transport_error = net::HttpError::none;
    std::string reason;  // for log lines: "HTTP 500", the transport error, "invalid answer"

    // success for accepted; auth_failed for refused and invalid_credentials; error otherwise.
    LoginResult result() const;
    // For a refusal: the lobby's message, else "Login failed." (refused) or
    // "Invalid credentials" (invalid_credentials). Empty for the other kinds.
    std::string refusal_text() const;
};

LoginAnswer read_login_answer(const net::HttpResponse& response);

inline constexpr std::string_view LOGIN_REFUSED_TEXT = "Login failed.";
inline constexpr std::string_view INVALID_CREDENTIALS_TEXT = "Invalid credentials";

// ---- List answers ----------------------------------------------------------------------------

enum class LobbyFetchKind {
    ok,            // 200 with the expected JSON array
    other_status,  // an answer with another HTTP status
    wrong_json,    // 200 with JSON of another shape (for the player list: not all names texts)
    not_json,      // 200 whose body is not JSON
    no_answer,     // transport failure
};

struct LobbyPlayersAnswer {
    LobbyFetchKind kind = LobbyFetchKind::no_answer;
    std::vector<std::string> players;  // in the lobby's order
    std::string reason;
};
LobbyPlayersAnswer read_lobby_players_answer(const net::HttpResponse& response);

struct LobbyMessagesAnswer {
    LobbyFetchKind kind = LobbyFetchKind::no_answer;
    std::vector<LobbyMessage> messages;  // oldest first; array items that are not objects skipped
    std::string reason;
};
LobbyMessagesAnswer read_lobby_messages_answer(const net::HttpResponse& response);

// ---- Post answer -----------------------------------------------------------------------------

enum class PostAnswerKind {
    posted,   // JSON object with status "success"
    refused,  // JSON object with another status
    failed,   // no answer, or a body that is not a JSON object (any HTTP status)
};

struct PostAnswer {
    PostAnswerKind kind = PostAnswerKind::failed;
    std::optional<std::string> message;  // `message` of the JSON object, when a text
    std::string reason;
};
// Read as a JSON object whatever the HTTP status.
PostAnswer read_post_answer(const net::HttpResponse& response);

}  // namespace tarnwick
