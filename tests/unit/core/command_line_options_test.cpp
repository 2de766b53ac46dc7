// The program's command line: what each one asks for.
#include "services/core/command_line_options.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Action = CommandLineOptions::Action;

TEST(CommandLineOptions, EachLineAsksForOneThing) {
    const struct {
        std::vector<std::string> args;
        Action action;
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
        const std::string line = testing::PrintToString(c.args);
        const CommandLineOptions options = parse_command_line(c.args);
        EXPECT_EQ(options.action, c.action) << line;
        EXPECT_EQ(options.ca_file, c.ca_file) << line;
        EXPECT_EQ(options.error, c.error) << line;
    }
}

}  // namespace
}  // namespace tarnwick
