#include "services/core/command_line_options.h"

#include <string_view>

#include "version.h"

namespace tarnwick {

namespace {

constexpr std::string_view CA_FILE = "--ca-file";
constexpr std::string_view CONNECT = "--connect";

}  // namespace

CommandLineOptions parse_command_line(const std::vector<std::string>& args) {
    CommandLineOptions options;
    auto fail = [&options](std::string error) {
        options.action = CommandLineOptions::Action::error;
        options.error = std::move(error);
        return options;
    };
    auto join = [&options, &fail](const JoinTarget& target) {
        if (!target.address) {
            fail(target.error);
            options.action = CommandLineOptions::Action::bad_join;
        } else if (options.join) {
            fail("Only one server can be joined at a time.");
            options.action = CommandLineOptions::Action::bad_join;
        } else {
            options.join = target.address;
        }
        return options.action == CommandLineOptions::Action::run;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.action = CommandLineOptions::Action::help;
            return options;
        }
        if (arg == "--version") {
            options.action = CommandLineOptions::Action::version;
            return options;
        }
        if (arg == CA_FILE) {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return fail("option '--ca-file' needs a file");
            options.ca_file = args[++i];
        } else if (arg.starts_with(std::string(CA_FILE) + "=")) {
            options.ca_file = std::string(arg.substr(CA_FILE.size() + 1));
            if (options.ca_file.empty()) return fail("option '--ca-file' needs a file");
        } else if (arg == CONNECT) {
            if (i + 1 >= args.size()) return fail("option '--connect' needs a server address");
            if (!join(parse_join_address(args[++i]))) return options;
        } else if (arg.starts_with(std::string(CONNECT) + "=")) {
            if (!join(parse_join_address(arg.substr(CONNECT.size() + 1)))) return options;
        } else if (looks_like_join_link(arg)) {
            // The system puts a clicked link into a command of its own ("%1"); a link that
            // closes the quote there could add options of its choosing after it.
            if (args.size() != 1) {
                fail("A join link must be the only argument.");
                options.action = CommandLineOptions::Action::bad_join;
                return options;
            }
            if (!join(parse_join_link(arg))) return options;
        } else if (arg.starts_with("-")) {
            return fail("unknown option '" + std::string(arg) + "'");
        } else {
            return fail("unexpected argument '" + std::string(arg) + "'");
        }
    }
    return options;
}

std::string command_line_usage() {
    return "Usage: tarnwick [OPTION]...\n"
           "Launcher and server browser for F.E.A.R. Combat.\n"
           "\n"
           "  --ca-file FILE  trust only the certificate authorities in FILE for HTTPS, for the\n"
           "                  local community simulator (the run logs a warning)\n"
           "  --connect IPV4:PORT\n"
           "                  join that server (a running Tarnwick joins it instead)\n"
           "  tarnwick://join/IPV4:PORT\n"
           "                  the same, as a join link (the only argument)\n"
           "  -h, --help      show this help and end\n"
           "  --version       show the version and end\n"
           "\n"
           "Settings and the log (tarnwick.log) are kept in the game's data folder,\n"
           "Documents\\Monolith Productions\\FEARCombat in the public user folder (on Linux\n"
           "under $PUBLIC, else the Wine prefix's drive_c/users/Public).\n";
}

std::string version_text() {
    std::string name = std::string("Tarnwick ") + VERSION;
    if (*VERSION_NICKNAME) name += std::string(" (") + VERSION_NICKNAME + ")";
    return name +
           "\n"
           "Licence GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string command_line_error_text(const std::string& error) {
    return "tarnwick: " + error + "\nTry 'tarnwick --help' for more information.\n";
}

}  // namespace tarnwick
