/*
 * Turns a JSON scene into running game servers, master lists and a geolocation table. parse_scene
 * builds the Scene, and the Simulator's constructor sets up the HTTP endpoints from it. start()
 * then adds the game servers to the farm, writes their addresses into the lists and opens HTTP
 * last. The farm's ids tie these steps together, since they index the flags that decide which
 * servers the lists name.
 */
#include "simulator.h"

#include "services/core/file_util.h"

namespace tarnwick::sim {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t MAX_SCENE_BYTES = 16u * 1024 * 1024;

// Lets a scene write a text field with or without quotes: the number 1 and the string "1" both
// give 1. Strings are handled apart because dump() would keep their quotes.
std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump();  // numbers and booleans as written
}

// Takes either ["DE", "Germany"] or {"code": "DE", "name": "Germany"}. A key missing from the
// object gives an empty string; a value that is neither form, such as an array of three, makes
// value() throw.
GeoCountry country_of(const Json& value) {
    if (value.is_array() && value.size() == 2) return {text_of(value[0]), text_of(value[1])};
    return {value.value("code", ""), value.value("name", "")};
}

GeoFailure geo_failure_of(const std::string& name) {
    if (name == "http_500") return GeoFailure::http_500;
    if (name == "http_503") return GeoFailure::http_503;
    if (name == "http_429") return GeoFailure::http_429;
    if (name == "not_json") return GeoFailure::not_json;
    if (name.empty() || name == "none") return GeoFailure::none;
    // parse_scene turns this into its error text, so a misspelt kind rejects the scene instead of
    // passing as none.
    throw std::invalid_argument("unknown geo_failure \"" + name + "\"");
}

// Most fields pass their own current value as the fallback, so a key the scene leaves out keeps
// the default of GameServerConfig. A key of the wrong type throws and rejects the whole scene.
SceneServer server_of(const Json& j) {
    SceneServer s;
    GameServerConfig& c = s.config;
    c.host = j.value("host", c.host);
    s.port = j.value("port", 0);
    s.listed = j.value("listed", true);
    c.hostname = j.value("hostname", c.hostname);
    c.mapname = j.value("mapname", c.mapname);
    c.gametype = j.value("gametype", c.gametype);
    if (j.contains("numplayers")) c.numplayers = j.at("numplayers").get<int>();
    c.maxplayers = j.value("maxplayers", c.maxplayers);
    for (const auto& p : j.value("players", Json::array()))
        c.players.push_back({p.value("name", ""), p.value("score", 0), p.value("ping", 0)});
    c.options = j.value("options", c.options);
    c.gamever = j.value("gamever", c.gamever);
    c.gamevariant = j.value("gamevariant", c.gamevariant);
    c.gamemode = j.value("gamemode", c.gamemode);
    if (j.contains("password")) c.password = text_of(j.at("password"));
    if (j.contains("linux")) c.linux_server = text_of(j.at("linux"));
    // Kept in a named variable because items() only refers to its object; looping over the items
    // of a temporary would leave that reference dangling.
    const Json extra = j.value("extra", Json::object());
    for (const auto& [key, value] : extra.items()) c.extra.emplace_back(key, text_of(value));
    if (j.contains("raw_reply")) c.raw_reply = j.at("raw_reply").get<std::string>();
    c.malformed = j.value("malformed", false);
    c.pad_to = j.value("pad_to", std::size_t{0});
    c.delay = std::chrono::milliseconds(j.value("delay_ms", 0));
    c.silent = j.value("silent", false);
    c.wrong_port_first = j.value("wrong_port_first", false);
    if (j.contains("country")) s.country = country_of(j.at("country"));
    return s;
}

}  // namespace

