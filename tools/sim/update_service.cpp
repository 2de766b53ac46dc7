/*
 * Answers HTTP requests with canned update data while a test steers the answers. Setters and
 * handlers meet in one block of state under mutex_, so a change made while the server runs shows
 * in the next request that takes the lock. The components drive both halves of an update:
 * manifest_json lists them, and serve_archive matches a requested name against them and has
 * build_zip pack the content at that moment. Requests are counted or logged before the answer is
 * chosen, so the getters also report those that were answered with an error.
 */
#include "update_service.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

namespace tarnwick::sim {

namespace {

// Pieces of a chunked archive answer.
constexpr std::size_t kChunkBytes = 8192;

// Empty text needs its own test, because all_of is true for an empty range. "27015" passes; "27
// 015", "-1" and "" do not.
bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The handlers capture this, so the service must outlive the server's use of them.
void UpdateService::attach(httplib::Server& server) {
    server.Get(MANIFEST_PATH, [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        ++manifest_requests_;
        if (manifest_status_ != 200) {
            response.status = manifest_status_;
            response.set_content("<html><body>Service unavailable</body></html>", "text/html");
            return;
        }
        // The optional is tested, not its text, so an override holding an empty string is still
        // sent as the manifest.
        response.set_content(manifest_override_ ? *manifest_override_ : manifest_json(components_),
                             "application/json");
    });

    // The group takes exactly one path segment without a slash, and serve_archive gets it as the
    // archive name.
    server.Get(R"(/api/updates/([^/]+))", [this](const httplib::Request& request,
                                                 httplib::Response& response) {
        serve_archive(request.matches.size() > 1 ? std::string(request.matches[1]) : "", response);
    });

    server.Get(MOTD_PATH, [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        ++motd_requests_;
        response.set_content(motd_, "text/html; charset=utf-8");
    });

    server.Post(REGISTRATION_PATH,
                [this](const httplib::Request& request, httplib::Response& response) {
                    SimRegistration registration;
                    if (request.has_param("ip")) registration.ip = request.get_param_value("ip");
                    if (request.has_param("port"))
                        registration.port = request.get_param_value("port");
                    std::lock_guard lock(mutex_);
                    // Stored before any check, so registrations() also shows requests that are
                    // answered with an error text.
                    registrations_.push_back(registration);
                    // A set answer wins over the validation below and stays in force until it is
                    // cleared.
                    if (registration_answer_) {
                        response.status = registration_answer_->first;
                        response.set_content(registration_answer_->second, "text/plain");
                        return;
                    }
                    // The site's own wording; the program shows it unchanged.
                    if (registration.ip.empty() || !all_digits(registration.port))
                        response.set_content("Error: invalid server address.", "text/plain");
                    else
                        response.set_content("Server " + registration.ip + ":" + registration.port +
                                                 " has been added to the server list.",
                                             "text/plain");
                });
}

// Picks the answer in a fixed order: queued redirect, unknown name, forced failure, then the
// archive itself.
void UpdateService::serve_archive(const std::string& name, httplib::Response& response) {
    std::string body;
    bool chunked = false;
    {
        std::lock_guard lock(mutex_);
        archive_requests_.push_back(name);
        // Looked up before the components, so a redirect also works for a name that no component
        // has. A used-up queue stays in the map, hence the test for empty; from then on the name
        // is served normally.
        if (auto redirect = archive_redirects_.find(name);
            redirect != archive_redirects_.end() && !redirect->second.empty()) {
            response.set_redirect(redirect->second.front());
            redirect->second.pop_front();
            return;
        }
        const auto found =
            std::find_if(components_.begin(), components_.end(), [&](const SimUpdateComponent& c) {
                // With filename "game.pak" and latest_date "2024-01-02" the name must be
                // "game.pak_2024-01-02.zip". If two components give the same name, the first one
                // is served.
                return c.filename + "_" + c.latest_date + ".zip" == name;
            });
        if (found == components_.end()) {
            response.status = 404;
            response.set_content("Not Found", "text/plain");
            return;
        }
        // Keyed by the component's filename, not the archive name, so a forced failure survives a
        // change of latest_date. A filename not seen before is inserted as false.
        if (archive_failures_[found->filename]) {
            response.status = 500;
            response.set_content("Internal Server Error", "text/plain");
            return;
        }
        // Built while the lock is held, because found points into components_, which
        // set_components may replace. Only the local copies are used after the block.
        body = build_zip({{found->member_name.value_or(found->filename), found->content}});
        chunked = no_content_length_;
    }
    if (body.empty()) {
        response.status = 500;
        response.set_content("archive could not be made", "text/plain");
        return;
    }
    if (!chunked) {
        response.set_content(body, "application/zip");
        return;
    }
    // The provider runs after this function has returned, so it shares ownership of the bytes
    // instead of referring to a local.
    auto data = std::make_shared<std::string>(std::move(body));
    response.set_chunked_content_provider(
        "application/zip", [data](std::size_t offset, httplib::DataSink& sink) {
            // The offset is the number of bytes already sent. An archive of 20000 bytes goes out
            // as 8192, 8192 and 3616, and the call at offset 20000 ends the answer.
            if (offset >= data->size()) {
                sink.done();
                return true;
            }
            const std::size_t piece = std::min(kChunkBytes, data->size() - offset);
            return sink.write(data->data() + offset, piece);
        });
}

// Works only on its argument and takes no lock; the manifest handler calls it with mutex_ already
// held, and locking again would deadlock.
std::string UpdateService::manifest_json(const std::vector<SimUpdateComponent>& components) {
    nlohmann::json manifest = nlohmann::json::array();
    for (const auto& c : components) {
        nlohmann::json entry = {{"id", c.id},
                                {"name", c.name},
                                {"filename", c.filename},
                                {"relative_path", c.relative_path},
                                {"latest_date", c.latest_date}};
        // Without a checksum the key is left out, not written as null.
        if (c.sha256) entry["sha256"] = *c.sha256;
        manifest.push_back(std::move(entry));
    }
    return manifest.dump(2);
}

// All or nothing: the first bad entry sets error and drops the components read so far. An empty
// list is valid and gives no components.
std::optional<std::vector<SimUpdateComponent>> UpdateService::components_from_scene(
    const nlohmann::ordered_json& section, std::string& error) {
    if (!section.is_array()) {
        error = "the scene's \"updates\" is not a list";
        return std::nullopt;
    }
    std::vector<SimUpdateComponent> components;
    for (const auto& entry : section) {
        // The id is checked first because the later error message quotes it.
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) {
            error = "every entry of the scene's \"updates\" needs an \"id\"";
            return std::nullopt;
        }
        try {
            SimUpdateComponent c;
            c.id = entry["id"].get<std::string>();
            // value() falls back only when the key is absent, here to the id; a key of the wrong
            // type throws and ends up in the catch below.
            c.name = entry.value("name", c.id);
            c.filename = entry.value("filename", "");
            c.relative_path = entry.value("relative_path", "");
            c.latest_date = entry.value("latest_date", "");
            c.content = entry.value("content", "");
            if (entry.contains("sha256")) c.sha256 = entry["sha256"].get<std::string>();
            components.push_back(std::move(c));
        } catch (const std::exception& e) {
            error = "update " + entry["id"].get<std::string>() + " in the scene: " + e.what();
            return std::nullopt;
        }
    }
    return components;
}

std::string UpdateService::build_zip(
    const std::vector<std::pair<std::string, std::string>>& members) {
    zip_error_t error;
    zip_error_init(&error);
    // Starts with no data; libzip writes the finished archive into this source.
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!memory) {
        zip_error_fini(&error);
        return {};
    }
    // On success the archive takes over the source; on failure it still belongs to this function
    // and must be freed here.
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(memory);
        return {};
    }
    // The extra reference is needed because closing the archive releases its own.
    zip_source_keep(memory);  // read back after the archive is closed
    bool ok = true;
    for (const auto& [name, content] : members) {
        // The buffers stay alive until zip_close, which is when libzip reads them.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        // A successful add hands the member's source to the archive, so it is freed here only when
        // the add fails.
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source) zip_source_free(source);
            ok = false;
            break;
        }
    }
    // A failed zip_close leaves the archive open, so both failure paths discard it and then drop
    // the kept reference.
    if (!ok || zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(memory);
        return {};
    }
    std::string bytes;
    zip_stat_t stat;
    if (zip_source_stat(memory, &stat) == 0 && zip_source_open(memory) == 0) {
        bytes.resize(static_cast<std::size_t>(stat.size));
        const zip_int64_t read = zip_source_read(memory, bytes.data(), bytes.size());
        // A short read, or -1 for an error, becomes the empty result that callers take as failure.
        if (read != static_cast<zip_int64_t>(bytes.size())) bytes.clear();
        zip_source_close(memory);
    }
    zip_source_free(memory);
    return bytes;
}

