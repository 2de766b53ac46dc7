// tarnwick-sim: runs a scene of the simulated community on 127.0.0.1 until SIGINT or SIGTERM.
// It prints machine-readable lines (NAME=value) for scripts and writes no files.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "directx_service.h"
#include "lobby_service.h"
#include "sim_http.h"
#include "simulator.h"
#include "update_service.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: tarnwick-sim --scene <file.json> [--http-port N]\n"
                 "                    [--tls-cert <cert.pem> --tls-key <key.pem>]\n"
                 "With a certificate the maker's site (update list, update archives, DirectX\n"
                 "archive) is also served over HTTPS on a port of its own (SIM_HTTPS=...).\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string scene_path;
    std::string tls_cert;
    std::string tls_key;
    int http_port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--scene" && i + 1 < argc) {
            scene_path = argv[++i];
        } else if (arg == "--tls-cert" && i + 1 < argc) {
            tls_cert = argv[++i];
        } else if (arg == "--tls-key" && i + 1 < argc) {
            tls_key = argv[++i];
        } else if (arg == "--http-port" && i + 1 < argc) {
            char* end = nullptr;
            long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                usage();
                return 2;
            }
            http_port = static_cast<int>(port);
        } else {
            usage();
            return 2;
        }
    }
    if (scene_path.empty() || tls_cert.empty() != tls_key.empty()) {
        usage();
        return 2;
    }

    std::string error;
    auto scene = tarnwick::sim::load_scene(scene_path, error);
    if (!scene) {
        std::fprintf(stderr, "tarnwick-sim: %s\n", error.c_str());
        return 1;
    }

    // Block the stop signals before any thread starts, so that every thread inherits the mask
    // and only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    tarnwick::sim::Simulator simulator(std::move(*scene));
    // The rest of the community's site on the same host: lobby, updates, message of the day,
    // server registration and the DirectX archive.
    // A scene may add lobby residents and board messages of its own, taken as they are (a
    // hostile scene's names and texts reach the program unchanged).
    auto lobby_config = tarnwick::sim::LobbyServiceConfig::demo();
    if (auto section = simulator.scene().raw.find("lobby");
        section != simulator.scene().raw.end() && section->is_object()) {
        for (const auto& name : section->value("residents", nlohmann::ordered_json::array()))
            if (name.is_string()) lobby_config.resident_players.push_back(name.get<std::string>());
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        for (const auto& m : section->value("messages", nlohmann::ordered_json::array()))
            if (m.is_object())
                lobby_config.messages.push_back({now - m.value("age_s", 0),
                                                 m.value("player", std::string("Unknown")),
                                                 m.value("message", std::string())});
    }
    auto& lobby = simulator.add_part<tarnwick::sim::LobbyService>(std::move(lobby_config));
    lobby.attach(simulator.http().server());
    auto& updates = simulator.add_part<tarnwick::sim::UpdateService>();
    auto& directx = simulator.add_part<tarnwick::sim::DirectxService>();
    updates.attach(simulator.http().server());
    directx.attach(simulator.http().server());
    if (auto section = simulator.scene().raw.find("updates");
        section != simulator.scene().raw.end()) {
        auto components = tarnwick::sim::UpdateService::components_from_scene(*section, error);
        if (!components) {
            std::fprintf(stderr, "tarnwick-sim: %s\n", error.c_str());
            return 1;
        }
        updates.set_components(std::move(*components));
    }
    // The maker's site over HTTPS: what the program installs never comes over plain HTTP.
    std::unique_ptr<tarnwick::sim::SimHttp> https;
    if (!tls_cert.empty()) {
        https = std::make_unique<tarnwick::sim::SimHttp>(tls_cert, tls_key);
        if (!https->valid()) {
            std::fprintf(stderr,
                         "tarnwick-sim: no HTTPS with the certificate %s and the key %s: %s\n",
                         tls_cert.c_str(), tls_key.c_str(), https->error().c_str());
            return 1;
        }
        updates.attach(https->server());
        directx.attach(https->server());
    }
    if (!simulator.start(http_port)) {
        std::fprintf(stderr, "tarnwick-sim: %s\n", simulator.error().c_str());
        return 1;
    }
    if (https && !https->start()) {
        std::fprintf(stderr, "tarnwick-sim: cannot listen for HTTPS on 127.0.0.1\n");
        simulator.stop();
        return 1;
    }
    std::printf("SIM_HTTP=%s\n", simulator.http().base_url().c_str());
    if (https) std::printf("SIM_HTTPS=%s\n", https->base_url().c_str());
    for (const auto& url : simulator.master_list_urls())
        std::printf("SIM_MASTER_LIST=%s\n", url.c_str());
    std::printf("SIM_GEO=%s\n", simulator.geo().base_url().c_str());
    for (int id : simulator.scene_server_ids()) {
        auto address = simulator.farm().address(id);
        auto config = simulator.farm().config(id);
        if (address && config)
            std::printf("SIM_SERVER=%s:%d %s\n", address->host.c_str(), address->port,
                        config->hostname.c_str());
    }
    std::printf("SIM_READY=1\n");
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    std::printf("tarnwick-sim: stopping on signal %d\n", received);
    lobby.release();
    // Who logged in and out, for scripts that drive a real program against the simulator; the
    // CD key itself is never printed.
    for (const auto& request : lobby.requests()) {
        if (request.action != "login" && request.action != "logout") continue;
        std::printf("SIM_LOBBY=%s %s user=%s%s\n", request.method.c_str(), request.action.c_str(),
                    request.field("username").value_or("").c_str(),
                    request.action == "login"
                        ? (lobby.credentials_match(request) ? " credentials=accepted"
                                                            : " credentials=refused")
                        : "");
    }
    std::fflush(stdout);
    if (https) https->stop();
    simulator.stop();
    return 0;
}
