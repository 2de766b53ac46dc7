/*
 * Reads add-on ZIP archives and unpacks them into a folder the caller names. Each public function
 * opens the archive through open_zip_for_reading, collects the member names, then works by index,
 * so names[i] has to stay the name of member i. The bytes go through extract_member, which turns
 * the name into a relative path with safe_member_path, checks the size limits and copies the data
 * in chunks. Failures, exceptions included, come back as a result with ok false or as an empty
 * value with an error text. Files finished before a failure stay in the folder, so the caller
 * discards it.
 */
#include "services/game/addon_archive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "platform/file_open.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "services/core/file_names.h"
#include "services/core/script_text.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// Also sets how often progress is reported: the callback runs once per chunk read, so a larger
// chunk makes a cancel slower to take effect.
constexpr std::size_t READ_CHUNK = 64 * 1024;
constexpr int FRESH_FOLDER_TRIES = 100;

using ArchiveHandle = ZipArchive;

// The handle is local to extract_member, so a member is closed on every return path there, before
// the archive its caller holds.
struct MemberCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using MemberHandle = std::unique_ptr<zip_file_t, MemberCloser>;

// The unsigned char parameter matters: std::tolower is undefined for negative values, which the
// bytes of a non-ASCII name would be where char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Puts the archive's file name in front of the bare reason from open_zip_for_reading. Only the
// file name is shown, not the folder it lies in.
ArchiveHandle open_archive(const fs::path& archive, std::string& error) {
    std::string why;
    ArchiveHandle handle = open_zip_for_reading(archive, why);
    if (!handle)
        error =
            platform::path_for_message(archive.filename()) + " is not a usable ZIP archive: " + why;
    return handle;
}

// Appends the names in index order, without skipping one, because the extraction functions use the
// position in names as the member index. After a failure names may hold a part of the list, so
// callers drop it.
bool member_names(zip_t* archive, std::vector<std::string>& names, std::string& error) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // The count is checked before the loop, so an archive with too many entries costs no memory
    // for their names. The negative test comes first because the cast would turn -1 into a huge
    // number.
    if (count < 0 || static_cast<std::uint64_t>(count) > MAX_ARCHIVE_MEMBERS) {
        error = "the archive has too many members";
        return false;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!name) {
            error = std::string("cannot read a member name: ") + zip_strerror(archive);
            return false;
        }
        names.emplace_back(name);
    }
    return true;
}

// ZIP has no separate flag for folders here: a trailing separator in the name marks one. The
// backslash counts too, for archives written with Windows separators.
bool is_directory_name(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Best effort: a file whose time cannot be set is still a good extraction, so the error is
// dropped.
void set_modification_time(const fs::path& file, time_t mtime) {
    std::error_code ignored;
    const auto sys = std::chrono::system_clock::from_time_t(mtime);
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(sys), ignored);
}

// What one extraction may take, and whom it tells how far it is.
struct ExtractBudget {
    // max_total is the limit extract_member enforces; declared_total serves only as the second
    // argument of the progress call. A default budget therefore has the full limit and reports
    // nothing.
    std::uint64_t max_total = MAX_ARCHIVE_TOTAL_BYTES;
    std::uint64_t declared_total = 0;
    const ExtractProgress* progress = nullptr;
};

