// Lobby answers of any shape are read without a crash, and decoding a message's character
// references turns valid UTF-8 into valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/lobby/lobby_protocol.h"
#include "services/lobby/lobby_text.h"

namespace {

// Wraps the fuzz input as the body of a 200 response, passes it to the lobby answer readers and
// aborts if decoding character references breaks valid UTF-8. That property is checked twice, on
// the messages a reader extracted and on the raw input, so the decoder is exercised even when the
// input holds no message list. valid_utf8 judges the text both before and after decoding.
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra >= text.size()) return false;
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, surrogates and values past 0x10FFFF; the bytes C0 80 give 0,
        // below the two-byte minimum of 0x80.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tarnwick::net::HttpResponse response;
    response.status = 200;
    response.body = std::string(text);
    (void)tarnwick::read_login_answer(response);
    (void)tarnwick::read_post_answer(response);
    (void)tarnwick::read_lobby_players_answer(response);
    const auto messages = tarnwick::read_lobby_messages_answer(response);
    for (const auto& message : messages.messages) {
        (void)tarnwick::format_lobby_timestamp(message.timestamp);
        const std::string decoded = tarnwick::decode_html_references(message.message);
        if (valid_utf8(message.message) && !valid_utf8(decoded)) std::abort();
    }
    const std::string decoded = tarnwick::decode_html_references(text);
    if (valid_utf8(text) && !valid_utf8(decoded)) std::abort();
    return 0;
}
