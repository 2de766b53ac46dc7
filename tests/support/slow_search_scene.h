// Window tests only (needs the simulator). A search that is still running when its first answers
// come: 25 silent servers sort before the 3 that answer ("Server 25" to "Server 27"), so the first
// lanes wait out their time-outs and the answers arrive while the last silent ones are still being
// waited for.
#pragma once

#include <string>

#include "simulator.h"

namespace tarnwick::test {

inline sim::Scene slow_search_scene() {
    sim::Scene scene;
    for (int i = 0; i < 28; ++i) {
        sim::SceneServer s;
        const bool answers = i >= 25;
        s.config.host = answers ? "127.0.0.9" : "127.0.0.2";
        s.config.hostname = "Server " + std::to_string(i);
        s.config.silent = !answers;
        scene.servers.push_back(s);
    }
    return scene;
}

}  // namespace tarnwick::test
