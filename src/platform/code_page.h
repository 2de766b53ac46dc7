#pragma once
// Text in the system's narrow code pages, for files that Windows programs and editors read and
// write in them (the settings file, batch scripts). Code pages go by their Windows numbers: 1251,
// 1252, 437, 65001 (UTF-8). Every conversion is exact: text that a code page cannot hold, or bytes
// that are not text in it, give none instead of a substitute character.
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

inline constexpr unsigned CODE_PAGE_UTF8 = 65001;

// The system's ANSI code page (GetACP), the one Windows programs use for plain text files. On
// POSIX systems text is UTF-8: CODE_PAGE_UTF8.
unsigned ansi_code_page();
// The OEM code page (GetOEMCP), in which the command interpreter reads batch files. On POSIX
// systems: CODE_PAGE_UTF8.
unsigned oem_code_page();

// Bytes in code_page as UTF-8; none when they are not valid text in it or the code page is not
// known here.
std::optional<std::string> code_page_to_utf8(std::string_view bytes, unsigned code_page);
// UTF-8 text in code_page; none when the text is not valid UTF-8, a character has no exact form
// in the code page (no look-alike is ever put in its place), or the code page is not known here.
std::optional<std::string> utf8_to_code_page(std::string_view utf8, unsigned code_page);
// utf8_to_code_page(utf8, oem_code_page()).
std::optional<std::string> utf8_to_oem(std::string_view utf8);

}  // namespace tarnwick::platform