// Writes member index to folder/<its safe path>; total counts the bytes of this extraction.
bool extract_member(zip_t* archive, zip_uint64_t index, const std::string& name,
                    const fs::path& folder, std::uint64_t& total, fs::path& written,
                    std::string& error, const ExtractBudget& budget = {}) {
    // The name is judged before anything touches the disk. One refused name fails the whole
    // extraction rather than being skipped.
    const fs::path relative = safe_member_path(name);
    if (relative.empty()) {
        error = "unsafe member name in archive: " + name;
        return false;
    }
    const fs::path target = folder / relative;
    std::error_code ec;
    // A folder entry is only created: it adds nothing to total and leaves written as it was. One
    // that exists already is no error.
    if (is_directory_name(name)) {
        fs::create_directories(target, ec);
        if (ec) {
            error = "cannot create " + platform::path_for_message(target) + ": " + ec.message();
            return false;
        }
        return true;
    }

    zip_stat_t stat;
    zip_stat_init(&stat);
    // Without a valid size neither the limits below nor the length checks after reading would have
    // anything to compare with, so such a member is refused.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        error = "cannot read the size of " + name + ": " + zip_strerror(archive);
        return false;
    }
    // The member test comes first and bounds stat.size, so the sum on the right cannot wrap
    // around. With the default limit of 2048 MB, 1536 MB already written and a member of 600 MB
    // make 2136 MB, and the member is refused.
    if (stat.size > MAX_ARCHIVE_MEMBER_BYTES || total + stat.size > budget.max_total) {
        error = "member too large: " + name;
        return false;
    }
    // An archive need not list its folders as entries of their own, or may list them after their
    // files, so the parent folders are made here.
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
        error = "cannot create " + platform::path_for_message(target.parent_path()) + ": " +
                ec.message();
        return false;
    }
    // Opened before the target file, so a member the library cannot open leaves no empty file
    // behind.
    MemberHandle member(zip_fopen_index(archive, index, 0));
    if (!member) {
        error = "cannot open " + name + ": " + zip_strerror(archive);
        return false;
    }
    std::FILE* out = platform::open_file_for_write(target);
    if (!out) {
        error = "cannot write " + platform::path_for_message(target) + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(READ_CHUNK);
    std::uint64_t got = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(member.get(), buffer.data(), buffer.size());
        if (n < 0) {
            error = "cannot read " + name + ": " + zip_file_strerror(member.get());
            ok = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
        // The declared size is what the limits were checked against: never take more.
        if (got > stat.size) {
            error = "member " + name + " is larger than the archive says";
            ok = false;
            break;
        }
        // Asked before the chunk is written, with that chunk already counted. A member of 100 KB
        // read in full chunks reports total + 65536, then total + 102400. Returning false ends the
        // extraction as "cancelled".
        if (budget.progress && *budget.progress &&
            !(*budget.progress)(total + got, budget.declared_total)) {
            error = "cancelled";
            ok = false;
            break;
        }
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out) !=
            static_cast<std::size_t>(n)) {
            error =
                "cannot write " + platform::path_for_message(target) + ": " + std::strerror(errno);
            ok = false;
            break;
        }
    }
    // The data ended early. Only a member of exactly its declared size counts as extracted.
    if (ok && got != stat.size) {
        error = "member " + name + " is shorter than the archive says";
        ok = false;
    }
    // Buffered data may reach the disk only at the close, so a full disk can show up here first.
    // The file is closed in every case, but an earlier error keeps its message.
    if (std::fclose(out) != 0 && ok) {
        error = "cannot write " + platform::path_for_message(target) + ": " + std::strerror(errno);
        ok = false;
    }
    // Runs after the close, since Windows commonly refuses to remove an open file. A partial file
    // never stays under the member's name.
    if (!ok) {
        fs::remove(target, ec);
        return false;
    }
    // Set after the close, because writing would change the time again. The HID fix install later
    // copies this time to the game folder.
    if (stat.valid & ZIP_STAT_MTIME) set_modification_time(target, stat.mtime);
    total += got;
    written = target;
    return true;
}

}  // namespace

// strerror and the zip_error text are copied into error before the objects they come from are
// released. The last two arguments of the source, 0 and -1, mean the whole file from its start.
ZipArchive open_zip_for_reading(const fs::path& path, std::string& error) {
    std::FILE* file = platform::open_file_for_read(path);
    if (!file) {
        error = std::strerror(errno);
        return nullptr;
    }
    zip_error_t why;
    zip_error_init(&why);
    // The source owns the file from here on, also when opening the archive fails.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &why);
    if (!source) {
        std::fclose(file);
        error = zip_error_strerror(&why);
        zip_error_fini(&why);
        return nullptr;
    }
    // A failed open does not take over the source, so it is freed here, which also closes the
    // file. After a successful open the archive owns both.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &why);
    if (!archive) {
        zip_source_free(source);
        error = zip_error_strerror(&why);
        zip_error_fini(&why);
        return nullptr;
    }
    zip_error_fini(&why);
    return ZipArchive(archive);
}

// Checks the name part by part and rebuilds it from the parts that pass. "a\b/c.dll" gives
// a/b/c.dll, while "a/../c.dll" and "a//c.dll" give an empty path.
fs::path safe_member_path(std::string_view name) {
    try {
        // Only one separator is taken off: "maps/" becomes "maps", but "maps//" still ends in an
        // empty part and is refused. A lone "/" becomes empty and is refused on the next line.
        if (is_directory_name(name)) name.remove_suffix(1);
        if (name.empty() || name.front() == '/' || name.front() == '\\') return {};
        fs::path out;
        for (;;) {
            const std::size_t end = name.find_first_of("/\\");
            const std::string_view part = name.substr(0, end);
            // Windows drops a trailing dot or blank, so "..." or ".. " would mean "..", and it
            // takes "NUL" or "con.txt" for a device, not a file.
            if (part.empty() || part == "." || part == ".." || part.back() == '.' ||
                part.back() == ' ' || is_reserved_device_name(part))
                return {};
            // The colon in this list is what stops drive letters such as "C:\x". Control
            // characters are tested first, as strchr would also find the terminating zero.
            for (unsigned char c : part)
                if (c < 0x20 || c == 0x7F || std::strchr("<>:\"|?*", c)) return {};
            out /= platform::path_from_utf8(part);
            if (end == std::string_view::npos) return out;
            name.remove_prefix(end + 1);
        }
    } catch (const std::exception&) {
        return {};
    }
}

