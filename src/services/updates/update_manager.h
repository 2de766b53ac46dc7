#pragma once
// Keeps the program's own executable and the game's files current from the manifest published on
// the maker's site: compares each listed file's date with the file on disk, downloads one ZIP
// archive per chosen entry, and puts the new files in place, directly or through an elevated
// script that ends the program, moves the files and starts the program again.
//
// Both operations block and run on background threads; everything meant for the interface
// (message boxes, progress, the close request) is posted through the dispatcher. A check swaps
// in both lists at once, so a reader on another thread always sees one whole evaluation.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/core/async.h"
#include "services/updates/update_scripts.h"

namespace tarnwick {

class ConfigManager;

// One manifest entry, with the fields the check adds when it can place the file.
struct UpdateComponent {
    std::string id;                          // "launcher" marks the program itself
    std::optional<std::string> name;         // needed for installing
    std::string filename;                    // empty when the manifest gives none
    std::string relative_path;               // below the game folder; empty for the folder itself
    std::optional<std::string> latest_date;  // as published (may be invalid)
    std::optional<std::string> sha256;       // when published: the extracted file must match
    nlohmann::json manifest = nlohmann::json::object();  // the whole entry, other fields kept

    // Added by the check; none when the destination could not be determined.
    std::optional<std::filesystem::path> local_path;
    std::optional<std::string> local_date;  // YYYY-MM-DD (local time) or "Not Found"
    std::optional<std::string> status;      // one of the STATUS_* texts
};

// The manifest as entries; none with error when it is not a list of objects that each have an id.
std::optional<std::vector<UpdateComponent>> parse_update_manifest(const nlohmann::json& manifest,
                                                                  std::string& error);

// Where a game component's file goes below game_folder; none when its file or folder names are
// not safe on every system or the result would lie outside the folder, by its names or, with
// links followed, where it really is.
std::optional<std::filesystem::path> game_file_destination(
    const UpdateComponent& component, const std::filesystem::path& game_folder);

inline constexpr const char* STATUS_UPDATE_AVAILABLE = "Update Available";
inline constexpr const char* STATUS_UP_TO_DATE = "Up to date";
inline constexpr const char* STATUS_NOT_FOUND = "Not Found";
inline constexpr const char* STATUS_DATE_ERROR = "Date Error";

// One line of an installation report (fields named as the report prints them).
struct UpdateReportEntry {
    std::string Component;
    std::string Action;
    std::string Status;
    std::string Path;
    std::string Reason;
    bool operator==(const UpdateReportEntry&) const = default;
};

struct UpdateResult {
    bool success = false;
    std::string message;
    std::vector<UpdateReportEntry> report;
};

enum class MessageIcon { information, warning, error };

// A message box for the user; shown by the interface.
struct UserMessage {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::information;
};

// (percent 0-100, text). Always called through the dispatcher.
using UpdateProgressCallback = std::function<void(int, const std::string&)>;

struct UpdateManagerOptions {
    // Pauses between manifest attempts; the real sleep when empty.
    Sleeper sleeper;
    // Run on the interface thread (posted through the dispatcher). Empty: nothing is shown.
    std::function<void(const UserMessage&)> show_message;
    // Asks the application's top-level window to close; run on the interface thread.
    std::function<void()> request_close;
    // The running program and its process id; found out when empty / 0.
    std::filesystem::path executable_path;
    unsigned long process_id = 0;
    // The system's temporary folder; platform::temp_folder() when empty.
    std::filesystem::path temp_root;
    // platform::start_elevated when empty.
    ElevatedStarter start_elevated;
    // Certificate authorities to trust instead of the system's store (tests); empty: the
    // program's choice (net::HttpClient::default_ca_file).
    std::filesystem::path ca_file;
    // Largest update archive taken; UpdateManager::ARCHIVE_MAX_BYTES when 0.
    std::int64_t archive_max_bytes = 0;
    // What the elevated script starts the program with again; platform::own_arguments() when
    // none.
    std::optional<std::vector<std::string>> program_arguments;
    // Where the elevated script leaves how its moves went for the next start; the data folder's
    // UPDATE_OUTCOME_FILE_NAME when empty.
    std::filesystem::path outcome_file;
};

inline constexpr std::string_view UPDATE_OUTCOME_FILE_NAME = "update_outcome.txt";
inline constexpr std::size_t UPDATE_OUTCOME_MAX_BYTES = 1024 * 1024;

// The outcome an elevated update left in file, read and removed: success only when the script
// finished its moves and none failed, with one report line per file. None when there is no file.
std::optional<UpdateResult> take_update_outcome(const std::filesystem::path& file);

class UpdateManager {
  public:
    static constexpr int MANIFEST_ATTEMPTS = 5;
    static constexpr std::chrono::seconds MANIFEST_RETRY_PAUSE{2};
    static constexpr std::chrono::seconds MANIFEST_TIMEOUT{10};
    static constexpr std::size_t MANIFEST_MAX_BYTES = 1024 * 1024;
    // Archives: no answer at all for this long ends the download (a whole large file may take
    // longer than that).
    static constexpr std::chrono::seconds ARCHIVE_TIMEOUT{30};
    static constexpr std::chrono::hours ARCHIVE_TOTAL_TIMEOUT{2};
    static constexpr std::int64_t ARCHIVE_MAX_BYTES = 2LL * 1024 * 1024 * 1024;
    static constexpr std::int64_t MEMBER_MAX_BYTES = 2LL * 1024 * 1024 * 1024;
    // A file may unpack to at most this many times its packed size (game files pack to a
    // fraction, not a thousandth), or to INFLATE_FREE_BYTES whatever its ratio: a small archive
    // must not fill the disk.
    static constexpr std::uint64_t MAX_INFLATE_RATIO = 100;
    static constexpr std::uint64_t INFLATE_FREE_BYTES = 16 * 1024 * 1024;

