#pragma once
// Facts about the running system for the diagnostics log.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {

// The full path of the running program (empty when unknown).
std::filesystem::path executable_path();

// The arguments the program was started with, after the program's name, as UTF-8, whatever the
// program later took out of its argv: a new start of the program gets them again.
std::vector<std::string> own_arguments();
// A Windows program's file version from its version resource ("2.3.0.0"); none elsewhere or
// when the file has none.
std::optional<std::string> program_file_version(const std::filesystem::path& program);

// The platform name and the operating-system family, e.g. "Windows nt" or "Linux posix".
std::string platform_description();

// The compiler that built the program, e.g. "12.2.0"; empty when it does not say.
std::string compiler_description();

// When the file was created (POSIX: its birth time where the file system keeps one, else the
// time of its last status change). None when it cannot be read.
std::optional<std::chrono::system_clock::time_point> file_creation_time(
    const std::filesystem::path& file);

struct OsValueQuery {
    bool ok = false;     // the query ran and succeeded
    std::string output;  // what it printed (raw bytes)
    std::string error;   // why it failed
};

// One value of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion as "reg query" prints it
// ("    <name>    REG_SZ    <data>"). Windows runs reg.exe; elsewhere the same form is made from
// /etc/os-release and uname: ProductName (PRETTY_NAME, else NAME, else the kernel name),
// DisplayVersion (VERSION_ID; fails when absent) and CurrentBuild (the kernel release).
OsValueQuery query_os_version_value(const std::string& value_name);

}  // namespace tarnwick::platform
