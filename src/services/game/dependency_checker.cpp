/*
 * Checks for and installs two add-ons of the game: the DirectX 9 runtime and a DLL placed in the
 * game folder. The DirectX paths find or download a ZIP archive, unpack it into a fresh temporary
 * folder and start the installer in it. The DLL is extracted and copied directly, or through a
 * script started with elevated rights when the direct way fails; removal works the same way.
 * Results are an OpResult with a text for the player, and exceptions in the public install and
 * check methods are turned into one. A successful result after an elevated start or an installer
 * start means only that it was started.
 */
#include "services/game/dependency_checker.h"

#include <algorithm>
#include <cctype>

#include "net/http_client.h"
#include "platform/file_copy.h"
#include "platform/installer_start.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "services/core/file_util.h"
#include "services/core/log.h"
#include "services/core/resource_paths.h"
#include "services/core/web_hosts.h"
#include "services/game/addon_archive.h"
#include "services/game/files_op_script.h"
#include "services/game/game_installation.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// These prefixes are joined to a reason by fail(), so each ends in a colon and a blank.
constexpr std::string_view DX_WEB_ERROR = "Error launching DirectX web installer: ";
constexpr std::string_view DX_OFFLINE_ERROR = "Error launching DirectX offline installer: ";
constexpr std::string_view HID_INSTALL_ERROR = "Error installing HID Fix: ";
constexpr std::string_view HID_UNINSTALL_ERROR = "Error uninstalling HID Fix: ";
// Used both to name new folders and to recognise old ones in remove_old_extractions. Folders made
// under a former prefix would no longer be cleared.
constexpr std::string_view DX_TEMP_PREFIX = "tarnwick-directx-";
constexpr std::string_view HID_TEMP_PREFIX = "tarnwick-hidfix-";

