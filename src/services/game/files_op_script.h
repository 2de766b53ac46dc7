#pragma once
// The elevated copy and delete of the mouse-input fix: the batch file Windows runs with
// administrator rights, and its POSIX shell twin, which the POSIX platform layer runs in its
// place (start_elevated on "files_op.bat" runs "files_op.sh" beside it).
//
// Only the program's own paths go into these scripts. A path that could change what a line does
// (a double quote or a control character) is refused; every '%' is doubled because cmd expands
// variables even inside quotes.
#include <filesystem>
#include <string>
#include <string_view>

#include "services/core/script_text.h"

namespace tarnwick {

inline constexpr std::string_view FILES_OP_SCRIPT_NAME = "files_op.bat";
inline constexpr std::string_view FILES_OP_SHELL_NAME = "files_op.sh";

// The batch texts: CR LF line ends, no line break after the last line, in the code page the
// command interpreter reads them in (see batch_text_in_code_page; 0: the system's OEM code page).
// A path that code page cannot hold is refused.
//   @echo off / move /Y "{source}" "{dest}" / del "%~f0"
ScriptText files_op_copy_batch(const std::filesystem::path& source,
                               const std::filesystem::path& dest, unsigned code_page = 0);
//   @echo off / del /F /Q "{target}" / del "%~f0"
ScriptText files_op_delete_batch(const std::filesystem::path& target, unsigned code_page = 0);

// The shell twins: the same steps, and at the end the script removes itself and its batch twin.
ScriptText files_op_copy_shell(const std::filesystem::path& source,
                               const std::filesystem::path& dest);
ScriptText files_op_delete_shell(const std::filesystem::path& target);

}  // namespace tarnwick
