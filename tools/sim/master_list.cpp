/*
 * Answers GET on one path with a stored text body that can be replaced while the server runs. The
 * handler runs on the server's threads and the setters on their caller's, so both take the same
 * mutex. The handler captures this, so the endpoint must outlive the server's handling of
 * requests.
 */
#include "master_list.h"

namespace tarnwick::sim {

MasterListEndpoint::MasterListEndpoint(SimHttp& http, std::string path)
    : http_(http), path_(std::move(path)) {
    http_.server().Get(path_, [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        ++requests_;
        // Each failing request uses up one failure yet still counts in requests_: after
        // set_failures(2), the third request gets the stored body.
        if (failures_left_ > 0) {
            --failures_left_;
            response.status = failure_kind_ == MasterListFailure::http_500 ? 500 : 200;
            response.set_content("", "text/plain");
            return;
        }
        response.status = status_;
        response.set_content(body_, "text/plain");
    });
}

void MasterListEndpoint::set_body(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
}

void MasterListEndpoint::set_addresses(const std::vector<SimAddress>& addresses) {
    std::string body;
    for (const auto& a : addresses) body += a.host + ":" + std::to_string(a.port) + "\n";
    set_body(std::move(body));
}

void MasterListEndpoint::set_status(int status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void MasterListEndpoint::set_failures(int count, MasterListFailure kind) {
    std::lock_guard lock(mutex_);
    failures_left_ = count;
    failure_kind_ = kind;
}

std::size_t MasterListEndpoint::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string MasterListEndpoint::url() const {
    return http_.base_url() + path_;
}

}  // namespace tarnwick::sim
