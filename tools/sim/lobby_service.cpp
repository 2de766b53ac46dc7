/*
 * Answers the lobby's GET and POST requests from in-memory state and keeps a record of them. Each
 * request is decoded into ordered fields, recorded, then offered to the configured faults; it
 * reaches the normal action dispatch only if no fault has replaced the answer. One mutex guards
 * the state these stages share and is released between them, so a test can flip switches or read
 * records while requests are in progress. Helpers ending in _locked expect the caller to hold it
 * already.
 */
#include "lobby_service.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace tarnwick::sim {

namespace {

using nlohmann::json;

constexpr const char* JSON_TYPE = "application/json";
constexpr const char* TEXT_TYPE = "text/html; charset=utf-8";

// Splits on '&' and '=' before decoding, so an encoded separator stays inside its value:
// "a=1&&b=x%3Dy&c" gives a="1", b="x=y" and c="". Duplicates are kept in order.
std::vector<std::pair<std::string, std::string>> parse_fields(std::string_view encoded) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t pos = 0;
    while (pos <= encoded.size() && !encoded.empty()) {
        std::size_t end = encoded.find('&', pos);
        if (end == std::string_view::npos) end = encoded.size();
        const std::string_view pair = encoded.substr(pos, end - pos);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            const std::string name(pair.substr(0, eq));
            const std::string value(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
            fields.emplace_back(httplib::detail::decode_url(name, true),
                                httplib::detail::decode_url(value, true));
        }
        // After the last piece this is size + 1, which ends the loop. A trailing '&' gives pos ==
        // size, still a valid substr start, and the empty piece is skipped.
        pos = end + 1;
    }
    return fields;
}

// Works byte by byte, so multi-byte UTF-8 letters are not folded as characters. The unsigned char
// parameter matters: std::tolower is undefined for negative values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Counts code points by skipping continuation bytes (10xxxxxx): "é" is C3 A9, and only C3 is
// counted, so the result is 1.
std::size_t utf8_length(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string trim_blanks(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

void reply_json(httplib::Response& response, int status, const json& body) {
    response.status = status;
    response.set_content(body.dump(), JSON_TYPE);
}

void reply_error(httplib::Response& response, int status, const std::string& message) {
    reply_json(response, status, {{"status", "error"}, {"message", message}});
}

}  // namespace

// Reads the input once and never rescans its output, so the '&' of a new reference is not escaped
// again. Input that already holds references is escaped once more: "&lt;" becomes "&amp;lt;".
std::string escape_lobby_text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#039;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

LobbyServiceConfig LobbyServiceConfig::demo() {
    LobbyServiceConfig config;
    config.accounts = {
        {"Wraith", "DEMO-CDKEY-0000-0000"},
        {"Nightjar", "DEMO-CDKEY-1111-1111"},
        {"Ember", "DEMO-CDKEY-2222-2222"},
    };
    config.resident_players = {"Nightjar", "Ember", "Halcyon"};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // Oldest first, the order in which answer() appends and trims. The last text already holds
    // character references, so it bypasses escape_lobby_text, which would turn each '&' into
    // "&amp;".
    config.messages = {
        {now - 3600, "Halcyon", escape_lobby_text("Anyone up for CTF tonight?")},
        {now - 2400, "Nightjar", escape_lobby_text("Sure, 9pm on the usual server <3")},
        {now - 1800, "Ember",
         escape_lobby_text("Tom & Jerry's clan is hosting a cup: \"bring friends\"")},
        {now - 600, "Halcyon", "Caf&eacute; break, back in 10 &#8212; don&#x27;t start without me"},
    };
    return config;
}

// The first of several equal names wins. An absent field gives nullopt, while one sent without a
// value gives an empty string.
std::optional<std::string> LobbyRequest::field(const std::string& name) const {
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return std::nullopt;
}

LobbyService::LobbyService(LobbyServiceConfig config) : config_(std::move(config)) {}

LobbyService::~LobbyService() {
    release();
}

void LobbyService::attach(httplib::Server& server) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    server.Get(config_.path, handler);
    server.Post(config_.path, handler);
}

