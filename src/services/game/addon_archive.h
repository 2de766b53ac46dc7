#pragma once
// Reading the add-on ZIP archives (libzip). Archives come from outside, so they are opened with
// consistency checks, members are looked up by their exact names, every member's size is checked
// while it is read, and nothing is ever written outside the fresh folder the caller names.
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct ZipArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveCloser>;

// Opens a ZIP archive read-only, with consistency checks. The file is opened by the platform
// layer and handed to the ZIP library as an open file, so paths reach it in one encoding on every
// system. Null with error (the reason only) when it cannot.
ZipArchive open_zip_for_reading(const std::filesystem::path& path, std::string& error);

// Limits for one archive, far above the real add-ons (the redistributable is about 100 MB).
inline constexpr std::uint64_t MAX_ARCHIVE_MEMBER_BYTES = 1024ull * 1024 * 1024;
inline constexpr std::uint64_t MAX_ARCHIVE_TOTAL_BYTES = 2048ull * 1024 * 1024;
inline constexpr std::size_t MAX_ARCHIVE_MEMBERS = 20000;

struct ArchiveListing {
    bool ok = false;
    std::string error;
    std::vector<std::string> names;  // in archive order
};

struct ArchiveExtraction {
    bool ok = false;
    std::string error;
    bool found = true;              // for a single member: whether one matched
    std::filesystem::path written;  // for a single member: where it went
};

// The members' names in archive order.
ArchiveListing list_archive(const std::filesystem::path& archive);

// Bytes written so far and the archive's declared total; false stops the extraction.
using ExtractProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Extracts every member below folder, keeping the folders of their names. Nothing is written
// when the declared sizes add up to more than max_total_bytes.
ArchiveExtraction extract_all_members(const std::filesystem::path& archive,
                                      const std::filesystem::path& folder,
                                      std::uint64_t max_total_bytes = MAX_ARCHIVE_TOTAL_BYTES,
                                      const ExtractProgress& progress = {});

// Extracts only the first member (in archive order) whose lower-cased name ends in
// lower_suffix, keeping the folders of its name. found is false when none matches.
ArchiveExtraction extract_first_member_ending_in(const std::filesystem::path& archive,
                                                 std::string_view lower_suffix,
                                                 const std::filesystem::path& folder);

// The relative path a member name stands for, or empty when the name could leave the folder or
// cannot be a file name on Windows (absolute, drive letter, "..", reserved characters, control
// characters, a part ending in a dot or blank, a device name such as "CON" or "nul.txt"). Both
// separators count.
std::filesystem::path safe_member_path(std::string_view name);

// A new, uniquely named folder under parent (only the user may enter it). Empty with error set
// when none could be made.
std::filesystem::path make_fresh_folder(const std::filesystem::path& parent,
                                        std::string_view prefix, std::string& error);

}  // namespace tarnwick
