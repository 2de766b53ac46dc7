#pragma once
// Text of a script the program writes and runs (batch files and their POSIX shell twins), and the
// quoting of paths for such a script: a path that could change what a line does is refused.
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

struct ScriptText {
    bool ok = false;
    std::string text;   // when ok
    std::string error;  // why it was refused, when !ok
};

// The path as UTF-8 text (native separators).
std::string path_text(const std::filesystem::path& path);

// "path" for a batch line, every '%' doubled; refused for '"' and control characters.
ScriptText batch_quote(std::string_view path);
// 'path' for a POSIX shell line ("'" written as '\''); refused for control characters.
ScriptText shell_quote(std::string_view path);

}  // namespace tarnwick