// Folders an earlier install unpacked into (ours by their prefix). One whose installer still
// runs may refuse on Windows and stays until a later attempt.
void remove_old_extractions(const fs::path& parent, std::string_view prefix) {
    // ec belongs to the iteration and ends it on an error; the checks of a single entry and its
    // removal use their own codes, so one stubborn entry does not stop the rest.
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code type_ec;
        // is_directory follows links, so the separate symlink test is what leaves a link of that
        // name alone.
        if (name.starts_with(prefix) && it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Keeps the error texts uniform: the prefix says which action failed, error says why.
OpResult fail(std::string_view prefix, const std::string& error) {
    return {false, std::string(prefix) + error};
}

// An error while looking, such as a folder that may not be read, counts as absent rather than
// being thrown.
bool exists_quietly(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

// The fields are filled in order and a throw stops the filling: if system_root() throws,
// tools_folder is set while system_root and temp_folder stay empty. The constructor still
// succeeds, and the problem is only logged.
DependencyPaths default_dependency_paths() {
    DependencyPaths paths;
    try {
        paths.tools_folder = ruta_relativa(TOOLS_DIRECTORY);
        paths.system_root = platform::system_root();
        paths.temp_folder = platform::temp_folder();
    } catch (const std::exception& e) {
        log_line(std::string("Cannot locate the add-on folders: ") + e.what());
    }
    return paths;
}

DependencyChecker::DependencyChecker(ConfigManager& config_manager)
    : DependencyChecker(config_manager, default_dependency_paths()) {}

// Fills the gaps the caller left. An empty download folder becomes the configuration's data path,
// and a missing start function becomes the platform's; a function given in options is used instead
// of it.
DependencyChecker::DependencyChecker(ConfigManager& config_manager, DependencyPaths paths,
                                     DependencyOptions options)
    : config_manager_(config_manager), paths_(std::move(paths)), options_(std::move(options)) {
    if (paths_.download_folder.empty()) paths_.download_folder = config_manager_.data_path;
    if (!options_.start_elevated)
        options_.start_elevated = [](const fs::path& program, const std::wstring& parameters,
                                     std::string& error) {
            return platform::start_elevated(program, parameters, error);
        };
}

// Read from the settings at each call, so a path the player changes counts at the next action
// without a new checker.
std::string DependencyChecker::_game_path() const {
    return settings::game_path(config_manager_);
}

// A non-empty address in the settings replaces the built-in base. Slashes at the end are dropped
// before the fixed path is appended, so "base", "base/" and "base//" give the same result.
std::string DependencyChecker::offline_installer_url() const {
    std::string base(web_hosts::DIRECTX_BASE_URL);
    if (auto override_base =
            config_manager_.get(web_hosts::OVERRIDE_SECTION, web_hosts::DIRECTX_URL_KEY);
        override_base && !override_base->empty())
        base = *override_base;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + std::string(DX_OFFLINE_PATH);
}

// Only looks whether the archive is there as a regular file; whether it can be read shows at the
// install.
bool DependencyChecker::web_installer_available() const {
    std::error_code ec;
    return fs::is_regular_file(paths_.tools_folder / DX_WEB_ARCHIVE, ec);
}

bool DependencyChecker::fps_hid_fix_available() const {
    std::error_code ec;
    return fs::is_regular_file(paths_.tools_folder / HID_FIX_ARCHIVE, ec);
}

// ---- DirectX ----

OpResult DependencyChecker::check_directx9() const {
    // Two questions with different answers: is there any d3dx9 library at all, and if so, are the
    // critical ones complete. An unreadable folder ends the search at once and so counts as no
    // library.
    try {
        std::error_code ec;
        // The DLLs looked for are 32-bit ones. A 64-bit Windows keeps those in SysWOW64 and its
        // own in System32; a 32-bit Windows has no SysWOW64 and keeps them in System32.
        const fs::path wow64 = paths_.system_root / "SysWOW64";
        const fs::path folder =
            fs::is_directory(wow64, ec) ? wow64 : paths_.system_root / "System32";

        bool any_library = false;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // Lowered because Windows file names may be stored in any case: "D3DX9_43.dll" has to
            // match too.
            const std::string name = lower(platform::path_to_utf8(it->path().filename()));
            if (name.starts_with("d3dx9_") && name.ends_with(".dll")) {
                any_library = true;
                break;
            }
        }
        if (!any_library)
            return {false, "DirectX 9.0c Runtime libraries appear to be missing entirely."};

        // Collects every missing name, joined by ", ", so the player sees the whole list at once.
        // An empty text after the loop means that nothing is missing.
        std::string missing;
        for (std::string_view dll : CRITICAL_DX9_DLLS) {
            if (exists_quietly(folder / dll)) continue;
            if (!missing.empty()) missing += ", ";
            missing += dll;
        }
        if (!missing.empty()) return {false, "Missing critical DirectX 9 DLLs: " + missing};
        return {true, "DirectX 9.0c appears to be installed."};
    } catch (const std::exception&) {
        return {false, "DirectX 9.0c Runtime libraries appear to be missing entirely."};
    }
}

// Uses the shipped archive only: there is no download for this installer, and no unpacking
// progress is passed on.
OpResult DependencyChecker::install_directx_web() const {
    try {
        const fs::path archive = paths_.tools_folder / DX_WEB_ARCHIVE;
        if (!exists_quietly(archive)) return {false, "dxwebsetup.zip not found in dist/tools."};
        return _run_installer_from_archive(archive, DX_WEB_INSTALLER, DX_WEB_ERROR);
    } catch (const std::exception& e) {
        return fail(DX_WEB_ERROR, e.what());
    }
}

// The first callback follows the download and the second the unpacking, each with its own
// percentages; returning false from either stops that step. With an archive already present, the
// first is not called.
OpResult DependencyChecker::install_directx_offline(const PercentCallback& progress_callback,
                                                    const PercentCallback& unpack_progress) const {
    try {
        // A copy shipped with the program is only read; a download goes where the player can
        // write, never into the program's folder.
        const fs::path shipped = paths_.tools_folder / DX_OFFLINE_ARCHIVE;
        // Decided once and kept, because it also tells below whether the archive may be deleted.
        // The shipped copy wins over a downloaded one.
        const bool use_shipped = exists_quietly(shipped);
        const fs::path archive =
            use_shipped ? shipped : paths_.download_folder / DX_OFFLINE_ARCHIVE;
        if (!use_shipped && !exists_quietly(archive)) {
            if (!_download_file(offline_installer_url(), archive, progress_callback))
                return {false, "Failed to download offline installer."};
        }
        // A damaged download would fail the same way at every attempt: drop it so the next
        // attempt downloads it again.
        ArchiveListing listing = list_archive(archive);
        // Listed here although _run_installer_from_archive lists it again, since only this method
        // knows whether the archive is a download it may remove.
        if (!listing.ok) {
            std::error_code ignored;
            if (!use_shipped) fs::remove(archive, ignored);
            return fail(DX_OFFLINE_ERROR, listing.error);
        }
        return _run_installer_from_archive(archive, DX_OFFLINE_INSTALLER, DX_OFFLINE_ERROR,
                                           unpack_progress);
    } catch (const std::exception& e) {
        return fail(DX_OFFLINE_ERROR, e.what());
    }
}

// Common path of both DirectX installers. The name is looked up before anything is unpacked, and
// from the fresh folder on, each failure return calls discard first, so a failed attempt takes its
// files with it.
OpResult DependencyChecker::_run_installer_from_archive(
    const fs::path& archive, std::string_view exe_name, std::string_view error_prefix,
    const PercentCallback& progress_callback) const {
    ArchiveListing listing = list_archive(archive);
    if (!listing.ok) return fail(error_prefix, listing.error);
    // The installer is the member of exactly that name at the archive's root; without it there
    // is nothing to unpack for.
    if (std::find(listing.names.begin(), listing.names.end(), exe_name) == listing.names.end())
        return {false, std::string(exe_name) + " not found in archive."};

    // Has to run before the new folder is made, as that one carries the same prefix and would be
    // removed as well.
    remove_old_extractions(paths_.temp_folder, DX_TEMP_PREFIX);
    std::string error;
    const fs::path folder = make_fresh_folder(paths_.temp_folder, DX_TEMP_PREFIX, error);
    if (folder.empty()) return fail(error_prefix, error);
    auto discard = [&folder] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    };

    // Starts at -1 so that 0 percent is reported too; each percentage is then passed on once,
    // however many chunks fall into it.
    int reported = -1;
    ExtractProgress on_progress = [&](std::uint64_t done, std::uint64_t total) {
        if (!progress_callback || total == 0) return true;
        // With a declared total of 200 MB, 3 MB done give 300 / 200 = 1 percent. Up to 4 MB the
        // value stays 1 and the callback is not called again.
        const int percent = static_cast<int>(std::min<std::uint64_t>(done * 100 / total, 100));
        if (percent == reported) return true;
        reported = percent;
        return progress_callback(percent);
    };
    // on_progress is handed over even without a callback; it then returns true each time and the
    // extraction runs through.
    ArchiveExtraction extraction =
        extract_all_members(archive, folder, DX_EXTRACT_MAX_BYTES, on_progress);
    if (!extraction.ok) {
        discard();
        return fail(error_prefix, extraction.error);
    }

    // The member was listed, but what gets started is the file on disk, so that is checked once
    // more.
    const fs::path installer = folder / exe_name;
    std::error_code ec;
    if (!fs::is_regular_file(installer, ec)) {
        discard();
        return {false, std::string(exe_name) + " not found in archive."};
    }
    // A started installer runs from the folder; the next install removes it.
    if (!platform::start_installer(installer, error)) {
        discard();
        return fail(error_prefix, error);
    }
    return {true, "DirectX Installer launched."};
}

// Returns only success or failure; the reason goes to the log, and the caller shows a general
// text. Expects a destination without an archive worth keeping, since a failure removes what lies
// there.
bool DependencyChecker::_download_file(const std::string& url, const fs::path& destination,
                                       const PercentCallback& progress_callback) const {
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);

    // Bytes at the last report, not a percentage. It starts at 0, so a call with nothing received
    // yet reports nothing.
    std::int64_t reported = 0;
    net::ProgressCallback on_progress = [&](std::int64_t done, std::int64_t total) {
        // An unknown total gives no percentage, so the download goes on without reports. A count
        // that has not grown is passed over as well.
        if (!progress_callback || total <= 0 || done <= reported) return true;
        // Holds reports back until a full block has arrived since the last one; the end of the
        // file is let through, so 100 percent is reported even when the last piece is small. The
        // player's cancel is noticed only at a report.
        if (done - reported < DOWNLOAD_BLOCK_BYTES && done < total) return true;
        reported = done;
        // 30 MB of 120 MB give 3000 / 120 = 25 percent. The clamp keeps a count beyond the
        // announced total at 100.
        const int percent = static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
        return progress_callback(percent);
    };

    net::RequestOptions options;
    options.timeout = DOWNLOAD_TOTAL_LIMIT;
    options.connect_timeout = DOWNLOAD_CONNECT_TIMEOUT;
    options.low_speed_bytes = DOWNLOAD_LOW_SPEED_BYTES;
    options.low_speed_time = DOWNLOAD_LOW_SPEED_TIME;
    // The archive holds an installer that is started: every hop is HTTPS with a verified
    // certificate, and the size is capped.
    options.https_only = true;
    // A positive limit in the options replaces the built-in one; 0 or less means the built-in
    // limit, never no limit.
    options.max_download_bytes =
        options_.download_max_bytes > 0 ? options_.download_max_bytes : DOWNLOAD_MAX_BYTES;

    // The client writes beside the destination and renames only a complete body, so a failed or
    // cancelled download leaves no archive behind.
    net::HttpResponse response =
        net::HttpClient({options_.ca_file}).download(url, destination, on_progress, options);
    if (response.ok()) return true;
    // A cancel is the player's own choice and is not logged as an error, though the method still
    // returns false.
    if (response.error != net::HttpError::cancelled)
        log_line("Download Error: " + response.reason());
    fs::remove(destination, ec);
    return false;
}

