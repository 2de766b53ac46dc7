// tarnwick-sim: runs a scene of the simulated community on 127.0.0.1 until SIGINT or SIGTERM.
// It prints machine-readable lines (NAME=value) for scripts and writes no files.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "directx_service.h"
#include "lobby_service.h"
#include "simulator.h"
#include "update_service.h"

namespace {

void usage() {
    std::fprintf(stderr, "usage: tarnwick-sim --scene <file.json> [--http-port N]\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string scene_path;
    int http_port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--scene" && i + 1 < argc) {
            scene_path = argv[++i];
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
    if (scene_path.empty()) {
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
    auto& lobby = simulator.add_part<tarnwick::sim::LobbyService>(
        tarnwick::sim::LobbyServiceConfig::demo());
    lobby.attach(simulator.http().server());
    simulator.add_part<tarnwick::sim::UpdateService>().attach(simulator.http().server());
    simulator.add_part<tarnwick::sim::DirectxService>().attach(simulator.http().server());
    if (!simulator.start(http_port)) {
        std::fprintf(stderr, "tarnwick-sim: %s\n", simulator.error().c_str());
        return 1;
    }
    std::printf("SIM_HTTP=%s\n", simulator.http().base_url().c_str());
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
    simulator.stop();
    return 0;
}
