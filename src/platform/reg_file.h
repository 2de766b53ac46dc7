#pragma once
// Reading string values out of Wine's registry files (system.reg, user.reg): sections
// "[Key\\Path] time" followed by lines "\"Name\"=\"text\"" with C-like escapes.
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The REG_SZ (or, unexpanded, REG_EXPAND_SZ) value value_name of key key_path, both compared
// without regard to letter case. key_path is relative to the file's root, with single
// backslashes ("Software\\Vendor\\Product"); an empty value_name means the key's default value.
// Escapes are decoded and the text returned as UTF-8. None when the key or value is missing or
// the value is of another type.
std::optional<std::string> find_reg_file_string(std::string_view file_text,
                                                std::string_view key_path,
                                                std::string_view value_name);

}  // namespace tarnwick::platform
