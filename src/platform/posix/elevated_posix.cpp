// Elevated starts on POSIX. The program writes its elevated work as a Windows batch file with a
// shell-script twin beside it; here the twin runs, as root through pkexec when that is needed and
// possible. Windows programs (".exe") run through wine as the user: wine refuses to run as root
// and an installer inside the Wine prefix needs no rights over the host.
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/posix/spawn_posix.h"

namespace tarnwick::platform {

namespace fs = std::filesystem;

namespace {

std::string lower_extension(const fs::path& program) {
    std::string ext = program.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// pkexec only when we are not root already, the caller allows it, and it exists.
std::optional<fs::path> elevation_helper(const ElevationOptions& options) {
    if (geteuid() == 0 || !options.use_pkexec) return std::nullopt;
    return posix::find_on_path("pkexec");
}

std::vector<std::string> split_parameters(const std::wstring& parameters) {
    // The parameters are a Windows command-line tail: parse them behind a stand-in program name.
    std::vector<std::wstring> split = split_windows_command_line(L"x " + parameters);
    std::vector<std::string> args;
    for (std::size_t i = 1; i < split.size(); ++i) args.push_back(narrow(split[i]));
    return args;
}

}  // namespace

bool batch_files_run_as_shell_twins() {
    return true;
}

bool start_elevated(const fs::path& program, const std::wstring& parameters, std::string& error,
                    const ElevationOptions& options) {
    try {
        std::vector<std::string> args = split_parameters(parameters);
        std::string ext = lower_extension(program);
        std::error_code ec;
        fs::path file = fs::absolute(program, ec);
        if (ec) file = program;

        std::vector<std::string> argv;
        if (ext == ".exe") {
            auto wine_argv = posix::program_argv(file, args, error);
            if (!wine_argv) return false;
            argv = std::move(*wine_argv);
        } else {
            fs::path script = file;
            if (ext == ".bat" || ext == ".cmd") script.replace_extension(".sh");
            if (!fs::is_regular_file(script, ec)) {
                error = "cannot start " + file.string() + ": no shell script " + script.string();
                return false;
            }
            if (auto helper = elevation_helper(options)) argv.push_back(helper->string());
            if (script.extension() == ".sh") {
                argv.push_back("/bin/sh");
                argv.push_back(script.string());
            } else {
                argv.push_back(script.string());
            }
            argv.insert(argv.end(), args.begin(), args.end());
        }

        posix::SpawnRequest request;
        request.argv = std::move(argv);
        request.new_session = true;  // keeps running after we exit, as the update script must
        request.quiet = true;
        pid_t pid = posix::spawn(request, error);
        if (pid < 0) return false;
        posix::reap_in_background(pid);
        return true;
    } catch (const std::exception& e) {
        error = std::string("cannot start elevated: ") + e.what();
        return false;
    }
}

}  // namespace tarnwick::platform