void LobbyService::release() {
    {
        // The flag changes under the mutex so that a handler between testing it and going to sleep
        // cannot miss the wake-up. It is never set back.
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

// Replaces an earlier fault for the action together with its remaining count. A request already
// held back continues with the copy it took.
void LobbyService::set_fault(const std::string& action, LobbyFault fault) {
    std::lock_guard lock(mutex_);
    faults_[action] = std::move(fault);
}

void LobbyService::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void LobbyService::set_refusal_style(LobbyRefusalStyle style, std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    config_.refusal_style = style;
    if (message) config_.refusal_message = std::move(*message);
}

void LobbyService::add_account(LobbyAccount account) {
    std::lock_guard lock(mutex_);
    config_.accounts.push_back(std::move(account));
}

std::vector<LobbyRequest> LobbyService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<LobbyRequest> LobbyService::requests(const std::string& action) const {
    std::lock_guard lock(mutex_);
    std::vector<LobbyRequest> matching;
    for (const auto& request : requests_)
        if (request.action == action) matching.push_back(request);
    return matching;
}

void LobbyService::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Callers hold mutex_ here, so a configured clock must not call back into a method that locks it:
// std::mutex is not recursive.
std::int64_t LobbyService::now() const {
    if (config_.clock) return config_.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void LobbyService::drop_lapsed_locked(std::int64_t now) {
    const auto lifetime = config_.presence_lifetime.count();
    // The limit itself still counts as present: with a lifetime of 180, an entry aged 180 stays
    // and one aged 181 goes. players() must use the same boundary.
    std::erase_if(present_, [&](const auto& entry) { return now - entry.second > lifetime; });
}

std::vector<std::string> LobbyService::players() const {
    std::lock_guard lock(mutex_);
    const std::int64_t time = now();
    std::vector<std::string> names = config_.resident_players;
    for (const auto& [name, last_login] : present_) {
        // This method is const, so it passes over lapsed entries instead of erasing them.
        if (time - last_login > config_.presence_lifetime.count()) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::vector<LobbyBoardMessage> LobbyService::messages() const {
    std::lock_guard lock(mutex_);
    return config_.messages;
}

// For callers without the lock; answer() holds it and must use the _locked form. The check is
// against the accounts as they are now, not as they were when the request arrived.
bool LobbyService::credentials_match(const LobbyRequest& request) const {
    std::lock_guard lock(mutex_);
    return credentials_match_locked(request);
}

// Name and key must match exactly within one account. A true result also guarantees that
// "username" exists, which lets answer() dereference that field unchecked.
bool LobbyService::credentials_match_locked(const LobbyRequest& request) const {
    const auto name = request.field("username");
    const auto key = request.field("cdkey");
    if (!name || !key) return false;
    return std::any_of(config_.accounts.begin(), config_.accounts.end(),
                       [&](const LobbyAccount& a) { return a.name == *name && a.cd_key == *key; });
}

void LobbyService::handle(const httplib::Request& http_request, httplib::Response& response) {
    LobbyRequest request;
    request.method = http_request.method;
    if (http_request.method == "POST") {
        request.fields = parse_fields(http_request.body);
    } else {
        // Parsed from the raw target because httplib's own parameter map does not preserve the
        // order of differently named fields.
        const auto question = http_request.target.find('?');
        if (question != std::string::npos)
            request.fields =
                parse_fields(std::string_view(http_request.target).substr(question + 1));
    }
    request.action = request.field("action").value_or("");
    {
        std::lock_guard lock(mutex_);
        // Recorded before any fault applies, so delayed, dropped and failed requests appear in the
        // record too.
        requests_.push_back(request);
    }
    if (apply_fault(request.action, response)) return;
    answer(request, response);
}

// Returns true when the response is settled and answer() must not run.
bool LobbyService::apply_fault(const std::string& action, httplib::Response& response) {
    LobbyFault fault;
    {
        std::unique_lock lock(mutex_);
        auto it = faults_.find(action);
        if (it == faults_.end()) it = faults_.find("");
        if (it == faults_.end()) return false;
        // Copied because the wait below gives up the mutex, during which the map entry may be
        // replaced or erased.
        fault = it->second;
        // With times = 2 the first request leaves 1, and the second reaches 0 and removes the
        // fault but still gets it through the copy. Negative counts are never decremented.
        if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
        // Waiting releases the mutex, so other requests proceed. After release() the predicate is
        // already true and the wait returns at once, but a status, body or drop in the fault still
        // applies.
        if (fault.delay.count() > 0)
            released_cv_.wait_for(lock, fault.delay, [this] { return released_; });
    }
    if (fault.drop) {
        // The headers go out, then the connection closes before the promised body.
        response.status = 200;
        // Promises 64 bytes, then the provider returns false without writing one, which makes
        // httplib abandon the response.
        response.set_content_provider(
            64, JSON_TYPE, [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return true;
    }
    if (!fault.status && !fault.body) return false;  // only a delay: answer normally
    response.status = fault.status.value_or(200);
    const std::string body = fault.body.value_or("");
    // Only the first character decides the type; the body is not parsed, so deliberately broken
    // JSON can still be sent as JSON.
    const bool looks_like_json = !body.empty() && (body.front() == '{' || body.front() == '[');
    response.set_content(body, looks_like_json ? JSON_TYPE : TEXT_TYPE);
    return true;
}

void LobbyService::answer(const LobbyRequest& request, httplib::Response& response) {
    const std::string& action = request.action;
    const bool post = request.method == "POST";
    // Held to the end, so the checks and updates of one action cannot interleave with another
    // request's.
    std::lock_guard lock(mutex_);
    const std::int64_t time = now();
    // Done before dispatch, so get_lobby needs no age check, and a player who logs in after
    // lapsing joins at the end of the order.
    drop_lapsed_locked(time);

    if (action == "login" && post) {
        if (!credentials_match_locked(request)) {
            const int status = config_.refusal_style == LobbyRefusalStyle::http_401   ? 401
                               : config_.refusal_style == LobbyRefusalStyle::http_403 ? 403
                                                                                      : 200;
            return reply_error(response, status, config_.refusal_message);
        }
        const std::string name = *request.field("username");
        // A repeated login only refreshes the time, keeping the player's place in the order.
        auto it = std::find_if(present_.begin(), present_.end(),
                               [&](const auto& entry) { return entry.first == name; });
        if (it == present_.end())
            present_.emplace_back(name, time);
        else
            it->second = time;
        return reply_json(
            response, 200,
            {{"status", "success"}, {"message", "Welcome to the lobby, " + name + "."}});
    }
    if (action == "logout" && post) {
        const std::string name = request.field("username").value_or("");
        // Logging out a name that is not present changes nothing and still reports success.
        std::erase_if(present_, [&](const auto& entry) { return entry.first == name; });
        return reply_json(response, 200, {{"status", "success"}});
    }
    if (action == "get_lobby" && !post) {
        // Starts as an explicit array so that an empty lobby is sent as [] and not null.
        json names = json::array();
        for (const auto& name : config_.resident_players) names.push_back(name);
        for (const auto& [name, last_login] : present_)
            if (std::find(config_.resident_players.begin(), config_.resident_players.end(), name) ==
                config_.resident_players.end())
                names.push_back(name);
        return reply_json(response, 200, names);
    }
    if (action == "get_messages" && !post) {
        json list = json::array();
        for (const auto& m : config_.messages)
            list.push_back(
                {{"timestamp", m.timestamp}, {"player", m.player}, {"message", m.message}});
        return reply_json(response, 200, list);
    }
    if (action == "post_message" && post) {
        // Always 403 here; refusal_style governs logins only.
        if (!credentials_match_locked(request))
            return reply_error(response, 403, "Invalid credentials.");
        const std::string name = *request.field("username");
        const std::string text = trim_blanks(request.field("message").value_or(""));
        if (text.empty()) return reply_error(response, 200, "Message is empty.");
        // Measured after trimming and before escaping, so '<' counts as one character although it
        // is stored as four.
        if (utf8_length(text) > config_.max_message_length)
            return reply_error(response, 200, "Message is too long.");
        const std::string folded = lower(text);
        // Matches substrings, so "cheat" also refuses "Cheaters". Empty words are skipped because
        // they would be found in every text.
        for (const auto& word : config_.banned_words)
            if (!word.empty() && folded.find(lower(word)) != std::string::npos)
                return reply_error(response, 200, "Message refused: it contains a banned word.");
        if (auto last = last_post_.find(name); last != last_post_.end()) {
            // With an interval of 60, a last post at 1000 and now 1045, wait is 60 - 45 = 15; from
            // 1060 on it is 0 or less and the post passes.
            const std::int64_t wait = config_.post_interval.count() - (time - last->second);
            if (wait > 0)
                return reply_error(
                    response, 200,
                    "You are posting too fast. Wait " + std::to_string(wait) + " seconds.");
        }
        // Set only once every check has passed, so refused posts do not restart the interval.
        last_post_[name] = time;
        config_.messages.push_back({time, name, escape_lobby_text(text)});
        // Drops the oldest posts. Usually that is one, but more go at once if the configured board
        // began above the limit.
        if (config_.messages.size() > config_.max_messages)
            config_.messages.erase(
                config_.messages.begin(),
                config_.messages.end() - static_cast<std::ptrdiff_t>(config_.max_messages));
        return reply_json(response, 200, {{"status", "success"}});
    }
    // A known action gets this far only when its method did not match above; anything else,
    // including an empty action, is unknown.
    if (action == "login" || action == "logout" || action == "post_message" ||
        action == "get_lobby" || action == "get_messages")
        return reply_error(response, 405, "Wrong method for this action.");
    return reply_error(response, 400, "Unknown action.");
}

}  // namespace tarnwick::sim
