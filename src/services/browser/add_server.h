#pragma once
// Adding a server to the master list by hand, the same in both windows: the typed entry, the
// request and the texts around it.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr std::string_view DEFAULT_ADD_SERVER_PORT = "27885";
inline constexpr std::string_view ADD_SERVER_PATH =
    "/api/serverlistmanager/process_add_server_result.php";
inline constexpr std::chrono::seconds ADD_SERVER_TIMEOUT{10};
inline constexpr std::size_t ADD_SERVER_ANSWER_MAX_BYTES = 16 * 1024;
inline constexpr std::string_view ADD_SERVER_PROMPT = "Enter Server Address (IP:Port):";
inline constexpr std::string_view ADD_SERVER_CAPTION = "Add Server";
inline constexpr std::string_view ADD_SERVER_INVALID_TEXT = "Invalid format. Use IP:Port";
inline constexpr std::string_view ADD_SERVER_RESULT_CAPTION = "Add Server Result";
inline constexpr std::string_view CONNECTION_ERROR_CAPTION = "Connection Error";

struct ServerEntry {
    std::string ip;
    std::string port;
    bool operator==(const ServerEntry&) const = default;
};

// The typed "ip[:port]" as address and port, or none when it is not an address with a numeric
// port ("Invalid format. Use IP:Port").
std::optional<ServerEntry> parse_server_entry(std::string_view text);

// The registration endpoint under base (the built-in site, or the settings' override).
std::string add_server_url(std::string_view base);

// "Attempting to add server {ip}:{port}..."
std::string add_server_status_text(const ServerEntry& entry);
// "Could not add server {ip}:{port}.": replaces the attempt's text when the request fails.
std::string add_server_failed_status_text(const ServerEntry& entry);

struct AddServerAnswer {
    bool accepted = false;
    // The site's answer when accepted (its first ADD_SERVER_ANSWER_MAX_BYTES); otherwise the
    // client's reason.
    std::string text;
};

// Sends the request and blocks up to ADD_SERVER_TIMEOUT. Any status below 400 is accepted.
// ca_file: certificate authorities to trust instead of the program's choice (empty: default).
AddServerAnswer send_add_server(const std::string& url, const ServerEntry& entry,
                                const std::filesystem::path& ca_file = {});

// "Failed to contact the server.\nError: {error}"
std::string add_server_failure_text(const std::string& error);

}  // namespace tarnwick