// Relies on create_directory returning true only for a folder it made itself, so an existing
// folder is never handed out. A name that is taken leads to another random number of up to twelve
// digits.
fs::path make_fresh_folder(const fs::path& parent, std::string_view prefix, std::string& error) {
    try {
        std::random_device random;
        std::mt19937_64 rng(random());
        for (int i = 0; i < FRESH_FOLDER_TRIES; ++i) {
            fs::path folder =
                parent / (std::string(prefix) + std::to_string(rng() % 1000000000000ull));
            std::error_code ec;
            if (fs::create_directory(folder, ec)) {
                fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
                return folder;
            }
            // Only a taken name is worth another try. Any other error, such as a parent that
            // cannot be written, would repeat, so it ends the loop at once.
            if (ec && ec != std::errc::file_exists) {
                error = "cannot create a temporary folder in " +
                        platform::path_for_message(parent) + ": " + ec.message();
                return {};
            }
        }
        error = "cannot create a temporary folder in " + platform::path_for_message(parent);
    } catch (const std::exception& e) {
        error = e.what();
    }
    return {};
}

namespace {

// The archive open, with its member names; empty (error set) when either fails.
ArchiveHandle open_listed(const fs::path& archive, std::vector<std::string>& names,
                          std::string& error) {
    ArchiveHandle handle = open_archive(archive, error);
    if (handle && !member_names(handle.get(), names, error)) return {};
    return handle;
}

}  // namespace

// On failure names is emptied, so a caller never sees part of a list.
ArchiveListing list_archive(const fs::path& archive) {
    ArchiveListing result;
    try {
        ArchiveHandle handle = open_archive(archive, result.error);
        if (!handle) return result;
        result.ok = member_names(handle.get(), result.names, result.error);
        if (!result.ok) result.names.clear();
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = e.what();
    }
    return result;
}

// Works in two passes over the same open archive: first the declared sizes of all members are
// added up, then the members are written in archive order. written stays empty in the result, as
// no single file stands for the whole.
ArchiveExtraction extract_all_members(const fs::path& archive, const fs::path& folder,
                                      std::uint64_t max_total_bytes,
                                      const ExtractProgress& progress) {
    ArchiveExtraction result;
    try {
        std::vector<std::string> names;
        ArchiveHandle handle = open_listed(archive, names, result.error);
        if (!handle) return result;
        // The sizes the archive declares are checked before anything is written; each member is
        // held to its declared size while it is written.
        ExtractBudget budget{max_total_bytes, 0, &progress};
        for (std::size_t i = 0; i < names.size(); ++i) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(handle.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
                result.error = "cannot read the size of " + names[i];
                return result;
            }
            // The sum before this line is within the limit, and the member limit is tested beside
            // it, so a huge declared size is refused even if adding it wraps around.
            budget.declared_total += stat.size;
            if (stat.size > MAX_ARCHIVE_MEMBER_BYTES || budget.declared_total > max_total_bytes) {
                result.error = "the archive unpacks to more than " +
                               std::to_string(max_total_bytes / (1024 * 1024)) + " MB";
                return result;
            }
        }
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            fs::path written;
            if (!extract_member(handle.get(), i, names[i], folder, total, written, result.error,
                                budget))
                return result;
        }
        result.ok = true;
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = e.what();
    }
    return result;
}

// The first match decides: if it cannot be extracted, later matches are not tried. The default
// budget applies, without progress.
ArchiveExtraction extract_first_member_ending_in(const fs::path& archive,
                                                 std::string_view lower_suffix,
                                                 const fs::path& folder) {
    ArchiveExtraction result;
    try {
        std::vector<std::string> names;
        ArchiveHandle handle = open_listed(archive, names, result.error);
        if (!handle) return result;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Only the member name is lowered, so lower_suffix has to be lower case already.
            // "Fix/DINPUT8.DLL" matches "dinput8.dll"; a folder entry does not, because its name
            // ends in a separator.
            if (!lower(names[i]).ends_with(lower_suffix)) continue;
            std::uint64_t total = 0;
            result.ok = extract_member(handle.get(), i, names[i], folder, total, result.written,
                                       result.error);
            return result;
        }
        // No match is not an error: ok is true and written is empty, so callers have to look at
        // found before using written.
        result.found = false;
        result.ok = true;
    } catch (const std::exception& e) {
        result.ok = false;
        result.error = e.what();
    }
    return result;
}

}  // namespace tarnwick
