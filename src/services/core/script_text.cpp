/*
 * Prepares paths and text for batch files and POSIX shell lines, or says why it refuses them.
 * Quoting deals with syntax and the code-page functions with characters; neither does the other's
 * work, so a path in a batch file needs both. The functions returning ScriptText turn a
 * std::exception into an error text, so callers test ok.
 */
#include "services/core/script_text.h"

#include "platform/code_page.h"
#include "platform/utf8_path.h"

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
    // Read as unsigned, so bytes of multi-byte UTF-8 characters are 0x80 or more and pass.
    for (unsigned char c : path)
        if (is_control(c)) return refused(path, "it holds a control character");
    return {true, {}, {}};
}

unsigned effective_code_page(unsigned code_page) {
    return code_page != 0 ? code_page : platform::oem_code_page();
}

}  // namespace

ScriptText batch_code_page_check(const fs::path& path, unsigned code_page) {
    try {
        const std::string text = platform::path_to_utf8(path);
        const unsigned page = effective_code_page(code_page);
        // The converted text is thrown away; only whether the conversion succeeds matters.
        if (platform::utf8_to_code_page(text, page)) return {true, {}, {}};
        return {false,
                {},
                "the path " + text +
                    " holds characters that the command interpreter's code page (" +
                    std::to_string(page) + ") cannot hold"};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

ScriptText batch_text_in_code_page(std::string_view utf8, unsigned code_page) {
    try {
        const unsigned page = effective_code_page(code_page);
        if (auto converted = platform::utf8_to_code_page(utf8, page))
            return {true, std::move(*converted), {}};
        return {false,
                {},
                "the script holds text that the command interpreter's code page (" +
                    std::to_string(page) + ") cannot hold"};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

// Inside a batch file a doubled percent sign stands for a single one: 50%x becomes "50%%x". A
// double quote would end the quoting early, so it is refused.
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
        return {true, shell_single_quoted(path), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

std::string shell_single_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // The quote is closed, an escaped one is added and a new quote opened: it's becomes
        // 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

}  // namespace tarnwick
