#pragma once
// Join links ("tarnwick://join/203.0.113.5:27888") and the server addresses of "--connect": a
// web page, a chat or the command line names a server to join. Both are read strictly, since
// they come from outside: a dotted IPv4 address and a port, nothing else. A link never carries a
// password; a locked server asks for it as any join does.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct JoinAddress {
    std::string ip;  // dotted IPv4, as written
    int port = 0;    // 1-65535
    std::string text() const { return ip + ":" + std::to_string(port); }
    bool operator==(const JoinAddress&) const = default;
};

// Either an address or, for the player, why the text is not one.
struct JoinTarget {
    std::optional<JoinAddress> address;
    std::string error;
};

inline constexpr std::string_view JOIN_LINK_PREFIX = "tarnwick://join/";
// Longer text is refused unread: an address and a link are far shorter.
inline constexpr std::size_t JOIN_LINK_MAX_LENGTH = 256;

// "IPV4:PORT": four decimal parts 0-255 without leading zeros, a colon, a port 1-65535.
JoinTarget parse_join_address(std::string_view text);
// "tarnwick://join/IPV4:PORT", the scheme and "join" in any letter case, at most one "/" after
// the port (browsers add one); no query, fragment, user or escapes.
JoinTarget parse_join_link(std::string_view link);
// Whether a command-line argument is meant as a link (its scheme, in any case): such an argument
// is read as a link, and an error is about the link.
bool looks_like_join_link(std::string_view text);

// The link that joins ip:port; empty when that is not an address a link can carry.
std::string make_join_link(const std::string& ip, int port);

}  // namespace tarnwick
