#pragma once
// Letter case of the ASCII names systems use (address schemes, registry roots), the same in
// every locale and on every system.
#include <string>
#include <string_view>

namespace tarnwick::platform {

// text starts with lower_prefix (written in lower case), whatever the case of text's letters.
bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix);

// An http:// or https:// address with something after the scheme. Only these go to the
// desktop's opener: anything else could start a program or open a file.
bool is_web_url(std::string_view url);

// key_path without a leading "HKEY_LOCAL_MACHINE\" or "HKLM\" (any case).
std::string machine_relative_key(std::string_view key_path);

}  // namespace tarnwick::platform
