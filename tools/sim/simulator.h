#pragma once
// The whole simulated community in one object: the HTTP host with the master lists and the
// geolocation service, and the farm of game servers, built from a scene (a JSON file or code).
// Tests start it in-process; tarnwick-sim runs it as a program.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "game_servers.h"
#include "geo_service.h"
#include "master_list.h"
#include "sim_http.h"

namespace tarnwick::sim {

struct SceneServer {
    GameServerConfig config;
    int port = 0;                       // 0: any free port
    bool listed = true;                 // named by the master lists
    std::optional<GeoCountry> country;  // entered in the geolocation table for config.host
};

struct SceneMasterList {
    std::string path = MASTER_LIST_PATH;
    int failures = 0;
    MasterListFailure failure_kind = MasterListFailure::http_500;
    int status = 200;
};

struct Scene {
    std::vector<SceneServer> servers;
    std::vector<SceneMasterList> master_lists{SceneMasterList{}};
    std::map<std::string, GeoCountry> geo;  // more addresses for the geolocation table
    GeoFailure geo_failure = GeoFailure::none;
    std::chrono::milliseconds geo_delay{0};
    // The whole scene as read, so that further simulated services can take their own sections.
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();
};

// Reads a scene; none with error set when the text is not a valid scene.
std::optional<Scene> parse_scene(const std::string& json_text, std::string& error);
std::optional<Scene> load_scene(const std::filesystem::path& path, std::string& error);

class Simulator {
  public:
    explicit Simulator(Scene scene = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds the scene's game servers and starts serving. False with error() set when something
    // could not start; what did start is stopped again.
    bool start(int http_port = 0);
    void stop();
    const std::string& error() const { return error_; }

    SimHttp& http() { return http_; }
    GameServerFarm& farm() { return farm_; }
    GeoService& geo() { return geo_; }
    // The first master list, and all of them in scene order.
    MasterListEndpoint& master_list() { return *lists_.front(); }
    std::vector<std::unique_ptr<MasterListEndpoint>>& master_lists() { return lists_; }
    std::vector<std::string> master_list_urls() const;
    const Scene& scene() const { return scene_; }

    // Farm ids of the scene's servers, in scene order (after start()).
    const std::vector<int>& scene_server_ids() const { return scene_ids_; }
    // Addresses of every server in the farm, in the order added.
    std::vector<SimAddress> server_addresses() const;
    // Rewrites every master list's body from the farm's listed servers.
    void publish_servers();

    // Adds another simulated service on the same HTTP host; call before start().
    template <class Part, class... Args>
    Part& add_part(Args&&... args) {
        auto part = std::make_shared<Part>(std::forward<Args>(args)...);
        parts_.push_back(part);
        return *part;
    }

  private:
    Scene scene_;
    SimHttp http_;
    GameServerFarm farm_;
    GeoService geo_;
    std::vector<std::unique_ptr<MasterListEndpoint>> lists_;
    std::vector<std::shared_ptr<void>> parts_;
    std::vector<int> scene_ids_;
    std::vector<bool> listed_;  // by farm id, for servers added by the scene
    std::string error_;
};

}  // namespace tarnwick::sim
