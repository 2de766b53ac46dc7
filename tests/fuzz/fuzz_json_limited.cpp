// Any input either fails cleanly or yields a document no deeper than the limit that can be
// copied and printed without running out of stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/json_util.h"

namespace {

int depth_of(const nlohmann::json& root) {
    int deepest = 0;
    std::vector<std::pair<const nlohmann::json*, int>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (!node->is_structured()) continue;
        if (depth + 1 > deepest) deepest = depth + 1;
        for (const auto& child : *node) stack.emplace_back(&child, depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr int kLimit = 16;
    std::string error;
    const auto value = tarnwick::net::parse_json_limited(text, kLimit, &error);
    if (!value) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (depth_of(*value) > kLimit) std::abort();
    const nlohmann::json copy = *value;
    (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
