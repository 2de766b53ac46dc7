#include "services/updates/update_scripts.h"

#include <algorithm>

#include "platform/utf8_path.h"
#include "services/core/file_names.h"
#include "services/core/script_text.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CRLF = "\r\n";

// ASCII only, whatever the locale says.
bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// A line break inside a path would start a new command line, and a double quote would end the
// quoted argument. The cast matters because char may be signed: a UTF-8 byte such as 0xC3 would
// then be negative and count as a control character.
bool has_forbidden_char(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '"' || u < 0x20 || u == 0x7F;
    });
}

// The path as UTF-8 text for a script line (a batch file's text is turned into its code page as
// a whole at the end); none for a quote or a control character.
std::optional<std::string> script_path_text(const fs::path& path) {
    try {
        std::string text = platform::path_to_utf8(path);
        // Empty text is refused as well, so a destination without a parent folder makes the
        // builders fail.
        if (text.empty() || has_forbidden_char(text)) return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Text after "echo": these characters would end the echo (or the bracketed block it sits in)
// and start another command.
std::string batch_echo_text(std::string_view text) {
    // Inside a batch file a caret does not protect a percent sign, only doubling does. "a%(1)"
    // becomes "a%%^(1^)".
    std::string out;
    for (char c : text) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (c == '^' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')')
            out += '^';
        out += c;
    }
    return out;
}

// The name is only for the message, so a conversion failure here is swallowed and "a file" takes
// its place.
std::string refused(const fs::path& path) {
    std::string shown;
    try {
        shown = platform::path_to_utf8(path.filename());
    } catch (const std::exception&) {
    }
    return "the path of " + (shown.empty() ? std::string("a file") : shown) +
           " cannot be written into the update script";
}

}  // namespace

bool is_safe_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (!std::all_of(name.begin(), name.end(), is_name_char)) return false;
    // Windows drops trailing dots, so "a.dll." would land on "a.dll".
    if (name.back() == '.') return false;
    return !is_reserved_device_name(name);
}

bool is_safe_folder_name(std::string_view name) {
    if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
    // Inner blanks are fine: every path in a script is quoted.
    std::string plain(name);
    std::replace(plain.begin(), plain.end(), ' ', '_');
    // The device check runs again on the original text because the replacement can hide such a
    // name: "NUL .txt" was tested as "NUL_.txt".
    return is_safe_file_name(plain) && !is_reserved_device_name(name);
}

