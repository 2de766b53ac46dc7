#pragma once
// Outcome of an operation whose message the user reads: shown unchanged by the caller.
#include <string>

namespace tarnwick {

struct OpResult {
    bool success = false;
    std::string message;
};

}  // namespace tarnwick
