// The program's command line: what each one asks for.
#include "services/core/command_line_options.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Action = CommandLineOptions::Action;

// The arguments are read from left to right, without the program's name, and the first one that
// asks for help, the version or an error settles the action. So "--version --bogus" shows the
// version, while "--bogus --help" is an error.
TEST(CommandLineOptions, EachLineAsksForOneThing) {
    const struct {
        std::vector<std::string> args;
        Action action;
        // The option takes the next word whatever it looks like: after "--ca-file", "--help" is a
        // file name and the action stays run. An empty text after "=" is treated like a missing
        // file.
        std::string ca_file;
        std::string error;
    } cases[] = {
        {{}, Action::run, "", ""},
        {{"--ca-file", "/tmp/ca.pem"}, Action::run, "/tmp/ca.pem", ""},
        {{"--ca-file=/tmp/a b.pem"}, Action::run, "/tmp/a b.pem", ""},
        {{"--help"}, Action::help, "", ""},
        {{"-h"}, Action::help, "", ""},
        {{"--version"}, Action::version, "", ""},
        // Each takes effect where it stands.
        {{"--version", "--bogus"}, Action::version, "", ""},
        {{"--bogus", "--help"}, Action::error, "", "unknown option '--bogus'"},
        {{"-x"}, Action::error, "", "unknown option '-x'"},
        {{"server.example:27888"}, Action::error, "", "unexpected argument 'server.example:27888'"},
        {{"--ca-file"}, Action::error, "", "option '--ca-file' needs a file"},
        {{"--ca-file="}, Action::error, "", "option '--ca-file' needs a file"},
        {{"--ca-file", "--help"}, Action::run, "--help", ""},
    };
    for (const auto& c : cases) {
        // The whole argument list is printed with a failed check, since the rows carry no name of
        // their own.
        const std::string line = testing::PrintToString(c.args);
        const CommandLineOptions options = parse_command_line(c.args);
        EXPECT_EQ(options.action, c.action) << line;
        EXPECT_EQ(options.ca_file, c.ca_file) << line;
        EXPECT_EQ(options.error, c.error) << line;
    }
}

// The scheme of a link is matched without regard to letter case, and one slash at its end is
// accepted. A link must stand alone, whichever side the other arguments are on, while "--connect"
// may be combined with other options.
TEST(CommandLineOptions, AServerToJoinIsGivenByConnectOrAsALink) {
    const JoinAddress server{"203.0.113.5", 27888};
    const struct {
        std::vector<std::string> args;
        // A missing word after "--connect" is a usage error, but an address that was given and
        // cannot be used, even an empty one as in "--connect=", is bad_join.
        Action action;
        // Not a sign of success by itself: with two "--connect" options the first server stays
        // here although the action is bad_join. The action has to be looked at first.
        std::optional<JoinAddress> join;
        std::string error;
    } cases[] = {
        {{"--connect", "203.0.113.5:27888"}, Action::run, server, ""},
        {{"--connect=203.0.113.5:27888"}, Action::run, server, ""},
        {{"tarnwick://join/203.0.113.5:27888"}, Action::run, server, ""},
        {{"TARNWICK://join/203.0.113.5:27888/"}, Action::run, server, ""},
        {{"--ca-file", "ca.pem", "--connect", "203.0.113.5:27888"}, Action::run, server, ""},
        // What a link with a quote in it could add to the command the system runs for it.
        {{"tarnwick://join/203.0.113.5:27888", "--ca-file", "C:\\evil.pem"},
         Action::bad_join,
         std::nullopt,
         "A join link must be the only argument."},
        {{"--ca-file", "ca.pem", "tarnwick://join/203.0.113.5:27888"},
         Action::bad_join,
         std::nullopt,
         "A join link must be the only argument."},
        {{"--connect"}, Action::error, std::nullopt, "option '--connect' needs a server address"},
        {{"--connect", "fear.example.org:27888"},
         Action::bad_join,
         std::nullopt,
         "The server address \"fear.example.org:27888\" is not an IPv4 address: four numbers "
         "from 0 to 255 and a port, such as 203.0.113.5:27888."},
        {{"--connect="}, Action::bad_join, std::nullopt, "No server address was given."},
        {{"tarnwick://join/203.0.113.5:0"},
         Action::bad_join,
         std::nullopt,
         "The port of the server address \"203.0.113.5:0\" is not a number from 1 to 65535."},
        {{"--connect", "203.0.113.5:27888", "--connect", "203.0.113.6:27888"},
         Action::bad_join,
         server,
         "Only one server can be joined at a time."},
        // Not a link: an argument as before.
        {{"203.0.113.5:27888"},
         Action::error,
         std::nullopt,
         "unexpected argument '203.0.113.5:27888'"},
    };
    for (const auto& c : cases) {
        const std::string line = testing::PrintToString(c.args);
        const CommandLineOptions options = parse_command_line(c.args);
        EXPECT_EQ(options.action, c.action) << line;
        // Comparing the optionals also checks that a refused address leaves no server behind.
        EXPECT_EQ(options.join, c.join) << line;
        EXPECT_EQ(options.error, c.error) << line;
    }
}

}  // namespace
}  // namespace tarnwick
