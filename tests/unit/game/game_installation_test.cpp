/*
 * Checks how a join becomes a command line, and which hosts, ports, passwords and paths are turned
 * away with no game process left behind. The argument list and the quoted line are built from the
 * same host, port and password, and the line is then split by the Windows rules to show that both
 * carry the same arguments. The launcher cases use program paths that are not there, so what they
 * look at is the error text and that the launcher holds no process.
 */
#include "services/game/game_installation.h"

#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "platform/platform.h"

namespace tarnwick {
namespace {

// The arguments come back whole when the line is read by the Windows rules, as a program built
// with the usual C runtime reads its command line.
TEST(GameInstallation, JoinCommandLineGivesBackEveryArgumentWhole) {
    // The path has blanks in it, so it comes back as one argument only if the line puts it in
    // quotes.
    const std::string game = "C:\\Program Files (x86)\\Sierra\\FEAR Combat (SEC2)\\FEARMP.exe";
    struct Case {
        std::string ip;
        int port;
        std::optional<std::string> password;
        std::vector<std::string> args;
    };
    // No password and an empty one both give just "+join" and the address; any other adds
    // "+password" and its text as two more arguments. The backslash rows matter because a
    // backslash right before a closing quote must be doubled: a password ending in one would
    // otherwise turn that quote into a plain character and run on past its end.
    const Case cases[] = {
        {"1.2.3.4", 27888, std::nullopt, {"+join", "1.2.3.4:27888"}},
        {"1.2.3.4", 27888, std::string(), {"+join", "1.2.3.4:27888"}},
        {"10.0.0.1", 1, std::string("secret"), {"+join", "10.0.0.1:1", "+password", "secret"}},
        {"1.2.3.4",
         27888,
         std::string("two words"),
         {"+join", "1.2.3.4:27888", "+password", "two words"}},
        {"1.2.3.4",
         27888,
         std::string("ends in\\"),
         {"+join", "1.2.3.4:27888", "+password", "ends in\\"}},
        {"1.2.3.4",
         27888,
         std::string("a\\\\ b\\\\"),
         {"+join", "1.2.3.4:27888", "+password", "a\\\\ b\\\\"}},
        {"1.2.3.4",
         27888,
         std::string("a'b & del *.* | x %PATH%"),
         {"+join", "1.2.3.4:27888", "+password", "a'b & del *.* | x %PATH%"}},
        {"1.2.3.4",
         65535,
         std::string("p\u00e4ssw\u00f6rt"),
         {"+join", "1.2.3.4:65535", "+password", "p\u00e4ssw\u00f6rt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_join_arguments(c.ip, c.port, c.password), c.args);
        const auto line = build_join_command_line(game, c.ip, c.port, c.password);
        ASSERT_TRUE(line);
        std::vector<std::string> split;
        for (const std::wstring& part : platform::split_windows_command_line(*line))
            split.push_back(platform::narrow(part));
        // The program's own path is the first argument on a Windows command line, so it stands
        // ahead of the join arguments.
        std::vector<std::string> expected = {game};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(split, expected) << c.password.value_or("<none>");
    }
}

// A double quote would end the password early on the game's line: the game would join with
// another password and read the rest as options of its own.
TEST(GameInstallation, PasswordWithADoubleQuoteIsRefusedNotChanged) {
    for (const char* password : {"\"", "a\"b", "pass\" +exec autoexec.cfg", "end\""}) {
        EXPECT_FALSE(is_valid_join_password(password)) << password;
        EXPECT_EQ(
            build_join_command_line("D:\\FEARMP.exe", "1.2.3.4", 27888, std::string(password)),
            std::nullopt)
            << password;
        // The launcher must refuse such a password itself, not rely on its caller. The program
        // path does not exist either, so getting exactly the quote text shows that the password is
        // reported ahead of the missing file.
        GameLauncher launcher;
        GameLauncher::Result result =
            launcher.launch_game("/nonexistent/FEARMP.exe", "1.2.3.4", 27888, password);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, JOIN_PASSWORD_QUOTE_TEXT);
        EXPECT_EQ(launcher.game_process(), nullptr);
    }
    for (const char* password : {"", "secret", "it's", "a\\b", "%PATH% & x"})
        EXPECT_TRUE(is_valid_join_password(password)) << password;
}

TEST(GameInstallation, PlainCommandLineIsTheQuotedPath) {
    EXPECT_EQ(build_plain_command_line("C:\\A B\\FEARMP.exe"), L"\"C:\\A B\\FEARMP.exe\"");
}

TEST(GameInstallation, OnlyPlainHostsGoOnTheJoinLine) {
    for (const char* good : {"1.2.3.4", "255.255.255.255", "fear.example.org", "my-host"})
        EXPECT_TRUE(is_valid_join_host(good)) << good;
    // A host with its own port is refused too, since the port is added after a colon: "host:1"
    // would become "host:1:27888".
    for (const char* bad :
         {"", "1.2.3.4\" +exec autoexec", "1.2.3.4 +quit", "a;b", "a&b", "host:1", "\t1.2.3.4"})
        EXPECT_FALSE(is_valid_join_host(bad)) << bad;
}

TEST(GameInstallation, LaunchRefusesBadAddressesAndKeepsNoHandle) {
    GameLauncher launcher;
    auto result = launcher.launch_game("/nonexistent/FEARMP.exe", "1.2.3.4\" +exec x", 27888, "");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("address"), std::string::npos);
    // 0 and 65536 are the nearest values outside the range; the command line cases above accept
    // both 1 and 65535.
    for (int port : {0, -1, 65536}) {
        result = launcher.launch_game("/nonexistent/FEARMP.exe", "1.2.3.4", port, "");
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("port"), std::string::npos);
    }
    EXPECT_FALSE(launcher.launch_game("", "1.2.3.4", 27888, "").ok);
    // Host and port are good here, so what fails is the program path, and that must leave an error
    // text as well.
    result = launcher.launch_game("/nonexistent/FEARMP", "1.2.3.4", 27888, "");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(launcher.is_game_running());
    EXPECT_EQ(launcher.game_process(), nullptr);
}

TEST(GameInstallation, GameFolderIsTheExecutablesFolder) {
    EXPECT_EQ(game_folder("/games/fear/FEARMP.exe"), std::filesystem::path("/games/fear"));
    // A bare file name has no folder part, which gives an empty path and not ".".
    EXPECT_EQ(game_folder("FEARMP.exe"), std::filesystem::path());
}

}  // namespace
}  // namespace tarnwick
