#pragma once
// The program's command line, read before anything touches the data folder or the display.
#include <optional>
#include <string>
#include <vector>

#include "services/core/join_link.h"

namespace tarnwick {

struct CommandLineOptions {
    // bad_join: a join link or "--connect" address that is not one; shown to the player, who
    // may have clicked it rather than typed it.
    enum class Action { run, help, version, error, bad_join };
    Action action = Action::run;
    std::string ca_file;  // "--ca-file FILE"; empty when not given
    // "--connect IPV4:PORT" or a join link: the server to join once the window is up.
    std::optional<JoinAddress> join;
    std::string error;  // with Action::error and bad_join: what was wrong
};

// Exit status for a command line the program does not understand (as getopt-style tools do).
inline constexpr int COMMAND_LINE_ERROR_STATUS = 2;

// args: the arguments after the program's name. "--help" and "--version" take effect where they
// stand; the first unknown option or stray argument is an error. A join link may stand as the
// only argument (the desktop hands links over so); "--connect" names one server at most.
CommandLineOptions parse_command_line(const std::vector<std::string>& args);

// What "--help" and "--version" print, each ending in a line break.
std::string command_line_usage();
std::string version_text();
// The line printed after an error, ending in a line break.
std::string command_line_error_text(const std::string& error);

}  // namespace tarnwick
