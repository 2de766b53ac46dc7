// Code pages through the system's own conversion tables.
#include <climits>
#include <string>

#include "platform/code_page.h"
#include "platform/windows/win_util.h"

namespace tarnwick::platform {

namespace {

// Strict decoding in two passes: the first call measures, the second fills. Bytes that the code
// page does not define give none, not a substitute character.
std::optional<std::wstring> to_wide(std::string_view bytes, unsigned code_page) {
    // Returns early because the conversion call fails on a length of 0, which would read as
    // undecodable input.
    if (bytes.empty()) return std::wstring();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(bytes.size());
    int wide_length =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (wide_length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(),
                            wide_length) != wide_length)
        return std::nullopt;
    return wide;
}

// The way back, just as strict: none when a character has no exact counterpart in the code page.
std::optional<std::string> from_wide(const std::wstring& wide, unsigned code_page) {
    if (wide.empty()) return std::string();
    if (wide.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(wide.size());
    // UTF-8 takes neither the best-fit switch nor the used-default flag.
    const bool utf8 = code_page == CODE_PAGE_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* used_default_out = utf8 ? nullptr : &used_default;
    int narrow_length = WideCharToMultiByte(code_page, flags, wide.data(), length, nullptr, 0,
                                            nullptr, used_default_out);
    // A character missing from the table, such as U+20AC in code page 437, would come out as the
    // default character; used_default reports that and the result is none.
    if (narrow_length <= 0 || used_default) return std::nullopt;
    std::string out(static_cast<std::size_t>(narrow_length), '\0');
    if (WideCharToMultiByte(code_page, flags, wide.data(), length, out.data(), narrow_length,
                            nullptr, used_default_out) != narrow_length ||
        used_default)
        return std::nullopt;
    return out;
}

}  // namespace

unsigned ansi_code_page() {
    return GetACP();
}

unsigned oem_code_page() {
    return GetOEMCP();
}

// Goes through UTF-16, because Windows converts only between it and a code page. Undecodable bytes
// give none.
std::optional<std::string> code_page_to_utf8(std::string_view bytes, unsigned code_page) {
    auto wide = to_wide(bytes, code_page);
    if (!wide) return std::nullopt;
    return from_wide(*wide, CODE_PAGE_UTF8);
}

// The wide text is kept for the second half of the work: the finished bytes are decoded again and
// must give the same text.
std::optional<std::string> utf8_to_code_page(std::string_view utf8, unsigned code_page) {
    auto wide = to_wide(utf8, CODE_PAGE_UTF8);
    if (!wide) return std::nullopt;
    auto narrow = from_wide(*wide, code_page);
    // Some tables map a character to bytes that read back as another one; that is no exact form.
    if (!narrow || to_wide(*narrow, code_page) != wide) return std::nullopt;
    return narrow;
}

std::optional<std::string> utf8_to_oem(std::string_view utf8) {
    return utf8_to_code_page(utf8, oem_code_page());
}

}  // namespace tarnwick::platform
