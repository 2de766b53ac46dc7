/*
 * Builds the text of small batch and shell scripts that move or delete one file and then remove
 * themselves. Each builder turns its paths into UTF-8, passes them through the quoting for its
 * shell, and returns the first refusal unchanged, so no script text is produced around a path that
 * cannot be quoted. Nothing is written to disk or run here. Standard exceptions are turned into
 * failed results with their message.
 */
#include "services/files_op_script.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BATCH_LINE_END = "\r\n";

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

ScriptText refused(std::string_view path, std::string_view why) {
    return {false, {}, "refused path " + std::string(path) + ": " + std::string(why)};
}

ScriptText control_check(std::string_view path) {
    if (path.empty()) return refused(path, "empty");
    // A line break inside a path would end the command line there and leave the rest to be read as
    // another command.
    for (unsigned char c : path)
        if (is_control(c)) return refused(path, "it holds a control character");
    return {true, {}, {}};
}

// Removes the script and its batch twin; "$0" is the script as the shell was given it.
constexpr std::string_view SHELL_SELF_DELETE = "rm -f -- \"$0\" \"${0%.sh}.bat\"\n";
constexpr std::string_view SHELL_HEADER = "#!/bin/sh\n";

}  // namespace

std::string path_text(const fs::path& path) {
    // u8string gives UTF-8 on each platform, but as char8_t, so the bytes are copied one by one
    // into a plain string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

ScriptText batch_quote(std::string_view path) {
    try {
        if (ScriptText check = control_check(path); !check.ok) return check;
        std::string out = "\"";
        for (char c : path) {
            // Batch has no dependable escape for a double quote inside a quoted argument, so such
            // a path is refused.
            if (c == '"') return refused(path, "it holds a double quote");
            // Batch expands percent signs even inside quotes; doubling keeps them literal, so a
            // file named 50%.txt is written as "50%%.txt".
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
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new one opened: it's becomes 'it'\''s'.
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

ScriptText files_op_copy_batch(const fs::path& source, const fs::path& dest) {
    try {
        ScriptText from = batch_quote(path_text(source));
        if (!from.ok) return from;
        ScriptText to = batch_quote(path_text(dest));
        if (!to.ok) return to;
        std::string text = "@echo off";
        text += BATCH_LINE_END;
        // Despite the function's name this is a move: the source is gone afterwards. /Y replaces
        // an existing destination without a prompt that nobody might answer.
        text += "move /Y " + from.text + " " + to.text;
        text += BATCH_LINE_END;
        // Must stay the last command: cmd reads a batch file from disk as it runs, so lines after
        // its own deletion would be lost.
        text += "del \"%~f0\"";
        return {true, std::move(text), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

ScriptText files_op_delete_batch(const fs::path& target) {
    try {
        ScriptText quoted = batch_quote(path_text(target));
        if (!quoted.ok) return quoted;
        std::string text = "@echo off";
        text += BATCH_LINE_END;
        // /F also deletes read-only files, and /Q suppresses the confirmation prompt.
        text += "del /F /Q " + quoted.text;
        text += BATCH_LINE_END;
        text += "del \"%~f0\"";
        return {true, std::move(text), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

ScriptText files_op_copy_shell(const fs::path& source, const fs::path& dest) {
    try {
        ScriptText from = shell_quote(path_text(source));
        if (!from.ok) return from;
        ScriptText to = shell_quote(path_text(dest));
        if (!to.ok) return to;
        std::string text(SHELL_HEADER);
        // The "--" ends the options, so a path that begins with a dash is still taken as a file
        // name.
        text += "mv -f -- " + from.text + " " + to.text + "\n";
        // Run as /tmp/op.sh, this removes /tmp/op.sh and /tmp/op.bat. It runs even if the move
        // failed, since the script does not stop on errors.
        text += SHELL_SELF_DELETE;
        return {true, std::move(text), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

ScriptText files_op_delete_shell(const fs::path& target) {
    try {
        ScriptText quoted = shell_quote(path_text(target));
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
