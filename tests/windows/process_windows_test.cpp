// Starting programs and capturing what they print, with CreateProcessW and pipes. The child is
// this test program itself in one of its child roles.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_roles.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reruns this executable in a child role. main() takes the role path only when a word follows
// "--child", so child({}) by itself would run the whole test suite; it serves only where
// command_line is set as well.
StartOptions child(std::vector<std::string> role) {
    StartOptions options;
    options.program = test::test_program();
    options.args = {"--child"};
    options.args.insert(options.args.end(), role.begin(), role.end());
    return options;
}

// Keeps empty lines, so an empty argument still counts as one entry, but drops whatever follows
// the last line end: "a\n\nb" gives "a" and "".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

TEST(ProcessWindows, RunAndCaptureKeepsOutputAndErrorApartWithExitCodeAndFolder) {
    test::TempFolder folder;
    StartOptions options = child({"report", "3"});
    options.working_folder = folder.path();
    ProcessResult result = run_and_capture(options, 30s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_NE(result.pid, 0u);
    EXPECT_EQ(result.error_output, "err\n");
    auto printed = lines(result.output);
    ASSERT_EQ(printed.size(), 2u) << result.output;
    EXPECT_EQ(printed[0], "out");
    // Compares the folders themselves and not their spelling, since a short name or another letter
    // case in the temporary path would break a text comparison.
    EXPECT_TRUE(fs::equivalent(fs::path(widen(printed[1])), folder.path())) << printed[1];
}

TEST(ProcessWindows, ArgumentsReachTheChildExactlyAsGiven) {
    // Each entry strains one quoting rule. Backslashes are literal except before a quote, so a\"b
    // has to travel as a\\\"b, and the two that end a spaced argument have to be doubled before
    // the closing quote. The characters & | % ^ < > would change if a command shell stood in
    // between. The last letters take two, three and four bytes in UTF-8. No entry may hold a line
    // end, because lines() splits there.
    const std::vector<std::string> args = {
        "",         "plain",  "two words", "\"",      "\\\\",
        "a\\\"b",   "end\\",  "end \\\\",  "\"\"\"",  "tab\tin",
        "p&q|r",    "%PATH%", "^caret",    "<in>out", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80",
        "trailing "};
    std::vector<std::string> role = {"args"};
    role.insert(role.end(), args.begin(), args.end());
    ProcessResult result = run_and_capture(child(role), 30s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(lines(result.output), args);
}

TEST(ProcessWindows, GivenCommandLineIsPassedUnchanged) {
    StartOptions options = child({});
    options.command_line = L"\"" + options.program.wstring() +
                           L"\" --child args +join 1.2.3.4:27888\" \" +password \"p&q\"";
    ProcessResult result = run_and_capture(options, 30s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(lines(result.output),
              (std::vector<std::string>{"+join", "1.2.3.4:27888 ", "+password", "p&q"}));
}

TEST(ProcessWindows, ProgramInAFolderWithSpacesAndCyrillicStarts) {
    test::TempFolder folder;
    // The space before "folder" also ends the escape \x0432; an f directly after it would be read
    // as one more hex digit.
    const fs::path copy = folder.path() / L"\x041B\x0435\x0432 folder" / L"child program.exe";
    fs::create_directories(copy.parent_path());
    fs::copy_file(test::test_program(), copy);
    StartOptions options = child({"report", "0"});
    options.program = copy;
    options.working_folder = copy.parent_path();
    ProcessResult result = run_and_capture(options, 30s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exit_code, 0);
    auto printed = lines(result.output);
    ASSERT_EQ(printed.size(), 2u) << result.output;
    EXPECT_TRUE(fs::equivalent(fs::path(widen(printed[1])), copy.parent_path())) << printed[1];
}

TEST(ProcessWindows, RunAndCaptureEndsAProcessThatOutlivesTheLimit) {
    const auto started = Clock::now();
    ProcessResult result = run_and_capture(child({"sleep", "60000"}), 300ms);
    // A time-out still counts as started, so callers have to look at timed_out as well before they
    // use the exit code.
    EXPECT_TRUE(result.started) << result.error;
    EXPECT_TRUE(result.timed_out);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_LT(Clock::now() - started, 10s);
}

// The cap is 1,048,576 of the 3,000,000 asked for. The capture has to go on reading and dropping
// the rest: a child blocked on a full pipe would never reach its "done" line and would run into
// the limit.
TEST(ProcessWindows, RunAndCaptureKeepsOnlyTheFirstMegabyte) {
    ProcessResult result = run_and_capture(child({"flood", "3000000"}), 60s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output.size(), 1024u * 1024u);
    EXPECT_EQ(result.error_output, "done\n");
}

// A grandchild that inherits the pipe's write end keeps it open after the child has gone, so end
// of file comes late. The capture has to finish on the child's exit and still deliver what was
// printed before it.
TEST(ProcessWindows, OutputHeldOpenByAGrandchildDoesNotHoldTheCapture) {
    const auto started = Clock::now();
    ProcessResult result = run_and_capture(child({"grandchild"}), 30s);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, "started\n");
    EXPECT_LT(Clock::now() - started, 2500ms) << "waited for the grandchild to end";
}

TEST(ProcessWindows, StartFailuresAreReported) {
    test::TempFolder folder;
    StartOptions options;
    options.program = folder.path() / "missing.exe";
    std::string error;
    EXPECT_EQ(start_process(options, error), nullptr);
    EXPECT_NE(error.find("missing.exe"), std::string::npos) << error;

    ProcessResult result = run_and_capture(options, 1s);
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.error.empty());

    // The program exists this time, so the missing working folder alone can make the start fail.
    options = child({"report"});
    options.working_folder = folder.path() / "no such folder";
    // Emptied first, or the message left by the missing program would satisfy the check below.
    error.clear();
    EXPECT_EQ(start_process(options, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(ProcessWindows, ChildInheritsNoOtherHandles) {
    test::TempFolder folder;
    const fs::path held = folder.path() / "held";
    // TRUE marks the handle as inheritable, so a start that passes on all inheritable handles
    // would hand it to the child.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE handle = CreateFileW(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // An inherited handle has the same value in the child, so the number is enough for the child
    // to look for it.
    const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(handle));
    const std::string path = narrow(held.wstring());

    // Goes through the capture on purpose: its pipes need inheritance switched on, so the start
    // has to restrict which handles pass.
    ProcessResult captured = run_and_capture(child({"handle", value, path}), 30s);
    EXPECT_EQ(captured.output, "clean\n") << captured.error;

    CloseHandle(handle);
}

TEST(ProcessWindows, TerminateEndsARunningProcess) {
    std::string error;
    auto process = start_process(child({"sleep", "60000"}), error);
    ASSERT_TRUE(process) << error;
    EXPECT_TRUE(process->is_running());
    EXPECT_EQ(process->exit_code(), std::nullopt);
    EXPECT_FALSE(process->wait_for(50ms));
    process->terminate();
    // TerminateProcess returns before the process is gone, so terminate() has to wait for the end
    // itself for this to hold straight away.
    EXPECT_FALSE(process->is_running());
    // value_or(0) turns a missing exit code into a failure too.
    EXPECT_NE(process->exit_code().value_or(0), 0);
    EXPECT_TRUE(process->wait_for(0ms));
}

TEST(ProcessWindows, ExitCodeOfAFinishedProcess) {
    std::string error;
    auto process = start_process(child({"report", "7"}), error);
    ASSERT_TRUE(process) << error;
    EXPECT_TRUE(process->wait_for(30s));
    EXPECT_FALSE(process->is_running());
    EXPECT_EQ(process->exit_code(), 7);
}

}  // namespace
}  // namespace tarnwick::platform
