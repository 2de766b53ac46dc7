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
// Windows, rename(2) elsewhere). On Windows a target that another process holds open is tried
// again for up to two seconds. On failure returns false and sets error.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                  std::string& error);

// ---- Processes ----

struct ProcessResult {
    bool started = false;
    int exit_code = -1;
    bool timed_out = false;    // ended by force after the wait
    unsigned long pid = 0;     // of the started process, for logs
    std::string output;        // standard output, when captured
    std::string error_output;  // standard error, when captured
    std::string error;         // why it could not start
};

// A started process. Never goes through a shell.
class Process {
  public:
    virtual ~Process() = default;
    virtual bool is_running() = 0;
    // Waits up to limit; true when the process has ended.
    virtual bool wait_for(std::chrono::milliseconds limit) = 0;
    // Ends the process by force (TerminateProcess; on POSIX SIGTERM to its process group, then
    // SIGKILL after a short grace) and waits briefly for it to be gone.
    virtual void terminate() = 0;
    // None while it runs. On POSIX a process ended by a signal gives 128 + the signal number.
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

// Starts a program; a ".exe" that is not natively executable starts through wine on POSIX (an
// error when wine is not on PATH). The child gets no handles or descriptors of ours beyond the
// standard ones; on POSIX it leads its own process group. Returns null and sets error when it
// cannot start. Thread-safe; a Process may be polled from several threads.
std::unique_ptr<Process> start_process(const StartOptions& options, std::string& error);

// Starts, waits up to limit, ends it by force if still running, and returns what it printed on
// standard output and standard error, each apart (the first MiB of each; stdin is empty). Never
// blocks on output held open by grandchildren.
ProcessResult run_and_capture(const StartOptions& options, std::chrono::milliseconds limit);

// A write past the system's file-size limit fails (EFBIG) instead of ending the process
// (SIGXFSZ). POSIX; nothing to do on Windows. Started programs get the default back.
void keep_running_past_file_size_limit();

struct ElevationOptions {
    // POSIX: ask pkexec for root rights when needed. Tests turn this off to run the script as the
    // current user. Windows always asks through the shell.
    bool use_pkexec = true;
};

// Starts a program with administrator rights (ShellExecuteW "runas" on Windows) and does not
// wait for it. parameters is a Windows command-line tail. On POSIX, detached in a session of its
// own (it outlives this process), with stdio on /dev/null:
//   - "x.bat" / "x.cmd": runs "/bin/sh x.sh", the shell-script twin written next to it; false
//     when there is none. A ".sh" runs the same way; any other file runs directly.
//   - those run through pkexec when we are not root, pkexec is on PATH and options allow it;
//     directly otherwise.
//   - "x.exe": through wine (unless natively executable) as the current user, never elevated.
// The shell's result is not examined by callers, but false tells that nothing could be started.
bool start_elevated(const std::filesystem::path& program, const std::wstring& parameters,
                    std::string& error, const ElevationOptions& options = {});

// True where start_elevated runs a batch file's shell-script twin (POSIX): only there is the twin
// written. Windows runs the batch file itself.
bool batch_files_run_as_shell_twins();

// ---- Desktop ----

// Opens an http:// or https:// address in the default browser (xdg-open on POSIX), detached.
// Anything else is refused with false, so it can never name a program or a file to open.
bool open_in_browser(const std::string& url);
// Opens an existing folder in the file manager (Explorer; xdg-open on POSIX), detached. False for
// anything that is not a folder.
bool open_folder(const std::filesystem::path& folder);
// Greys out (or re-enables) the close command of a top-level window's system menu, which also
// disables the title bar's close button and Alt+F4. Windows only; elsewhere nothing is done and
// true is returned. native_handle is the HWND. False with error when the menu cannot be changed.
bool set_close_enabled(void* native_handle, bool enabled, std::string& error);
// Makes standard output and standard error reach the console the program was started from, for
// text such as --help. A Windows program with a window has none of its own; when they already go
// somewhere (redirected, or POSIX) nothing changes.
void use_parent_console();

// ---- Registry ----

// Reads a REG_SZ value under HKEY_LOCAL_MACHINE from the 32-bit view (Windows), or from the Wine
// prefix's system.reg (POSIX: $WINEPREFIX or ~/.wine; Software\\Wow6432Node\\... first, then the
// plain key). key_path uses backslashes, e.g. "SOFTWARE\\Vendor\\Product"; a leading
// "HKEY_LOCAL_MACHINE\\" is allowed. An empty value_name reads the key's default value.
std::optional<std::string> read_machine_registry_string(const std::string& key_path,
                                                        const std::string& value_name);

// ---- Text ----

// UTF-8 <-> UTF-16 (Windows) or UTF-32; independent of the locale, bad input becomes U+FFFD.
std::wstring widen(const std::string& utf8);
// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t c);
std::string narrow(const std::wstring& wide);

}  // namespace tarnwick::platform
