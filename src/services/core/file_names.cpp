/*
 * Recognises Windows device names by cutting a name down to its stem, upper-casing that and
 * comparing it with the fixed and the numbered names.
 */
#include "services/core/file_names.h"

#include <algorithm>
#include <array>
#include <string>

namespace tarnwick {

bool is_reserved_device_name(std::string_view name) {
    // Windows looks only at the part before the first dot, without trailing blanks.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper(stem);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    });
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
    // Exactly four characters are required, so "com1.log" is reserved while "COM" and "COM10" are
    // ordinary names.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace tarnwick