std::optional<Scene> parse_scene(const std::string& json_text, std::string& error) {
    try {
        Json j = Json::parse(json_text);
        if (!j.is_object()) {
            error = "a scene is a JSON object";
            return std::nullopt;
        }
        Scene scene;
        for (const auto& s : j.value("servers", Json::array()))
            scene.servers.push_back(server_of(s));
        if (j.contains("master_lists")) {
            // A new Scene already holds one default list, which the scene's own lists must replace
            // rather than follow.
            scene.master_lists.clear();
            for (const auto& m : j.at("master_lists")) {
                SceneMasterList list;
                list.path = m.value("path", list.path);
                list.failures = m.value("failures", 0);
                list.status = m.value("status", 200);
                if (m.value("failure", "http_500") == "empty_body")
                    list.failure_kind = MasterListFailure::empty_body;
                scene.master_lists.push_back(list);
            }
            // An empty array still yields one default list, since master_list() takes the front of
            // the lists without checking.
            if (scene.master_lists.empty()) scene.master_lists.emplace_back();
        }
        const Json geo = j.value("geo", Json::object());
        for (const auto& [ip, country] : geo.items()) scene.geo[ip] = country_of(country);
        scene.geo_failure = geo_failure_of(j.value("geo_failure", "none"));
        scene.geo_delay = std::chrono::milliseconds(j.value("geo_delay_ms", 0));
        // Moved only after the last read of j, as the move empties it.
        scene.raw = std::move(j);
        return scene;
    } catch (const std::exception& e) {
        // Syntax errors, wrongly typed fields and an unknown geo_failure all arrive here as
        // exceptions, so the caller gets an error text and never a half-read scene.
        error = e.what();
        return std::nullopt;
    }
}

std::optional<Scene> load_scene(const std::filesystem::path& path, std::string& error) {
    auto text = read_file(path, MAX_SCENE_BYTES);
    if (!text) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    return parse_scene(*text, error);
}

Simulator::Simulator(Scene scene) : scene_(std::move(scene)), geo_(http_) {
    for (const auto& list : scene_.master_lists) {
        auto endpoint = std::make_unique<MasterListEndpoint>(http_, list.path);
        endpoint->set_status(list.status);
        endpoint->set_failures(list.failures, list.failure_kind);
        lists_.push_back(std::move(endpoint));
    }
    for (const auto& [ip, country] : scene_.geo) geo_.set_country(ip, country);
    geo_.set_failure(scene_.geo_failure);
    geo_.set_delay(scene_.geo_delay);
}

Simulator::~Simulator() {
    // The lists are declared after http_ and so destroyed before it, while its handlers still
    // point at them; the serving thread has to end first.
    stop();
}

bool Simulator::start(int http_port) {
    error_.clear();
    // Ids left by an earlier start() mean the scene's servers are already in the farm, and adding
    // them again would duplicate them.
    if (scene_ids_.empty()) {
        for (const auto& server : scene_.servers) {
            int id = farm_.add(server.config, server.port);
            if (id < 0) {
                error_ = "cannot bind a game server on " + server.config.host + ":" +
                         std::to_string(server.port);
                return false;
            }
            scene_ids_.push_back(id);
            // Ids need not start at 0, because servers may have been put in the farm directly. If
            // the first id here is 2, the vector grows to three entries: 0 and 1 stay true, and
            // entry 2 takes this server's flag.
            if (listed_.size() <= static_cast<std::size_t>(id)) listed_.resize(id + 1, true);
            listed_[static_cast<std::size_t>(id)] = server.listed;
            if (server.country) geo_.set_country(server.config.host, *server.country);
        }
        // Done before HTTP opens, so that even the first request finds the addresses, including
        // the ports the farm picked for servers that asked for 0.
        publish_servers();
    }
    if (!farm_.start()) {
        error_ = "cannot start the game server farm";
        return false;
    }
    if (!http_.start(http_port)) {
        error_ = "cannot listen on 127.0.0.1:" + std::to_string(http_port);
        farm_.stop();
        return false;
    }
    return true;
}

void Simulator::stop() {
    http_.stop();
    farm_.stop();
}

std::vector<std::string> Simulator::master_list_urls() const {
    std::vector<std::string> urls;
    for (const auto& list : lists_) urls.push_back(list->url());
    return urls;
}

std::vector<SimAddress> Simulator::server_addresses() const {
    std::vector<SimAddress> out;
    for (std::size_t id = 0; id < farm_.size(); ++id)
        if (auto address = farm_.address(static_cast<int>(id))) out.push_back(*address);
    return out;
}

void Simulator::publish_servers() {
    std::vector<SimAddress> listed;
    for (std::size_t id = 0; id < farm_.size(); ++id) {
        // An id beyond the flags belongs to a server added to the farm after the scene's own, and
        // it counts as listed.
        if (id < listed_.size() && !listed_[id]) continue;
        if (auto address = farm_.address(static_cast<int>(id))) listed.push_back(*address);
    }
    // This replaces each body whole, including one given through set_body().
    for (auto& list : lists_) list->set_addresses(listed);
}

}  // namespace tarnwick::sim
