/*
 * Turns a typed address into a form post to the master list's site, and the outcome into text for
 * a window. The entry is parsed first, and the parsed pair then feeds both the status texts and
 * the request. Nothing is kept between calls, and a failed request comes back as an answer, not an
 * exception.
 */
#include "services/browser/add_server.h"

#include "net/http_client.h"
#include "services/core/display_text.h"
#include "services/core/text_trim.h"
#include "services/core/web_hosts.h"

namespace tarnwick {

std::optional<ServerEntry> parse_server_entry(std::string_view text) {
    const std::string entry(trim_unicode_space(text));
    ServerEntry result;
    if (auto colon = entry.find(':'); colon != std::string::npos) {
        result.ip = entry.substr(0, colon);
        result.port = entry.substr(colon + 1);
    } else {
        result.ip = entry;
        result.port = std::string(DEFAULT_ADD_SERVER_PORT);
    }
    const bool digits_only = std::all_of(result.port.begin(), result.port.end(),
                                         [](unsigned char c) { return c >= '0' && c <= '9'; });
    // An empty port passes the digit test, so it needs its own.
    if (result.ip.empty() || result.port.empty() || !digits_only) return std::nullopt;
    return result;
}

// Trailing slashes go because the path brings its own.
std::string add_server_url(std::string_view base) {
    std::string url(trim_unicode_space(base));
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + std::string(ADD_SERVER_PATH);
}

std::string add_server_status_text(const ServerEntry& entry) {
    return "Attempting to add server " + entry.ip + ":" + entry.port + "...";
}

std::string add_server_failed_status_text(const ServerEntry& entry) {
    return "Could not add server " + entry.ip + ":" + entry.port + ".";
}

AddServerAnswer send_add_server(const std::string& url, const ServerEntry& entry,
                                const std::filesystem::path& ca_file) {
    try {
        net::RequestOptions options;
        options.timeout = ADD_SERVER_TIMEOUT;
        // The client percent-encodes each value, so a typed "&" or "=" stays inside its field.
        const net::Fields fields{{"ip", entry.ip}, {"port", entry.port}};
        const net::HttpResponse response =
            net::HttpClient({ca_file}).post_form(url, fields, options);
        // Only a box's few lines of it are ever shown.
        if (response.answered() && response.status < 400)
            return {true, std::string(cut_utf8(response.body, ADD_SERVER_ANSWER_MAX_BYTES))};
        return {false, response.reason()};
    } catch (const std::exception& e) {
        // Gives callers one failure path for exceptions and refused requests.
        return {false, e.what()};
    }
}

std::string add_server_failure_text(const std::string& error) {
    return "Failed to contact the server.\nError: " + error;
}

}  // namespace tarnwick
