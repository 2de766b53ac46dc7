#pragma once
// Shared by the POSIX platform files: starting a program without a shell, finding programs on
// PATH and the Windows-program rule.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform::posix {

struct SpawnRequest {
    std::vector<std::string> argv;  // argv[0] is the file to run (a path or a name on PATH)
    std::filesystem::path working_folder;
    bool new_session = false;  // detached: its own session, survives our exit
    int output_fd = -1;        // stdout goes here when set (and stderr unless error_fd is set)
    int error_fd = -1;         // stderr goes here when set along with output_fd
    bool quiet = false;        // stdin, stdout and stderr on /dev/null
};

// Starts the program; returns its pid, or -1 with error set. Only fds 0-2 are passed on.
pid_t spawn(const SpawnRequest& request, std::string& error);

std::optional<std::filesystem::path> find_on_path(const std::string& name);

// The argv that runs program with args: the program itself, or wine with the program when it is
// a Windows ".exe" that cannot run natively. None with error when wine is needed but missing.
std::optional<std::vector<std::string>> program_argv(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args,
                                                     std::string& error);

// Collects the exit status of a process nobody waits for, so it leaves no zombie.
void reap_in_background(pid_t pid);

}  // namespace tarnwick::platform::posix
