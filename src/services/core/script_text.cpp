#include "services/core/script_text.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

ScriptText refused(std::string_view path, std::string_view why) {
    return {false, {}, "refused path " + std::string(path) + ": " + std::string(why)};
}

ScriptText control_check(std::string_view path) {
    if (path.empty()) return refused(path, "empty");
    for (unsigned char c : path)
        if (is_control(c)) return refused(path, "it holds a control character");
    return {true, {}, {}};
}

}  // namespace

std::string path_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

ScriptText batch_quote(std::string_view path) {
    try {
        if (ScriptText check = control_check(path); !check.ok) return check;
        std::string out = "\"";
        for (char c : path) {
            if (c == '"') return refused(path, "it holds a double quote");
            if (c == '%') out += '%';
            out += c;
        }
        out += '"';
        return {true, std::move(out), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

ScriptText shell_quote(std::string_view path) {
    try {
        if (ScriptText check = control_check(path); !check.ok) return check;
        std::string out = "'";
        for (char c : path) {
            if (c == '\'')
                out += "'\\''";
            else
                out += c;
        }
        out += '\'';
        return {true, std::move(out), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

}  // namespace tarnwick
