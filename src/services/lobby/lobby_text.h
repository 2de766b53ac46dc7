#pragma once
// Texts of the lobby's message board as shown to the player: the post time in local time and the
// message with its HTML character references turned back into characters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr const char* LOBBY_TIMESTAMP_FORMAT = "%Y/%m/%d %H:%M";
// Shown for a post time that is not a number or that local time cannot express.
inline constexpr std::string_view UNKNOWN_LOBBY_TIMESTAMP = "----/--/-- --:--";

// unix_seconds as local time, "2024/03/05 21:07"; UNKNOWN_LOBBY_TIMESTAMP for none or a time out
// of range. Reads the TZ setting of the process.
std::string format_lobby_timestamp(std::optional<std::int64_t> unix_seconds);

// Replaces named ("&amp;", "&eacute;", the old names also without ";") and numeric ("&#39;",
// "&#x27;") character references by their characters, as an HTML parser does in text: numeric
// references to 0, to surrogates or beyond U+10FFFF become U+FFFD; 0x80 to 0x9F are read as
// Windows-1252; unknown names and "&" without a reference are left as they are.
std::string decode_html_references(std::string_view text);

}  // namespace tarnwick
