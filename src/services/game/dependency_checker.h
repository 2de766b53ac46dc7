#pragma once
// The game's add-ons: the DirectX 9 runtime (checked in the system library folder, installed by
// Microsoft's web installer or the June 2010 redistributable, downloaded on demand) and the
// mouse-input fix "FPS HID Fix" (a dinput8.dll beside the game's executable), installed or removed
// by an elevated script when the game folder is not writable.
//
// Every operation is synchronous, runs on the caller's thread, never throws, and returns
// (success or presence, message) with the message for the user to read.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "services/core/result.h"
#include "services/core/script_text.h"
#include "services/settings/config_manager.h"

namespace tarnwick {

inline constexpr std::string_view TOOLS_DIRECTORY = "dist/tools";
inline constexpr std::string_view DX_WEB_ARCHIVE = "dxwebsetup.zip";
inline constexpr std::string_view DX_WEB_INSTALLER = "dxwebsetup.exe";
inline constexpr std::string_view DX_OFFLINE_ARCHIVE = "directx_Jun2010_redist.zip";
inline constexpr std::string_view DX_OFFLINE_INSTALLER = "DXSETUP.exe";
inline constexpr std::string_view DX_OFFLINE_PATH = "/api/dist/directx_Jun2010_redist.zip";
inline constexpr std::string_view HID_FIX_ARCHIVE = "HIDFIX.zip";
inline constexpr std::string_view HID_FIX_DLL = "dinput8.dll";
// What an install answers once it has handed the copy to the elevated script.
inline constexpr std::string_view HID_FIX_ELEVATED_COPY_TEXT =
    "Requesting Admin permissions to copy file...";
// The libraries the game cannot do without, in the order they are reported.
inline constexpr std::string_view CRITICAL_DX9_DLLS[] = {"d3dx9_27.dll", "d3dx9_43.dll"};

// The redistributable download reports progress once per block of this many bytes.
inline constexpr std::int64_t DOWNLOAD_BLOCK_BYTES = 8192;
// A stalled download must not block the settings dialog for ever: it is given up when slower than
// DOWNLOAD_LOW_SPEED_BYTES per second for DOWNLOAD_LOW_SPEED_TIME.
inline constexpr long DOWNLOAD_LOW_SPEED_BYTES = 1024;
inline constexpr std::chrono::seconds DOWNLOAD_LOW_SPEED_TIME{30};
inline constexpr std::chrono::seconds DOWNLOAD_CONNECT_TIMEOUT{30};
// The whole transfer; only a safety net, the low-speed limit is what ends a stalled download.
inline constexpr std::chrono::hours DOWNLOAD_TOTAL_LIMIT{6};
// The real redistributable is about 100 MB; anything much larger is not it.
inline constexpr std::int64_t DOWNLOAD_MAX_BYTES = 150LL * 1024 * 1024;
// Most a DirectX archive may unpack to: the redistributable unpacks to about 100 MB; a small
// archive of padding must not fill the disk.
inline constexpr std::uint64_t DX_EXTRACT_MAX_BYTES = 512ull * 1024 * 1024;

// Called after each downloaded block with the percentage (0 to 100); false stops the download.
using PercentCallback = std::function<bool(int percent)>;

// Where the add-ons and the system's files are looked for; the defaults are the real places.
struct DependencyPaths {
    std::filesystem::path tools_folder;  // ruta_relativa("dist/tools")
    std::filesystem::path system_root;   // platform::system_root()
    std::filesystem::path temp_folder;   // platform::temp_folder()
    // Where the redistributable is downloaded to and kept: a folder the player can write (the
    // program's own folder may need administrator rights). The data folder when empty.
    std::filesystem::path download_folder = {};
};
DependencyPaths default_dependency_paths();

struct DependencyOptions {
    // Certificate authorities to trust instead of the system's store for the download (tests);
    // empty: the program's choice (net::HttpClient::default_ca_file).
    std::filesystem::path ca_file;
    // Starts files_op.bat; platform::start_elevated when empty.
    ElevatedStarter start_elevated;
    // Largest redistributable taken; DOWNLOAD_MAX_BYTES when 0.
    std::int64_t download_max_bytes = 0;
};

class DependencyChecker {
  public:
    explicit DependencyChecker(ConfigManager& config_manager);
    DependencyChecker(ConfigManager& config_manager, DependencyPaths paths,
                      DependencyOptions options = {});

    OpResult check_directx9() const;
    // Unpacks dxwebsetup.zip and starts the installer (see platform::start_installer).
    OpResult install_directx_web() const;
    // Takes the redistributable from the tools folder when it ships there, else from the download
    // folder, downloading it there first when it is not there yet; then unpacks and starts it.
    // progress_callback hears the download's percentage, unpack_progress the unpacking's; false
    // from either stops. Blocks for all of it: callers with a window run it on a worker. Only an
    // archive that holds the installer is unpacked, into a fresh temporary folder that is removed
    // again when the installer does not start; older such folders are removed first.
    OpResult install_directx_offline(const PercentCallback& progress_callback = {},
                                     const PercentCallback& unpack_progress = {}) const;

    OpResult install_fps_hid_fix() const;
    OpResult uninstall_fps_hid_fix() const;
    OpResult check_fps_hid_fix() const;

    // Whether the archive an install needs is in the tools folder. The program ships none of
    // Microsoft's files or the fix's library itself: without them the dialogs show the add-on as
    // unavailable, and the install answers with its "not found" message.
    bool web_installer_available() const;
    bool fps_hid_fix_available() const;

    // The download address: the [Advanced] directx_url override when present, else the built-in
    // host, followed by DX_OFFLINE_PATH. Only HTTPS is downloaded from, on every redirect too.
    std::string offline_installer_url() const;
    const DependencyPaths& paths() const { return paths_; }

  private:
    OpResult _run_installer_from_archive(const std::filesystem::path& archive,
                                         std::string_view exe_name, std::string_view error_prefix,
                                         const PercentCallback& progress_callback = {}) const;
    bool _download_file(const std::string& url, const std::filesystem::path& destination,
                        const PercentCallback& progress_callback) const;
    OpResult _elevated_copy(const std::filesystem::path& source,
                            const std::filesystem::path& dest) const;
    OpResult _elevated_delete(const std::filesystem::path& target) const;
    OpResult _start_files_op(const std::string& batch_text, const std::string& shell_text) const;
    std::string _game_path() const;

    ConfigManager& config_manager_;
    DependencyPaths paths_;
    DependencyOptions options_;
};

}  // namespace tarnwick