std::optional<std::vector<std::string>> split_safe_relative_path(std::string_view relative_path) {
    std::vector<std::string> parts;
    if (!relative_path.empty() && (relative_path.front() == '/' || relative_path.front() == '\\'))
        return std::nullopt;
    std::size_t start = 0;
    // "Maps\Custom" gives Maps (0 to 4), then Custom (5 to 11), and start becomes 12, past the
    // size of 11. Empty input runs one round and yields an empty list, which is a valid result and
    // not a refusal. Doubled or trailing separators only produce empty parts, which are skipped.
    while (start <= relative_path.size()) {
        std::size_t end = relative_path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = relative_path.size();
        const std::string_view part = relative_path.substr(start, end - start);
        if (!part.empty()) {
            if (!is_safe_folder_name(part)) return std::nullopt;
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::optional<std::string> batch_quoted_path(const fs::path& path) {
    const auto text = script_path_text(path);
    if (!text) return std::nullopt;
    std::string out = "\"";
    for (char c : *text) {
        // Other characters such as & stay as they are, since the surrounding quotes already make
        // them literal.
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

// An operation's paths as path_text writes them for a script, and its file name as text.
struct OperationText {
    std::string source, dest, folder, name;
};

// None, with refusal naming the path, when one of them cannot be written.
std::optional<OperationText> operation_text(
    const UpdateOperation& operation, std::optional<std::string> (*path_text)(const fs::path&),
    std::string& refusal) {
    const auto source = path_text(operation.source);
    const auto dest = path_text(operation.dest);
    const auto folder = path_text(operation.dest.parent_path());
    const auto name = script_path_text(operation.dest.filename());
    if (!source) {
        refusal = refused(operation.source);
        return std::nullopt;
    }
    if (!dest || !folder || !name) {
        refusal = refused(operation.dest);
        return std::nullopt;
    }
    return OperationText{*source, *dest, *folder, *name};
}

std::optional<std::string> batch_quoted_argument(std::string_view argument) {
    if (has_forbidden_char(argument)) return std::nullopt;
    std::string out = "\"";
    for (char c : argument) {
        if (c == '%') out += '%';
        out += c;
    }
    // Backslashes before the closing quote would escape it.
    for (auto it = argument.rbegin(); it != argument.rend() && *it == '\\'; ++it) out += '\\';
    out += '"';
    return out;
}

ScriptText build_updater_batch(unsigned long pid, const std::vector<UpdateOperation>& operations,
                               const fs::path& executable, const fs::path& cleanup_folder,
                               unsigned code_page, const UpdaterRestart& restart,
                               const std::string& new_program_version) {
    ScriptText result;
    try {
        // A path the interpreter's code page cannot hold is refused by name, never mangled.
        std::vector<fs::path> paths = {executable};
        if (!cleanup_folder.empty()) paths.push_back(cleanup_folder);
        if (!restart.outcome_file.empty()) paths.push_back(restart.outcome_file);
        for (const auto& operation : operations) {
            paths.push_back(operation.source);
            paths.push_back(operation.dest);
        }
        for (const auto& path : paths)
            if (ScriptText check = batch_code_page_check(path, code_page); !check.ok)
                return {false, {}, check.error};
        const std::string id = std::to_string(pid);
        std::string text;
        auto line = [&text](std::string_view content) {
            text += content;
            text += CRLF;
        };
        line("");
        line("@echo off");
        line("echo Waiting for Tarnwick (PID: " + id + ") to close...");
        line("taskkill /F /PID " + id);
        line("timeout /t 2 /nobreak > NUL");
        line("set UPDATE_FAILED=0");
        line("echo Applying updates...");
        std::string outcome;
        if (!restart.outcome_file.empty()) {
            const auto quoted = batch_quoted_path(restart.outcome_file);
            if (!quoted) return {false, {}, refused(restart.outcome_file)};
            outcome = ">>" + *quoted + " echo ";
        }
        std::size_t number = 0;
        for (const auto& operation : operations) {
            ++number;
            std::string refusal;
            const auto paths = operation_text(operation, batch_quoted_path, refusal);
            if (!paths) return {false, {}, refusal};
            const std::string shown = batch_echo_text(paths->name);
            line("echo Moving " + shown + "...");
            line("if not exist " + paths->folder + " mkdir " + paths->folder);
            line("move /Y " + paths->source + " " + paths->dest + " || (echo Could not move " +
                 shown + ".& set UPDATE_FAILED=1" +
                 (outcome.empty() ? "" : "& " + outcome + "failed " + std::to_string(number)) +
                 ")");
        }
        if (!outcome.empty()) line(outcome + "done");
        line("");
        if (!new_program_version.empty()) {
            const bool plain =
                new_program_version.size() <= 32 &&
                new_program_version.find_first_not_of("0123456789.") == std::string::npos;
            const auto uninstaller = batch_quoted_path(executable.parent_path() / "Uninstall.exe");
            if (!plain) return {false, {}, "the new program's version is not plain digits"};
            if (!uninstaller) return {false, {}, refused(executable)};
            line("if %UPDATE_FAILED%==0 if exist " + *uninstaller + " reg add \"" +
                 std::string(UNINSTALL_REGISTRY_KEY) + "\" /v DisplayVersion /t REG_SZ /d " +
                 new_program_version + " /f /reg:64 > NUL");
        }
        line(
            "if %UPDATE_FAILED%==0 (echo Update complete. Relaunching launcher...) else (echo "
            "Some files could not be updated. Relaunching launcher...)");
        const auto program = batch_quoted_path(executable);
        if (!program) return {false, {}, refused(executable)};
        std::string start = "start \"\" " + *program;
        for (const std::string& argument : restart.arguments) {
            const auto quoted = batch_quoted_argument(argument);
            if (!quoted)
                return {false,
                        {},
                        "an argument of the program cannot be written into the update script"};
            start += " " + *quoted;
        }
        line(start);
        line("echo Cleaning up...");
        if (!cleanup_folder.empty()) {
            const auto cleanup = batch_quoted_path(cleanup_folder);
            if (!cleanup) return {false, {}, refused(cleanup_folder)};
            line("rmdir /S /Q " + *cleanup);
        }
        line("if %UPDATE_FAILED%==1 pause");
        // Deletes the script as its last act and ends with the outcome of the moves.
        line("(goto) 2>nul & del \"%~f0\" & exit /b %UPDATE_FAILED%");
        result = batch_text_in_code_page(text, code_page);
    } catch (const std::exception& e) {
        result = {false, {}, std::string("the update script could not be made: ") + e.what()};
    }
    return result;
}

ScriptText build_updater_shell(unsigned long pid, const std::vector<UpdateOperation>& operations,
                               const fs::path& executable, const fs::path& batch_path,
                               const fs::path& cleanup_folder, const UpdaterRestart& restart) {
    ScriptText result;
    try {
        const std::string id = std::to_string(pid);
        std::string text;
        auto line = [&text](std::string_view content) {
            text += content;
            text += '\n';
        };
        line("#!/bin/sh");
        line("echo 'Waiting for Tarnwick (PID: " + id + ") to close...'");
        line("kill -9 " + id + " 2>/dev/null");
        line("sleep 2");
        line("failed=0");
        line("echo 'Applying updates...'");
        std::string outcome;
        if (!restart.outcome_file.empty()) {
            const auto file = script_path_text(restart.outcome_file);
            if (!file) return {false, {}, refused(restart.outcome_file)};
            // Root may run this: only into the regular file the program left, never a link.
            const std::string quoted = shell_single_quoted(*file);
            line("note() { [ -L " + quoted + " ] || [ ! -f " + quoted + " ] || echo \"$1\" >> " +
                 quoted + "; }");
            outcome = "note";
        }
        std::size_t number = 0;
        for (const auto& operation : operations) {
            ++number;
            std::string refusal;
            const auto paths = operation_text(operation, script_path_text, refusal);
            if (!paths) return {false, {}, refusal};
            line("echo " + shell_single_quoted("Moving " + paths->name + "..."));
            line("mkdir -p -- " + shell_single_quoted(paths->folder) + " 2>/dev/null");
            // mv keeps the extracted file's time, as the batch file's move does.
            line("mv -f -- " + shell_single_quoted(paths->source) + " " +
                 shell_single_quoted(paths->dest) + " || { echo " +
                 shell_single_quoted("Could not move " + paths->name + ".") + "; failed=1;" +
                 (outcome.empty() ? "" : " note 'failed " + std::to_string(number) + "';") + " }");
        }
        if (!outcome.empty()) line("note done");
        line("echo");
        line(
            "if [ \"$failed\" = 0 ]; then echo 'Update complete. Relaunching launcher...'; "
            "else echo 'Some files could not be updated. Relaunching launcher...'; fi");
        const auto program = script_path_text(executable);
        if (!program) return {false, {}, refused(executable)};
        std::string start = "nohup " + shell_single_quoted(*program);
        for (const std::string& argument : restart.arguments) {
            if (has_forbidden_char(argument))
                return {false,
                        {},
                        "an argument of the program cannot be written into the update script"};
            start += " " + shell_single_quoted(argument);
        }
        line(start + " </dev/null >/dev/null 2>&1 &");
        line("echo 'Cleaning up...'");
        if (!cleanup_folder.empty()) {
            const auto cleanup = script_path_text(cleanup_folder);
            if (!cleanup) return {false, {}, refused(cleanup_folder)};
            line("rm -rf -- " + shell_single_quoted(*cleanup));
        }
        const auto batch = script_path_text(batch_path);
        if (!batch) return {false, {}, refused(batch_path)};
        line("rm -f -- " + shell_single_quoted(*batch) + " \"$0\"");
        line("exit \"$failed\"");
        result.ok = true;
        result.text = std::move(text);
    } catch (const std::exception& e) {
        result = {false, {}, std::string("the update script could not be made: ") + e.what()};
    }
    return result;
}

}  // namespace tarnwick
