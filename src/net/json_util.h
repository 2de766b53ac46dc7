#pragma once
// JSON from the network: parsed only after a nesting check, because copying or printing a deeply
// nested document recurses and can exhaust the stack.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::net {

// Parses text as one JSON document. Returns none when it is not valid JSON or when arrays and
// objects nest deeper than max_depth (checked before anything is built); error, when given,
// receives a readable reason. Never throws.
std::optional<nlohmann::json> parse_json_limited(std::string_view text, int max_depth = 64,
                                                 std::string* error = nullptr);

// Deepest nesting of arrays and objects in text, counting only brackets outside strings
// (a scalar document is depth 0). Stops counting once limit is exceeded and returns limit + 1.
int json_nesting_depth(std::string_view text, int limit);

}  // namespace tarnwick::net
