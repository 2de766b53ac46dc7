#pragma once
// The program's command line, read before anything touches the data folder or the display.
#include <string>
#include <vector>

namespace tarnwick {

struct CommandLineOptions {
    enum class Action { run, help, version, error };
    Action action = Action::run;
    std::string ca_file;  // "--ca-file FILE"; empty when not given
    std::string error;    // with Action::error: what was wrong, for the person who typed it
};

// Exit status for a command line the program does not understand (as getopt-style tools do).
inline constexpr int COMMAND_LINE_ERROR_STATUS = 2;

// args: the arguments after the program's name. "--help" and "--version" take effect where they
// stand; the first unknown option or stray argument is an error.
CommandLineOptions parse_command_line(const std::vector<std::string>& args);

// What "--help" and "--version" print, each ending in a line break.
std::string command_line_usage();
std::string version_text();
// The line printed after an error, ending in a line break.
std::string command_line_error_text(const std::string& error);

}  // namespace tarnwick
