#include "services/lobby/lobby_protocol.h"

#include <cmath>
#include <limits>

#include "net/json_util.h"
#include "services/core/display_text.h"

namespace tarnwick {

namespace {

using nlohmann::json;

constexpr std::string_view SUCCESS_STATUS = "success";
constexpr std::string_view INVALID_ANSWER_REASON = "invalid answer";

// Each send function takes its options from here, so the body limit holds for logins and posts as
// well as for the lists.
net::RequestOptions lobby_options(std::chrono::milliseconds timeout) {
    net::RequestOptions options;
    options.timeout = timeout;
    options.max_body_bytes = LOBBY_MAX_ANSWER_BYTES;
    return options;
}

// The CD key goes to the lobby's own address only: a redirect elsewhere would take it along.
net::RequestOptions keyed_lobby_options(std::chrono::milliseconds timeout) {
    net::RequestOptions options = lobby_options(timeout);
    options.same_origin_only = true;
    return options;
}

// A missing field and one of another type look the same to the caller: {"message": 5} reads as no
// message at all.
std::optional<std::string> text_field(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The lobby's own reason (a refusal, a failed post) as the program shows it: one short line.
std::optional<std::string> shown_message(const json& object) {
    auto text = text_field(object, "message");
    if (text) *text = display_line(*text);
    return text;
}

// A missing or null timestamp counts as 0, while nullopt marks one that is present but unusable,
// such as a string or a number out of range.
std::optional<std::int64_t> timestamp_field(const json& object) {
    auto it = object.find("timestamp");
    if (it == object.end() || it->is_null()) return 0;
    // is_number_integer is also true for unsigned numbers, which need the range check below. The
    // parser stores non-negative integers as unsigned, so 1700000000 goes to the next branch and
    // -5 is taken here.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        // The first value refused is 9223372036854775808 (2^63), which the signed type cannot
        // hold.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (it->is_number_float()) {
        // Rounds down and not toward zero: 12.9 gives 12 and -0.5 gives -1, where the cast alone
        // would give 0.
        const double value = std::floor(it->get<double>());
        // Well inside int64; far beyond any calendar local time can show anyway.
        constexpr double LIMIT = 9.0e15;
        // Has to come before the cast, since converting a double outside the target's range is
        // undefined behaviour.
        if (!std::isfinite(value) || value > LIMIT || value < -LIMIT) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<json> parse_body(const net::HttpResponse& response) {
    return net::parse_json_limited(response.body);
}

// Reading an answer never throws: one that cannot be read (out of memory) says why in reason.
template <typename Answer, typename Read>
Answer read_guarded(Read read) {
    Answer answer;
    try {
        read(answer);
    } catch (const std::exception& e) {
        answer = Answer{};
        answer.reason = e.what();
    }
    return answer;
}

}  // namespace

std::string_view login_result_text(LoginResult result) {
    // In the order of LoginResult.
    constexpr std::string_view TEXTS[] = {"success", "auth_failed", "error"};
    const auto index = static_cast<std::size_t>(result);
    return index < std::size(TEXTS) ? TEXTS[index] : "error";
}

// Optionals are passed on as they are; a default name has to be chosen by the caller.
net::Fields lobby_login_form(const std::optional<std::string>& username,
                             const std::optional<std::string>& cd_key) {
    return {{"action", std::string(LOBBY_ACTION_LOGIN)}, {"username", username}, {"cdkey", cd_key}};
}

net::Fields lobby_logout_form(const std::optional<std::string>& username) {
    return {{"action", std::string(LOBBY_ACTION_LOGOUT)}, {"username", username}};
}

net::Fields lobby_post_message_form(const std::optional<std::string>& username,
                                    const std::optional<std::string>& cd_key,
                                    const std::string& message) {
    return {{"action", std::string(LOBBY_ACTION_POST_MESSAGE)},
            {"username", username},
            {"cdkey", cd_key},
            {"message", message}};
}

std::string lobby_action_url(const std::string& lobby_url, std::string_view action) {
    return net::HttpClient::with_query(lobby_url, {{"action", std::string(action)}});
}

namespace {

// A request that cannot even be made (out of memory) is a failed answer too: nothing here throws.
template <typename Send>
net::HttpResponse sent(Send send) {
    try {
        return send(net::HttpClient());
    } catch (const std::exception& e) {
        net::HttpResponse failed;
        failed.error = net::HttpError::other;
        failed.error_text = e.what();
        return failed;
    }
}

net::HttpResponse get_action(const std::string& lobby_url, std::string_view action,
                             std::chrono::milliseconds timeout) {
    return sent([&](const net::HttpClient& client) {
        return client.get(lobby_url, {{"action", std::string(action)}}, lobby_options(timeout));
    });
}

}  // namespace

net::HttpResponse send_lobby_login(const std::string& lobby_url,
                                   const std::optional<std::string>& username,
                                   const std::optional<std::string>& cd_key,
                                   std::chrono::milliseconds timeout) {
    return sent([&](const net::HttpClient& client) {
        return client.post_form(lobby_url, lobby_login_form(username, cd_key),
                                keyed_lobby_options(timeout));
    });
}

net::HttpResponse send_lobby_logout(const std::string& lobby_url,
                                    const std::optional<std::string>& username,
                                    std::chrono::milliseconds timeout) {
    return sent([&](const net::HttpClient& client) {
        return client.post_form(lobby_url, lobby_logout_form(username), lobby_options(timeout));
    });
}

net::HttpResponse send_get_lobby(const std::string& lobby_url, std::chrono::milliseconds timeout) {
    return get_action(lobby_url, LOBBY_ACTION_GET_LOBBY, timeout);
}

net::HttpResponse send_get_messages(const std::string& lobby_url,
                                    std::chrono::milliseconds timeout) {
    return get_action(lobby_url, LOBBY_ACTION_GET_MESSAGES, timeout);
}

net::HttpResponse send_post_message(const std::string& lobby_url,
                                    const std::optional<std::string>& username,
                                    const std::optional<std::string>& cd_key,
                                    const std::string& message, std::chrono::milliseconds timeout) {
    return sent([&](const net::HttpClient& client) {
        return client.post_form(lobby_url, lobby_post_message_form(username, cd_key, message),
                                keyed_lobby_options(timeout));
    });
}

// Splits a definite no from an attempt that settled nothing: a 403 gives auth_failed, a 500 or an
// unanswered request gives error.
LoginResult LoginAnswer::result() const {
    switch (kind) {
        case LoginAnswerKind::accepted:
            return LoginResult::success;
        case LoginAnswerKind::refused:
        case LoginAnswerKind::invalid_credentials:
            return LoginResult::auth_failed;
        default:
            return LoginResult::error;
    }
}

// The lobby's own message wins over the fixed text, even when it is an empty string; the fixed
// text is used only when the message field is missing or no string. Kinds that are not a refusal
// give an empty text.
std::string LoginAnswer::refusal_text() const {
    if (kind == LoginAnswerKind::refused)
        return message ? *message : std::string(LOGIN_REFUSED_TEXT);
    if (kind == LoginAnswerKind::invalid_credentials)
        return message ? *message : std::string(INVALID_CREDENTIALS_TEXT);
    return {};
}

LoginAnswer read_login_answer(const net::HttpResponse& response) {
    return read_guarded<LoginAnswer>([&](LoginAnswer& answer) {
        answer.transport_error = response.error;
        answer.http_status = response.status;
        answer.reason = response.reason();
        if (!response.answered()) {
            answer.kind = LoginAnswerKind::no_answer;
            return;
        }
        if (auto body = parse_body(response)) {
            answer.body_is_json = true;
            if (body->is_object()) {
                answer.body_is_json_object = true;
                answer.status_field = text_field(*body, "status");
                answer.message = shown_message(*body);
            }
        }
        if (response.status == 401 || response.status == 403) {
            answer.kind = LoginAnswerKind::invalid_credentials;
        } else if (response.status != 200) {
            answer.kind = LoginAnswerKind::other_status;
        } else if (!answer.body_is_json_object) {
            answer.kind = LoginAnswerKind::not_json_object;
            answer.reason = std::string(INVALID_ANSWER_REASON);
        } else if (answer.status_field == SUCCESS_STATUS) {
            answer.kind = LoginAnswerKind::accepted;
        } else {
            answer.kind = LoginAnswerKind::refused;
        }
    });
}

namespace {

// The part both list answers share: an answer with status 200 and a JSON body. Sets kind and
// reason for anything else.
std::optional<json> fetch_body(const net::HttpResponse& response, LobbyFetchKind& kind,
                               std::string& reason) {
    reason = response.reason();
    // kind is left alone here, so an unanswered fetch keeps the default the caller's answer
    // started with.
    if (!response.answered()) return std::nullopt;
    if (response.status != 200) {
        kind = LobbyFetchKind::other_status;
        return std::nullopt;
    }
    auto body = parse_body(response);
    if (!body) {
        kind = LobbyFetchKind::not_json;
        reason = std::string(INVALID_ANSWER_REASON);
    }
    return body;
}

// A name as the lobby shows it: one line, no direction overrides, bounded.
std::string lobby_name(const std::string& name) {
    // The cut comes first, so single_line_text only has to work on the shortened name.
    return single_line_text(cut_utf8(name, LOBBY_NAME_MAX_BYTES));
}

}  // namespace

LobbyPlayersAnswer read_lobby_players_answer(const net::HttpResponse& response) {
    return read_guarded<LobbyPlayersAnswer>([&](LobbyPlayersAnswer& answer) {
        auto body = fetch_body(response, answer.kind, answer.reason);
        if (!body) return;
        answer.kind = LobbyFetchKind::wrong_json;
        answer.reason = std::string(INVALID_ANSWER_REASON);
        if (!body->is_array()) return;
        std::vector<std::string> players;
        players.reserve(body->size());
        for (const auto& item : *body) {
            if (!item.is_string()) return;
            players.push_back(lobby_name(item.get<std::string>()));
        }
        answer.kind = LobbyFetchKind::ok;
        answer.players = std::move(players);
        answer.reason.clear();
    });
}

LobbyMessagesAnswer read_lobby_messages_answer(const net::HttpResponse& response) {
    return read_guarded<LobbyMessagesAnswer>([&](LobbyMessagesAnswer& answer) {
        auto body = fetch_body(response, answer.kind, answer.reason);
        if (!body) return;
        if (!body->is_array()) {
            answer.kind = LobbyFetchKind::wrong_json;
            answer.reason = std::string(INVALID_ANSWER_REASON);
            return;
        }
        for (const auto& item : *body) {
            if (!item.is_object()) continue;
            LobbyMessage message;
            message.timestamp = timestamp_field(item);
            if (auto player = text_field(item, "player")) message.player = lobby_name(*player);
            if (auto text = text_field(item, "message"))
                message.message = std::string(cut_utf8(*text, LOBBY_MESSAGE_MAX_BYTES));
            answer.messages.push_back(std::move(message));
        }
        answer.kind = LobbyFetchKind::ok;
        answer.reason.clear();
    });
}

PostAnswer read_post_answer(const net::HttpResponse& response) {
    return read_guarded<PostAnswer>([&](PostAnswer& answer) {
        answer.reason = response.reason();
        if (!response.answered()) return;
        auto body = parse_body(response);
        if (!body || !body->is_object()) {
            answer.reason = std::string(INVALID_ANSWER_REASON);
            return;
        }
        answer.message = shown_message(*body);
        answer.kind = text_field(*body, "status") == SUCCESS_STATUS ? PostAnswerKind::posted
                                                                    : PostAnswerKind::refused;
    });
}

}  // namespace tarnwick