    // The dispatcher runs calls on the interface thread.
    UpdateManager(ConfigManager& config_manager, Dispatcher dispatcher,
                  UpdateManagerOptions options = {});
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // Fetches the manifest and evaluates every entry. Returns the entries offered for
    // installation (possibly none), or nothing when no manifest address is set, the manifest
    // cannot be had after MANIFEST_ATTEMPTS tries, or it is not a list of entries with an id.
    // Unless silent, such a failure also posts a message box. Blocks; never throws.
    std::optional<std::vector<UpdateComponent>> check_for_updates(bool silent = false);

    // Downloads the given checked components and puts them in place. Nothing is applied when any
    // download fails. Blocks; never throws.
    UpdateResult download_and_apply_updates(const std::vector<UpdateComponent>& components,
                                            UpdateProgressCallback progress_callback = {});

    // Snapshots of the last successful check: every entry in manifest order, and those offered.
    std::vector<UpdateComponent> update_info() const;
    std::vector<UpdateComponent> updates_available() const;
    // Why the last check gave nothing; empty after a successful one.
    std::string last_check_error() const;

    // Moves each source over its dest in order, creating dest's folder when missing; stops at the
    // first failure. False with error.
    bool _apply_direct(const std::vector<UpdateOperation>& operations, std::string& error);
    // Writes fear_updater.bat (and its POSIX twin) to the temporary folder, starts it elevated
    // and, once it started, posts the close request. False with error when it could not start.
    // The script removes cleanup_folder at its end when one is given.
    bool _apply_with_admin(const std::vector<UpdateOperation>& operations, std::string& error,
                           const std::filesystem::path& cleanup_folder = {});

  private:
    struct Lists {
        std::vector<UpdateComponent> update_info;
        std::vector<UpdateComponent> updates_available;
    };

    void post(std::function<void()> call);
    void post_message(UserMessage message);
    void fail_check(bool silent, const std::string& error, UserMessage message);
    // The folder of the configured game executable when it exists.
    std::optional<std::filesystem::path> current_game_folder() const;
    std::optional<std::filesystem::path> destination(
        const UpdateComponent& component,
        const std::optional<std::filesystem::path>& game_folder) const;
    std::filesystem::path temp_root() const;
    std::string archive_base_url() const;
    bool download_component(const UpdateComponent& component, const std::filesystem::path& folder,
                            const UpdateProgressCallback& progress, UpdateOperation& operation,
                            std::string& error);

    ConfigManager& config_;
    Dispatcher dispatcher_;
    UpdateManagerOptions options_;

    mutable std::mutex mutex_;
    std::shared_ptr<const Lists> lists_;
    std::string last_check_error_;
};

}  // namespace tarnwick