// ---- FPS HID Fix ----

OpResult DependencyChecker::install_fps_hid_fix() const {
    // The cheap checks come first: path, archive and folder are settled before a temporary folder
    // is made or anything is extracted.
    try {
        const std::string game_path = _game_path();
        if (game_path.empty()) return {false, "Game path not set."};
        const fs::path folder = game_folder(game_path);
        const fs::path archive = paths_.tools_folder / HID_FIX_ARCHIVE;
        if (!exists_quietly(archive)) return {false, "HIDFIX.zip not found."};
        // Without a folder the file would land wherever the program happens to run.
        if (folder.empty()) return fail(HID_INSTALL_ERROR, "the game path has no folder part");

        std::string error;
        const fs::path temp = make_fresh_folder(paths_.temp_folder, HID_TEMP_PREFIX, error);
        if (temp.empty()) return fail(HID_INSTALL_ERROR, error);
        // The member may lie in a folder of the archive, and that folder is kept below temp. For
        // this reason the steps below use extraction.written instead of building the path from the
        // DLL's name.
        ArchiveExtraction extraction = extract_first_member_ending_in(archive, "dinput8.dll", temp);
        if (!extraction.ok) return fail(HID_INSTALL_ERROR, extraction.error);
        // Tested after ok, because a search without a match is reported as ok with found false;
        // written would be empty then.
        if (!extraction.found) return {false, "dinput8.dll not found in HIDFIX.zip"};

        const fs::path dest = folder / HID_FIX_DLL;
        std::error_code ec;
        // A copy over a link would write into the file it points to, wherever that is: the link
        // goes first and the fix lands as a file of its own (the elevated move replaces the
        // link itself too).
        if (platform::is_link(dest) && (!fs::remove(dest, ec) || ec))
            return _elevated_copy(extraction.written, dest);
        platform::copy_file_over(extraction.written, dest, ec);
        // Any error of the direct copy leads to the elevated one, not only missing rights. A game
        // folder below Program Files is the usual case.
        if (ec) return _elevated_copy(extraction.written, dest);
        // Gives the installed DLL the time it had in the archive. The fix is in place by now, so a
        // failure here does not change the result.
        const auto modified = fs::last_write_time(extraction.written, ec);
        if (!ec) fs::last_write_time(dest, modified, ec);
        return {true, "FPS HID Fix installed successfully."};
    } catch (const std::exception& e) {
        return fail(HID_INSTALL_ERROR, e.what());
    }
}

