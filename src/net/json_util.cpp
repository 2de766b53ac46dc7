/*
 * Guards the JSON parser against input that would build a very deep tree. A plain byte scan
 * measures the nesting first, and the real parse runs only when the result is within the caller's
 * limit. Failures of either step leave through one helper that fills the optional error text and
 * gives none, while success clears that text.
 */
#include "net/json_util.h"

namespace tarnwick::net {

int json_nesting_depth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    // Single bytes can be compared because in UTF-8 no part of a multi-byte character equals a
    // quote, backslash or bracket.
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                // With limit 1, the second bracket of [[1]] makes deepest 2, so the scan stops and
                // returns 2.
                if (deepest > limit) return limit + 1;
                break;
            case ']':
            case '}':
                // Unbalanced closers make the document invalid; the parser reports that.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> parse_json_limited(std::string_view text, int max_depth,
                                                 std::string* error) {
    auto fail = [&](std::string why) -> std::optional<nlohmann::json> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    try {
        // A negative limit acts as 0, which still admits scalars such as 42.
        if (max_depth < 0) max_depth = 0;
        // The parser takes a NUL byte as the end of input and would ignore what follows; JSON
        // never contains one.
        if (text.find('\0') != std::string_view::npos) return fail("invalid JSON: NUL byte");
        if (json_nesting_depth(text, max_depth) > max_depth)
            return fail("JSON nested deeper than " + std::to_string(max_depth) + " levels");
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end());
        if (error) error->clear();
        return value;
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("invalid JSON: ") + e.what());
    } catch (const std::exception& e) {
        return fail(std::string("cannot read JSON: ") + e.what());
    } catch (...) {
        return fail("cannot read JSON");
    }
}

}  // namespace tarnwick::net
