#pragma once
// Text of a script the program writes and runs (batch files and their POSIX shell twins), and the
// quoting of paths for such a script: a path that could change what a line does is refused.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick {

// Starts a script or installer with administrator rights without waiting for it; false with error
// when nothing could be started. The program uses platform::start_elevated; tests a stand-in.
using ElevatedStarter = std::function<bool(const std::filesystem::path& program,
                                           const std::wstring& parameters, std::string& error)>;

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
