#include "services/core/async.h"

#include <thread>

namespace tarnwick {

Sleeper real_sleeper() {
    return [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

}  // namespace tarnwick
