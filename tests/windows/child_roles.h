#pragma once
// The parts the test program plays when the process tests start it as a child.
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test {

// Runs one role and returns the exit code:
//   report <code>       prints "out" on standard output, "err" on standard error, then the
//                       current folder on standard output, and exits with code
//   args <arg>...       prints each argument as the system's own parser split the command line,
//                       one a line
//   sleep <ms>          waits, then exits with 0
//   flood <bytes>       prints that many bytes on standard output, then "done" on standard error
//   grandchild          starts "sleep 3000" sharing its output, prints "started" and exits
//   handle <value> <path>  prints "leaked" when value is a handle of this process open on path,
//                       else "clean"
int run_child_role(const std::string& role, const std::vector<std::string>& args);

// This test program's own path.
std::filesystem::path test_program();

}  // namespace tarnwick::test
