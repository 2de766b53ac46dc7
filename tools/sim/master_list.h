#pragma once
// A simulated master list: GET on its path answers "host:port" lines, after a configurable run
// of failures.
#include <mutex>
#include <string>
#include <vector>

#include "game_servers.h"
#include "sim_http.h"

namespace tarnwick::sim {

inline constexpr const char* MASTER_LIST_PATH = "/api/serverlist-ingame.php";

enum class MasterListFailure {
    http_500,    // status 500, empty body
    empty_body,  // status 200, nothing in it
};

class MasterListEndpoint {
  public:
    // Registers the handler on http (before it starts). Several lists on one host need
    // different paths, e.g. "/mirror" + MASTER_LIST_PATH.
    explicit MasterListEndpoint(SimHttp& http, std::string path = MASTER_LIST_PATH);

    void set_body(std::string body);
    // One "host:port" line per address.
    void set_addresses(const std::vector<SimAddress>& addresses);
    // Status of the normal answer (default 200).
    void set_status(int status);
    // The next count requests fail this way; then the normal answer comes.
    void set_failures(int count, MasterListFailure kind = MasterListFailure::http_500);

    std::size_t requests() const;
    std::string url() const;
    const std::string& path() const { return path_; }

  private:
    SimHttp& http_;
    std::string path_;
    mutable std::mutex mutex_;
    std::string body_;
    int status_ = 200;
    int failures_left_ = 0;
    MasterListFailure failure_kind_ = MasterListFailure::http_500;
    std::size_t requests_ = 0;
};

}  // namespace tarnwick::sim