void UpdateService::set_components(std::vector<SimUpdateComponent> components) {
    std::lock_guard lock(mutex_);
    components_ = std::move(components);
}

// Passing nullopt goes back to the manifest made from the components.
void UpdateService::set_manifest_override(std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    manifest_override_ = std::move(body);
}

void UpdateService::set_manifest_status(int status) {
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
}

void UpdateService::set_archive_failure(const std::string& filename, bool fail) {
    std::lock_guard lock(mutex_);
    archive_failures_[filename] = fail;
}

void UpdateService::set_no_content_length(bool on) {
    std::lock_guard lock(mutex_);
    no_content_length_ = on;
}

void UpdateService::add_archive_redirect(const std::string& archive_name, std::string location) {
    std::lock_guard lock(mutex_);
    archive_redirects_[archive_name].push_back(std::move(location));
}

std::size_t UpdateService::manifest_requests() const {
    std::lock_guard lock(mutex_);
    return manifest_requests_;
}

// Returns a copy, since the list may grow as soon as the lock is released.
std::vector<std::string> UpdateService::archive_requests() const {
    std::lock_guard lock(mutex_);
    return archive_requests_;
}

void UpdateService::set_motd(std::string html) {
    std::lock_guard lock(mutex_);
    motd_ = std::move(html);
}

std::size_t UpdateService::motd_requests() const {
    std::lock_guard lock(mutex_);
    return motd_requests_;
}

std::vector<SimRegistration> UpdateService::registrations() const {
    std::lock_guard lock(mutex_);
    return registrations_;
}

void UpdateService::set_registration_answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    registration_answer_ = std::make_pair(status, std::move(body));
}

void UpdateService::clear_registration_answer() {
    std::lock_guard lock(mutex_);
    registration_answer_.reset();
}

}  // namespace tarnwick::sim
