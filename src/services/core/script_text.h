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

// "path" for a batch line, every '%' doubled; refused for '"' and control characters.
ScriptText batch_quote(std::string_view path);

// The command interpreter reads a batch file in the OEM code page. code_page 0 stands for the
// system's (UTF-8 where there is no such thing).
//
// Refused, naming the path, when code_page cannot hold every character of it: a look-alike in
// its place would name another file.
ScriptText batch_code_page_check(const std::filesystem::path& path, unsigned code_page = 0);
// A batch file's UTF-8 text in code_page; refused when that cannot hold it.
ScriptText batch_text_in_code_page(std::string_view utf8, unsigned code_page = 0);
// 'path' for a POSIX shell line ("'" written as '\''); refused for control characters.
ScriptText shell_quote(std::string_view path);
// text in single quotes for sh, each ' written as '\'' (no checks: for text the caller made).
std::string shell_single_quoted(std::string_view text);

}  // namespace tarnwick
