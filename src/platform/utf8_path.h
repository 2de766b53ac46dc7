#pragma once
// Paths to and from UTF-8 text, the program's one encoding for text. std::filesystem::path's own
// std::string conversions use the ANSI code page on Windows, which loses a folder such as "Лев"
// or "Jürgen" on a system set to another code page.
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::platform {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// May throw where a Windows path holds UTF-16 that has no UTF-8 form (a lone surrogate).
inline std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A path for a message or log line: as UTF-8, or "?" where it has no UTF-8 form.
inline std::string path_for_message(const std::filesystem::path& path) {
    try {
        return path_to_utf8(path);
    } catch (const std::exception&) {
        return "?";
    }
}

}  // namespace tarnwick::platform
