#pragma once
// What update manifests may put on disk, and the text of the elevated update script.
//
// A manifest comes from the network and names files that an elevated script moves into place,
// so its names are accepted only in a plain form, and the only text of the program's own that
// reaches a script (paths, the process id) is quoted for the script's language or refused.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/core/script_text.h"

namespace tarnwick {

// Script file names in the system's temporary folder. On POSIX the shell-script twin beside the
// batch file is what runs.
inline constexpr std::string_view UPDATER_SCRIPT_NAME = "fear_updater.bat";
inline constexpr std::string_view UPDATER_SHELL_SCRIPT_NAME = "fear_updater.sh";

// A plain file name of the characters A-Z a-z 0-9 . _ - that is not "." or "..", does not end in
// a dot and is no reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without an
// extension, in any letter case).
bool is_safe_file_name(std::string_view name);

// A folder name: a safe file name that may also hold blanks, though not at its start or end
// ("Custom Maps").
bool is_safe_folder_name(std::string_view name);

// A manifest's relative folder ("Maps\\Custom", "a/b", or empty for the folder itself) split into
// folder names, each a safe folder name. None when it is absolute or any part is not safe.
std::optional<std::vector<std::string>> split_safe_relative_path(std::string_view relative_path);

// One new file to put in place: source in the temporary folder, dest the installed file;
// component names it in reports.
struct UpdateOperation {
    std::filesystem::path source;
    std::filesystem::path dest;
    std::string component = {};
};

// How the script starts the program again and tells it how the moves went.
struct UpdaterRestart {
    // The program's own arguments, passed on unchanged to the new start.
    std::vector<std::string> arguments;
    // When given, each failed move appends "failed {n}" (n counting the operations from 1) and
    // the end of the moves appends "done", before the program starts again.
    std::filesystem::path outcome_file;
};

// An argument for a batch file's start line, as UTF-8: in double quotes, with the backslashes
// before the closing quote doubled (the CommandLineToArgvW rules) and every % doubled. None when
// it holds a double quote or a control character.
std::optional<std::string> batch_quoted_argument(std::string_view argument);

// A path for a batch file line, as UTF-8: in double quotes, every % doubled (batch files expand %
// even inside quotes). None when the path holds a double quote or a control character.
std::optional<std::string> batch_quoted_path(const std::filesystem::path& path);

// The fear_updater.bat text: CR LF line ends, an empty first line, an empty line after the moves
// and a final line break. Each move creates its destination folder first and is checked: a
// failed one is named in the console, the others still happen, the program is started again,
// the window waits for a key, and the script ends with status 1 instead of 0. cleanup_folder,
// when given, is removed at the end (the temporary folder the new files came from). The text is
// in the code page the command interpreter reads it in (0: the system's OEM code page); a path
// that code page cannot hold is refused with a message naming it.
//
// new_program_version, when given (the version of the new program being moved in, digits and
// dots only), is written as the version Add/Remove Programs shows once every move succeeded,
// if the program's folder holds the setup program's uninstaller (a copy the setup installed).
ScriptText build_updater_batch(unsigned long pid, const std::vector<UpdateOperation>& operations,
                               const std::filesystem::path& executable,
                               const std::filesystem::path& cleanup_folder = {},
                               unsigned code_page = 0, const UpdaterRestart& restart = {},
                               const std::string& new_program_version = {});

// The setup program's entry in Add/Remove Programs.
inline constexpr std::string_view UNINSTALL_REGISTRY_KEY =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnwick";

// The POSIX twin that does the same: ends pid by force, waits 2 seconds, moves the files (each
// checked, ending with status 1 when one failed), starts executable detached, removes
// cleanup_folder when given, and deletes itself and batch_path.
ScriptText build_updater_shell(unsigned long pid, const std::vector<UpdateOperation>& operations,
                               const std::filesystem::path& executable,
                               const std::filesystem::path& batch_path,
                               const std::filesystem::path& cleanup_folder = {},
                               const UpdaterRestart& restart = {});

}  // namespace tarnwick