// Tries a plain removal first and asks for elevated rights only when that fails. A fix that is not
// there counts as success, so calling this twice does no harm.
OpResult DependencyChecker::uninstall_fps_hid_fix() const {
    try {
        const std::string game_path = _game_path();
        const fs::path folder = game_folder(game_path);
        if (game_path.empty() || folder.empty()) return {false, "Game path not set."};
        const fs::path target = folder / HID_FIX_DLL;
        std::error_code ec;
        // Looks at the entry itself and does not follow a link: a link whose target is gone still
        // counts as installed and can be removed.
        const fs::file_status status = fs::symlink_status(target, ec);
        if (status.type() == fs::file_type::not_found)
            return {true, "FPS HID Fix is not installed."};
        // All three conditions have to hold: the status could be read, something was removed and
        // no error came up. Otherwise the elevated way is taken, also when the status itself was
        // unreadable.
        if (!ec && fs::remove(target, ec) && !ec) return {true, "FPS HID Fix uninstalled."};
        return _elevated_delete(target);
    } catch (const std::exception& e) {
        return fail(HID_UNINSTALL_ERROR, e.what());
    }
}

// Stricter than the install about the path: it has to exist on disk, not just be set. Only the
// presence of the DLL is checked, not its contents.
OpResult DependencyChecker::check_fps_hid_fix() const {
    try {
        const std::string game_path = _game_path();
        if (game_path.empty() || !exists_quietly(platform::path_from_utf8(game_path)))
            return {false, "Game path not configured or invalid."};
        if (exists_quietly(game_folder(game_path) / HID_FIX_DLL))
            return {true, "FPS HID Fix (dinput8.dll) found."};
        return {false, "FPS HID Fix (dinput8.dll) not found."};
    } catch (const std::exception&) {
        return {false, "Game path not configured or invalid."};
    }
}

