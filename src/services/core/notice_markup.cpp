/*
 * Escapes markup characters in one pass into a new string, so an ampersand it adds itself is not
 * escaped again.
 */
#include "services/core/notice_markup.h"

namespace tarnwick {

std::string notice_body_markup(std::string_view text) {
    std::string out;
    // Only a starting size: an escaped character takes more room, and out then grows.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace tarnwick
