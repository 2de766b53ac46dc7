#pragma once
// The player-name field of one of the game's profile files (Profiles/*.gdb in the data folder).
// Only that field is read or rewritten; the rest of the file is kept, moved when the name changes
// length, with its internal 32-bit offsets corrected.
//
// The field: K is the first "PlayerName" in the file, E the first zero byte at or after K + 10,
// S the first offset at or after E that is a multiple of 4 away from K. The name is UTF-16LE
// from S up to a zero code unit, then zero padding to the next multiple of 4.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/core/result.h"

namespace tarnwick {

class PlayerProfile {
  public:
    static constexpr std::string_view DEFAULT_PROFILE_FILE = "Profile000.gdb";
    static constexpr std::string_view PROFILES_FOLDER = "Profiles";
    // Profile files are a few kilobytes; anything this large is not one.
    static constexpr std::size_t MAX_PROFILE_BYTES = 16u * 1024 * 1024;

    // Where lines about unreadable profiles go (log_line unless given).
    using LogSink = std::function<void(std::string_view)>;

    // profile_file_name is a plain file name inside data_path/Profiles; anything else (a path,
    // "..") names no profile, so a hand-edited setting cannot point outside that folder.
    explicit PlayerProfile(std::filesystem::path data_path,
                           std::string profile_file_name = std::string(DEFAULT_PROFILE_FILE));

    const std::filesystem::path& data_path() const { return data_path_; }
    const std::filesystem::path& profile_file() const { return profile_file_; }

    // The ".gdb" files (any letter case) of data_path/Profiles, sorted by byte value; empty when
    // the folder is missing.
    static std::vector<std::string> find_profiles(const std::filesystem::path& data_path);

    // The player's name as UTF-8, or none (the reason is logged).
    std::optional<std::string> get_player_name() const;

    // Rewrites the field with new_name (UTF-8). A backup "<file>.bak" with the profile's time
    // stamp is made first; the profile is then replaced in one step, so a failed write leaves it
    // as it was.
    OpResult set_player_name(std::string_view new_name) const;

    // The name reading over bytes already in memory.
    static std::optional<std::string> read_player_name_from_bytes(std::string_view bytes,
                                                                  const LogSink& log = {});

    struct RenameResult {
        std::optional<std::string> bytes;  // the new file, or none with error set
        std::string error;
        std::int64_t shift = 0;  // new length minus old length
    };
    // The whole new file for new_name (UTF-8, non-empty), offsets corrected. Words overlapping
    // the key or the new field are text and never corrected.
    static RenameResult replace_player_name_in_bytes(std::string_view bytes,
                                                     std::string_view new_name);

  private:
    std::filesystem::path data_path_;
    std::filesystem::path profile_file_;
    bool plain_name_ = true;
};

}  // namespace tarnwick