// Both texts are built before anything is written or started, so a path that cannot be put into
// either script ends here with the reason. The caller leaves the source file in place for the
// script to copy.
OpResult DependencyChecker::_elevated_copy(const fs::path& source, const fs::path& dest) const {
    ScriptText batch = files_op_copy_batch(source, dest);
    if (!batch.ok) return fail(HID_INSTALL_ERROR, batch.error);
    ScriptText shell = files_op_copy_shell(source, dest);
    if (!shell.ok) return fail(HID_INSTALL_ERROR, shell.error);
    OpResult started = _start_files_op(batch.text, shell.text);
    if (!started.success) return fail(HID_INSTALL_ERROR, started.message);
    return {true, std::string(HID_FIX_ELEVATED_COPY_TEXT)};
}

// The counterpart of _elevated_copy for removal, with the same order: both texts first, then the
// start. Success means that the script was started, not that the file is gone.
OpResult DependencyChecker::_elevated_delete(const fs::path& target) const {
    ScriptText batch = files_op_delete_batch(target);
    if (!batch.ok) return fail(HID_UNINSTALL_ERROR, batch.error);
    ScriptText shell = files_op_delete_shell(target);
    if (!shell.ok) return fail(HID_UNINSTALL_ERROR, shell.error);
    OpResult started = _start_files_op(batch.text, shell.text);
    if (!started.success) return fail(HID_UNINSTALL_ERROR, started.message);
    return {true, "Requesting Admin permissions to delete file..."};
}

// Writes files_op.bat and its shell twin into the temporary folder and starts the script
// elevated. The shell's answer to the start is not examined, only whether anything started.
OpResult DependencyChecker::_start_files_op(const std::string& batch_text,
                                            const std::string& shell_text) const {
    const fs::path batch = paths_.temp_folder / FILES_OP_SCRIPT_NAME;
    const fs::path shell = paths_.temp_folder / FILES_OP_SHELL_NAME;
    // The shell twin only where it is what runs; Windows would keep it for nothing.
    if (platform::batch_files_run_as_shell_twins())
        if (FileResult written = write_file_atomically(shell, shell_text); !written.ok)
            return {false, written.error};
    // Written on every system, unlike the twin, because it is the path handed to start_elevated.
    // Both files have to be complete before the start, so a failed write returns without starting
    // anything.
    if (FileResult written = write_file_atomically(batch, batch_text); !written.ok)
        return {false, written.error};
    std::string error;
    // The message carries no prefix here; _elevated_copy and _elevated_delete each add their own.
    if (!options_.start_elevated(batch, L"", error)) return {false, error};
    return {true, {}};
}

}  // namespace tarnwick
