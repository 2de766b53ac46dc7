#pragma once
// The one seam to the operating system. Windows builds use platform/windows, everything else
// platform/posix, where Wine-aware stand-ins take the place of the Windows facilities.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {

// ---- Folders and identity ----

// The public user folder: %PUBLIC%, else "C:\Users\Public" (Windows) or the Wine prefix's
// drive_c/users/Public (POSIX; $WINEPREFIX, default ~/.wine).
std::filesystem::path public_folder();
// public_folder()/Documents/Monolith Productions/FEARCombat (not created here).
std::filesystem::path data_folder();
// %SystemRoot%, else C:\Windows (Windows) or the Wine prefix's drive_c/windows (POSIX).
std::filesystem::path system_root();
std::filesystem::path temp_folder();
// The login name of the current user, as wxGetUserId would give it.
std::string user_name();
// Folder holding the running executable (empty when unknown).
std::filesystem::path executable_folder();
unsigned long process_id();

// ---- Files ----

// fopen for writing in binary mode; handles wide paths on Windows.
std::FILE* open_file_for_write(const std::filesystem::path& path);
// Flushes the file's data to the disk.
bool sync_file(std::FILE* file);
// Renames from over to, replacing it in one step (MoveFileExW with replace and write-through on
// Windows, rename(2) elsewhere). On failure returns false and sets error.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::string& error);

// ---- Processes ----

struct ProcessResult {
    bool started = false;
    int exit_code = -1;
    bool timed_out = false;  // ended by force after the wait
    std::string output;      // stdout and stderr together, when captured
    std::string error;       // why it could not start
};

// A started process. Never goes through a shell.
class Process {
public:
    virtual ~Process() = default;
    virtual bool is_running() = 0;
    // Waits up to limit; true when the process has ended.
    virtual bool wait_for(std::chrono::milliseconds limit) = 0;
    virtual void terminate() = 0;
    virtual std::optional<int> exit_code() = 0;
    virtual unsigned long pid() const = 0;
};

struct StartOptions {
    std::filesystem::path program;
    // Windows command line as given to CreateProcessW (argv[0] included). On POSIX it is split
    // by the Windows rules and argv[0] dropped. Used when set; otherwise args are quoted into one.
    std::optional<std::wstring> command_line;
    std::vector<std::string> args;  // arguments after the program
    std::filesystem::path working_folder;
};

// Starts a program; a ".exe" that is not natively executable starts through wine on POSIX.
// Returns null and sets error when it cannot start.
std::unique_ptr<Process> start_process(const StartOptions& options, std::string& error);

// Starts, waits up to limit, ends it by force if still running, and returns what it printed.
ProcessResult run_and_capture(const StartOptions& options, std::chrono::milliseconds limit);

// Starts a program with administrator rights (ShellExecuteW "runas" on Windows; on POSIX a
// ".bat" runs its shell-script equivalent, through pkexec when available). The shell's result is
// not examined by callers, but false tells that nothing could be started.
bool start_elevated(const std::filesystem::path& program, const std::wstring& parameters,
                    std::string& error);

// ---- Desktop ----

bool open_in_browser(const std::string& url);
// Greys out (or re-enables) the close command of a top-level window's system menu. Windows only;
// a no-op elsewhere. native_handle is the HWND.
void set_close_enabled(void* native_handle, bool enabled);

// ---- Registry ----

// Reads a REG_SZ value under HKEY_LOCAL_MACHINE from the 32-bit view (Windows), or from the Wine
// prefix's system.reg (POSIX). key_path uses backslashes, e.g. "SOFTWARE\\Vendor\\Product".
std::optional<std::string> read_machine_registry_string(const std::string& key_path,
                                                        const std::string& value_name);

// ---- Text ----

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

}  // namespace tarnwick::platform
