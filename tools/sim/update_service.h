#pragma once
// The maker's site as the updater and the side actions see it: the update manifest, the update
// archives (built in memory), the message-of-the-day page and the server-registration endpoint.
// Attaches to any httplib::Server, so it serves plain HTTP or, on an httplib::SSLServer, HTTPS.
#include <httplib.h>

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::sim {

struct SimUpdateComponent {
    std::string id;
    std::string name;
    std::string filename;
    std::string relative_path;
    std::string latest_date;
    // The file inside the archive.
    std::string content;
    // The archive member's name; filename when none (set it to test a missing member).
    std::optional<std::string> member_name;
    // Published in the manifest when set.
    std::optional<std::string> sha256;
};

struct SimRegistration {
    std::string ip;
    std::string port;
};

class UpdateService {
  public:
    static constexpr const char* MANIFEST_PATH = "/api/updates.json";
    static constexpr const char* ARCHIVE_FOLDER = "/api/updates/";
    static constexpr const char* MOTD_PATH = "/motd";
    static constexpr const char* REGISTRATION_PATH =
        "/api/serverlistmanager/process_add_server_result.php";

    // Registers the handlers; call before the server starts listening.
    void attach(httplib::Server& server);

    // ---- Manifest and archives ----
    void set_components(std::vector<SimUpdateComponent> components);
    // Serve this body as the manifest instead of the one made from the components.
    void set_manifest_override(std::optional<std::string> body);
    // Status of the manifest answer (200 normal; anything else answers with an error page).
    void set_manifest_status(int status);
    // The archive of the component with this filename answers 500.
    void set_archive_failure(const std::string& filename, bool fail);
    // Archives are sent chunked, without a content length.
    void set_no_content_length(bool on);
    // The next request for this archive answers 302 with this location instead; several queue up
    // and are used in order.
    void add_archive_redirect(const std::string& archive_name, std::string location);

    std::size_t manifest_requests() const;
    // Archive names asked for, in order.
    std::vector<std::string> archive_requests() const;

    // The manifest text made from components (what the service sends unless overridden).
    static std::string manifest_json(const std::vector<SimUpdateComponent>& components);
    // The components of a scene's "updates" section: a list of objects with the manifest's
    // fields (id, name, filename, relative_path, latest_date, sha256) and "content", the file in
    // the archive. None with error when the section does not have that form.
    static std::optional<std::vector<SimUpdateComponent>> components_from_scene(
        const nlohmann::ordered_json& section, std::string& error);
    // A ZIP archive holding the given (name, content) members, made in memory; empty on failure.
    static std::string build_zip(const std::vector<std::pair<std::string, std::string>>& members);

    // ---- Message of the day ----
    void set_motd(std::string html);
    std::size_t motd_requests() const;

    // ---- Server registration ----
    // Every request received, in order (form fields ip and port; missing ones empty).
    std::vector<SimRegistration> registrations() const;
    // Answer every request with this status and plain-text body instead of the default one.
    void set_registration_answer(int status, std::string body);
    void clear_registration_answer();

  private:
    void serve_archive(const std::string& name, httplib::Response& response);

    mutable std::mutex mutex_;
    std::vector<SimUpdateComponent> components_;
    std::optional<std::string> manifest_override_;
    int manifest_status_ = 200;
    std::map<std::string, bool> archive_failures_;
    bool no_content_length_ = false;
    std::map<std::string, std::deque<std::string>> archive_redirects_;
    std::size_t manifest_requests_ = 0;
    std::vector<std::string> archive_requests_;

    std::string motd_ =
        "<!DOCTYPE html>\n<html><head><title>Message of the Day</title></head>\n"
        "<body><h1>Message of the Day</h1><p>Welcome back, soldier. Servers are up.</p></body>"
        "</html>\n";
    std::size_t motd_requests_ = 0;

    std::vector<SimRegistration> registrations_;
    std::optional<std::pair<int, std::string>> registration_answer_;
};

}  // namespace tarnwick::sim
