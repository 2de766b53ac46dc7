#include "services/core/join_link.h"

#include <charconv>

#include "services/core/display_text.h"

namespace tarnwick {

namespace {

constexpr std::string_view EXAMPLE = "203.0.113.5:27888";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal number of at most max_digits digits, no sign, no leading zero.
std::optional<int> plain_number(std::string_view text, std::size_t max_digits) {
    if (!all_digits(text) || text.size() > max_digits) return std::nullopt;
    if (text.size() > 1 && text[0] == '0') return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool is_dotted_ipv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const auto part = plain_number(text.substr(0, dot), 3);
        if (!part || *part > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

JoinTarget refuse(std::string error) {
    return JoinTarget{std::nullopt, std::move(error)};
}

std::string quoted(std::string_view text) {
    return "\"" + display_line(text, 64) + "\"";
}

}  // namespace

JoinTarget parse_join_address(std::string_view text) {
    if (text.empty()) return refuse("No server address was given.");
    if (text.size() > JOIN_LINK_MAX_LENGTH) return refuse("The server address is too long.");
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return refuse("The server address " + quoted(text) + " has no port; write it as " +
                      std::string(EXAMPLE) + ".");
    const std::string_view ip = text.substr(0, colon);
    if (!is_dotted_ipv4(ip))
        return refuse("The server address " + quoted(text) +
                      " is not an IPv4 address: four numbers from 0 to 255 and a port, such as " +
                      std::string(EXAMPLE) + ".");
    const auto port = plain_number(text.substr(colon + 1), 5);
    if (!port || *port < 1 || *port > 65535)
        return refuse("The port of the server address " + quoted(text) +
                      " is not a number from 1 to 65535.");
    return JoinTarget{JoinAddress{std::string(ip), *port}, {}};
}

bool looks_like_join_link(std::string_view text) {
    constexpr std::string_view scheme = "tarnwick:";
    return text.size() >= scheme.size() &&
           equals_ignoring_case(text.substr(0, scheme.size()), scheme);
}

JoinTarget parse_join_link(std::string_view link) {
    if (link.size() > JOIN_LINK_MAX_LENGTH) return refuse("The join link is too long.");
    const std::string not_a_link = "The link " + quoted(link) +
                                   " is not a join link; it should read tarnwick://join/" +
                                   std::string(EXAMPLE) + ".";
    if (link.size() < JOIN_LINK_PREFIX.size() ||
        !equals_ignoring_case(link.substr(0, JOIN_LINK_PREFIX.size()), JOIN_LINK_PREFIX))
        return refuse(not_a_link);
    std::string_view address = link.substr(JOIN_LINK_PREFIX.size());
    if (address.ends_with('/')) address.remove_suffix(1);
    JoinTarget target = parse_join_address(address);
    if (!target.address)
        return refuse(address.find_first_of("/?#%@") != std::string_view::npos ? not_a_link
                                                                               : target.error);
    return target;
}

std::string make_join_link(const std::string& ip, int port) {
    const std::string address = ip + ":" + std::to_string(port);
    if (!parse_join_address(address).address) return {};
    return std::string(JOIN_LINK_PREFIX) + address;
}

}  // namespace tarnwick
