#include "platform/ascii_text.h"

#include <cctype>

namespace tarnwick::platform {

bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower_prefix[i]) return false;
    return true;
}

bool is_web_url(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"})
        if (url.size() > scheme.size() && starts_with_ignoring_case(url, scheme)) return true;
    return false;
}

std::string machine_relative_key(std::string_view key_path) {
    for (std::string_view root : {"hkey_local_machine\\", "hklm\\"})
        if (starts_with_ignoring_case(key_path, root)) key_path.remove_prefix(root.size());
    return std::string(key_path);
}

}  // namespace tarnwick::platform
