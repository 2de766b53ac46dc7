/*
 * Builds, as plain text, the short scripts that move or delete one file with elevated rights;
 * nothing is written to disk or run here. Each builder quotes its paths first and hands back the
 * first refusal unchanged, so a script is put together only from paths that passed. The batch
 * builders also check each path against the code page beforehand and convert the finished text to
 * it as their last step, while the shell builders leave the text in UTF-8. An exception becomes a
 * failed ScriptText that carries the exception's message.
 */
#include "services/game/files_op_script.h"

#include "platform/utf8_path.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BATCH_LINE_END = "\r\n";

// Removes the script and its batch twin; "$0" is the script as the shell was given it.
constexpr std::string_view SHELL_SELF_DELETE = "rm -f -- \"$0\" \"${0%.sh}.bat\"\n";
constexpr std::string_view SHELL_HEADER = "#!/bin/sh\n";

}  // namespace

ScriptText files_op_copy_batch(const fs::path& source, const fs::path& dest, unsigned code_page) {
    try {
        for (const fs::path* path : {&source, &dest})
            if (ScriptText check = batch_code_page_check(*path, code_page); !check.ok) return check;
        ScriptText from = batch_quote(platform::path_to_utf8(source));
        if (!from.ok) return from;
        ScriptText to = batch_quote(platform::path_to_utf8(dest));
        if (!to.ok) return to;
        std::string text = "@echo off";
        text += BATCH_LINE_END;
        text += "move /Y " + from.text + " " + to.text;
        text += BATCH_LINE_END;
        // The script removes itself last; cmd replaces %~f0 with the batch file's own full path,
        // so this '%' must stay single. That is why the paths are quoted one by one and not the
        // finished text.
        text += "del \"%~f0\"";
        return batch_text_in_code_page(text, code_page);
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

ScriptText files_op_delete_batch(const fs::path& target, unsigned code_page) {
    try {
        if (ScriptText check = batch_code_page_check(target, code_page); !check.ok) return check;
        ScriptText quoted = batch_quote(platform::path_to_utf8(target));
        if (!quoted.ok) return quoted;
        std::string text = "@echo off";
        text += BATCH_LINE_END;
        text += "del /F /Q " + quoted.text;
        text += BATCH_LINE_END;
        text += "del \"%~f0\"";
        return batch_text_in_code_page(text, code_page);
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

ScriptText files_op_copy_shell(const fs::path& source, const fs::path& dest) {
    try {
        ScriptText from = shell_quote(platform::path_to_utf8(source));
        if (!from.ok) return from;
        ScriptText to = shell_quote(platform::path_to_utf8(dest));
        if (!to.ok) return to;
        std::string text(SHELL_HEADER);
        // "--" ends the options, so a path that begins with a hyphen is still taken as a file
        // name.
        text += "mv -f -- " + from.text + " " + to.text + "\n";
        text += SHELL_SELF_DELETE;
        return {true, std::move(text), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

ScriptText files_op_delete_shell(const fs::path& target) {
    try {
        ScriptText quoted = shell_quote(platform::path_to_utf8(target));
        if (!quoted.ok) return quoted;
        std::string text(SHELL_HEADER);
        text += "rm -f -- " + quoted.text + "\n";
        text += SHELL_SELF_DELETE;
        return {true, std::move(text), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

}  // namespace tarnwick
