/*
 * Finds out which parts of the program and the game are out of date, fetches the new files and
 * puts them in place. A check downloads a JSON list, works out each entry's destination, compares
 * dates and publishes the result as one snapshot under the mutex. Installing takes components with
 * the destinations a check gave them, unpacks each into its own temporary folder and moves the
 * files only when all downloads succeeded. The moves are made directly or by an elevated script,
 * whose outcome file is read back later. Callbacks go through the dispatcher when there is one.
 */
#include "services/updates/update_manager.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "net/http_client.h"
#include "net/json_util.h"
#include "platform/file_copy.h"
#include "platform/platform.h"
#include "platform/sha256.h"
#include "platform/system_info.h"
#include "platform/utf8_path.h"
#include "services/core/file_util.h"
#include "services/core/log.h"
#include "services/core/text_trim.h"
#include "services/core/web_hosts.h"
#include "services/game/addon_archive.h"
#include "services/settings/config_manager.h"

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The list entry with this id is the program itself: its destination is the running executable,
// not a path in the game folder, and its installation goes through the elevated script.
constexpr const char* LAUNCHER_ID = "launcher";
constexpr std::string_view ARCHIVE_FOLDER = "/api/updates/";
constexpr std::size_t COPY_BLOCK_BYTES = 8192;
constexpr int MANIFEST_MAX_DEPTH = 32;
constexpr int TEMP_FOLDER_TRIES = 100;
constexpr std::string_view OUTCOME_HEADER = "tarnwick update";

// Manifest text on a log line: no control characters, so it cannot fake other lines.
std::string printable(std::string_view text) {
    // Bytes from 0x80 up are kept, so UTF-8 names stay readable. Tabs and line ends become "?",
    // which the outcome file relies on too, because it separates fields with tabs and entries with
    // line ends.
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
    return out;
}

std::string lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string random_hex() {
    // Two values of eight hex digits each fill sixteen characters, and the seventeenth byte holds
    // the terminator. The result is only very likely to be unused, so the code that creates a
    // folder from it still checks that the folder is new.
    std::random_device random;
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%08x%08x", random(), random());
    return buffer;
}

// YYYY-MM-DD with a four-digit year and a real calendar day.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
    // The length and both dashes are checked first, so the fixed spans below stay inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int fields[3] = {0, 0, 0};
    const std::pair<std::size_t, std::size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < spans[i].second; ++k) {
            const char c = text[spans[i].first + k];
            if (c < '0' || c > '9') return std::nullopt;
            // Digits build up from the left: a month of "07" gives 0 and then 7, and "12" gives 1
            // and then 12.
            fields[i] = fields[i] * 10 + (c - '0');
        }
    }
    const std::chrono::year_month_day date{std::chrono::year(fields[0]),
                                           std::chrono::month(static_cast<unsigned>(fields[1])),
                                           std::chrono::day(static_cast<unsigned>(fields[2]))};
    // The digits alone would let month 13 or 30 February through; ok() knows the month lengths and
    // leap years.
    if (!date.ok()) return std::nullopt;
    return date;
}

// The file's modification day in local time; none when the file is missing or unreadable.
std::optional<std::string> local_modification_date(const fs::path& path) {
    static std::mutex localtime_mutex;  // std::localtime shares one buffer
    std::error_code ec;
    if (!fs::exists(path, ec) || ec) return std::nullopt;
    const auto written = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before it becomes a time_t.
    const auto system_time = std::chrono::file_clock::to_sys(written);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(system_time));
    std::lock_guard lock(localtime_mutex);
    // The result points into the shared buffer, so the lock has to be held until strftime has read
    // it.
    const std::tm* local = std::localtime(&seconds);
    if (!local) return std::nullopt;
    char buffer[16];
    // Ten characters are the shape parse_date accepts. check_for_updates counts on that when it
    // dereferences the parsed local date without a test.
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d", local) != 10) return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> string_field(const nlohmann::json& entry, const char* key) {
    // A missing key and a value of another type look the same to the caller, so a number where
    // text belongs does not throw.
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool is_https(std::string_view url) {
    return lower(std::string(url.substr(0, 8))) == "https://";
}

// Write access by trying it: the same answer on every system, and a missing folder fails it.
bool folder_is_writable(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    // The random part keeps the probe from hitting an existing file or the probe of another
    // running copy.
    const fs::path probe = folder / (".tarnwick-write-test-" + random_hex());
    std::FILE* file = platform::open_file_for_write(probe);
    if (!file) return false;
    std::fclose(file);
    fs::remove(probe, ec);
    return true;
}

// Whether new files can go into folder without administrator rights: not below Program Files,
// and writable by us. A missing folder is created first (the destination was checked to lie in
// the game folder); when that is refused, the elevated script creates it.
bool can_write_directly(const fs::path& folder) {
    // The words are looked for anywhere in the path and in any case, so "Program Files (x86)"
    // counts too. This test comes first so that no folder is created there.
    if (lower(platform::path_for_message(folder)).find("program files") != std::string::npos)
        return false;
    std::error_code ec;
    if (!fs::exists(folder, ec)) fs::create_directories(folder, ec);
    // An error left by the lookup or by the creation answers no, which sends the files through the
    // elevated script.
    return !ec && folder_is_writable(folder);
}

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Takes the member named exactly member_name out of the archive into target, checking its size
// while reading. sha256 receives the file's digest in lower-case hex. False with error.
bool extract_member(const fs::path& archive_path, const std::string& member_name,
                    const fs::path& target, std::string& sha256, std::string& error) {
    std::string why;
    const ZipArchive archive = open_zip_for_reading(archive_path, why);
    if (!archive) {
        error = "the archive cannot be opened: " + why;
        return false;
    }
    // Without flags the full member name is compared, including its case, so a file inside a
    // folder of the archive does not match its bare name.
    const zip_int64_t index = zip_name_locate(archive.get(), member_name.c_str(), 0);
    if (index < 0) {
        error = "the archive holds no file named " + member_name;
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The valid mask tells which fields libzip could fill in. Without a known size none of the
    // limits below could be applied.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE)) {
        error = std::string("the archive cannot be read: ") + zip_strerror(archive.get());
        return false;
    }
    if (stat.size > static_cast<zip_uint64_t>(UpdateManager::MEMBER_MAX_BYTES)) {
        error = member_name + " in the archive is too large";
        return false;
    }
    // The declared size is what may come out (checked while reading), so the ratio is checked
    // before anything is written.
    if (stat.size > UpdateManager::INFLATE_FREE_BYTES &&
        (!(stat.valid & ZIP_STAT_COMP_SIZE) ||
         stat.size / UpdateManager::MAX_INFLATE_RATIO > stat.comp_size)) {
        error = member_name + " in the archive unpacks to more than " +
                std::to_string(UpdateManager::MAX_INFLATE_RATIO) +
                " times its packed size; such an archive is not taken";
        return false;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> member(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
    if (!member) {
        error = std::string("the archive cannot be read: ") + zip_strerror(archive.get());
        return false;
    }
    // The digest is set up before the target is opened, so a failure here leaves no file behind.
    platform::Sha256 digest;
    if (!digest.ok()) {
        error = "the checksum cannot be computed";
        return false;
    }
    std::FILE* out = platform::open_file_for_write(target);
    if (!out) {
        error = "cannot write " + platform::path_for_message(target);
        return false;
    }
    // For failures while the output is open: it is closed first, since Windows usually refuses to
    // remove an open file, and then deleted so that no partial file stays behind.
    auto fail = [&](std::string why) {
        std::fclose(out);
        std::error_code ec;
        fs::remove(target, ec);
        error = std::move(why);
        return false;
    };
    char buffer[COPY_BLOCK_BYTES];
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t read = zip_fread(member.get(), buffer, sizeof buffer);
        if (read < 0)
            return fail(std::string("the archive is damaged: ") + zip_file_strerror(member.get()));
        if (read == 0) break;
        // The sum is tested before the block is written, so nothing beyond the declared size
        // reaches the disk. For 10,000 declared bytes, blocks of 8192 and 1808 are fine, and one
        // more byte is refused.
        total += static_cast<zip_uint64_t>(read);
        // The declared size is checked against what really comes out.
        if (total > stat.size) return fail(member_name + " in the archive is larger than declared");
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(read), out) !=
            static_cast<std::size_t>(read))
            return fail("cannot write " + platform::path_for_message(target));
        if (!digest.update(buffer, static_cast<std::size_t>(read)))
            return fail("the checksum cannot be computed");
    }
    if (total != stat.size) return fail(member_name + " in the archive is incomplete");
    // fclose writes out what is still buffered, so a full disk may show only here. The stream is
    // gone even when this fails, so the lambda above, which closes it again, must not be used any
    // more.
    if (std::fclose(out) != 0) {
        out = nullptr;
        std::error_code ec;
        fs::remove(target, ec);
        error = "cannot write " + platform::path_for_message(target);
        return false;
    }
    const auto hex = digest.finish_hex();
    if (!hex) {
        std::error_code ec;
        fs::remove(target, ec);
        error = "the checksum cannot be computed";
        return false;
    }
    sha256 = *hex;
    return true;
}

bool is_sha256_hex(const std::string& text) {
    // Both letter cases pass here; download_component lowers the text before it compares it with
    // the lower-case digest.
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

UpdateManager::UpdateManager(ConfigManager& config_manager, Dispatcher dispatcher,
                             UpdateManagerOptions options)
    : config_(config_manager),
      dispatcher_(std::move(dispatcher)),
      options_(std::move(options)),
      lists_(std::make_shared<Lists>()) {
    // What the caller left unset gets its real implementation, so the other methods use the
    // sleeper and the elevated start without testing them. The message and close callbacks stay
    // optional and are tested where they are used. The executable path can still be empty
    // afterwards, which destination() and _apply_with_admin check.
    if (!options_.sleeper) options_.sleeper = real_sleeper();
    if (!options_.start_elevated)
        options_.start_elevated = [](const fs::path& program, const std::wstring& parameters,
                                     std::string& error) {
            return platform::start_elevated(program, parameters, error);
        };
    if (options_.executable_path.empty()) options_.executable_path = platform::executable_path();
    if (options_.process_id == 0) options_.process_id = platform::process_id();
    if (!options_.program_arguments) options_.program_arguments = platform::own_arguments();
    if (options_.outcome_file.empty())
        options_.outcome_file = config_manager.data_path / UPDATE_OUTCOME_FILE_NAME;
}

std::vector<UpdateComponent> UpdateManager::update_info() const {
    // Only the pointer is copied under the lock. The vector is copied afterwards from a snapshot
    // that is not changed once published, and the shared pointer keeps it alive even if a check
    // swaps in a new one meanwhile.
    std::shared_ptr<const Lists> lists;
    {
        std::lock_guard lock(mutex_);
        lists = lists_;
    }
    return lists->update_info;
}

std::vector<UpdateComponent> UpdateManager::updates_available() const {
    // Same scheme as in update_info(). Each call takes its own snapshot, so calling both methods
    // may mix the results of two checks.
    std::shared_ptr<const Lists> lists;
    {
        std::lock_guard lock(mutex_);
        lists = lists_;
    }
    return lists->updates_available;
}

std::string UpdateManager::last_check_error() const {
    std::lock_guard lock(mutex_);
    return last_check_error_;
}

void UpdateManager::post(std::function<void()> call) {
    // Without a dispatcher the call runs at once on the calling thread. mutex_ must therefore not
    // be held when posting, or a callback that asks for the lists would wait for its own caller.
    if (!call) return;
    if (dispatcher_)
        dispatcher_(std::move(call));
    else
        call();
}

void UpdateManager::post_message(UserMessage message) {
    if (!options_.show_message) return;
    // The callback and the message are captured by value because a dispatcher may run this after
    // the method has returned.
    post([show = options_.show_message, message = std::move(message)] { show(message); });
}

void UpdateManager::fail_check(bool silent, const std::string& error, UserMessage message) {
    {
        // The error is kept for silent checks too, and it is stored before the message is posted,
        // so a handler that reads last_check_error() finds it. The lists of the last successful
        // check stay as they are.
        std::lock_guard lock(mutex_);
        last_check_error_ = error;
    }
    if (!silent) post_message(std::move(message));
}

fs::path UpdateManager::temp_root() const {
    return options_.temp_root.empty() ? platform::temp_folder() : options_.temp_root;
}

std::string UpdateManager::archive_base_url() const {
    std::string base(web_hosts::UPDATE_ARCHIVE_BASE_URL);
    if (auto value = config_.get(web_hosts::OVERRIDE_SECTION, web_hosts::UPDATE_ARCHIVE_URL_KEY)) {
        const std::string trimmed(trim_unicode_space(*value));
        // An override of nothing but spaces counts as unset. Trailing slashes are dropped
        // afterwards because ARCHIVE_FOLDER brings its own leading one.
        if (!trimmed.empty()) base = trimmed;
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::optional<std::vector<UpdateComponent>> parse_update_manifest(const nlohmann::json& manifest,
                                                                  std::string& error) {
    if (!manifest.is_array()) {
        error = "the update list is not a JSON array";
        return std::nullopt;
    }
    std::vector<UpdateComponent> components;
    // One malformed entry refuses the whole list instead of being left out, so a check never works
    // with part of a list. The messages count entries from 1.
    for (std::size_t i = 0; i < manifest.size(); ++i) {
        const auto& entry = manifest[i];
        if (!entry.is_object()) {
            error = "entry " + std::to_string(i + 1) + " of the update list is not an object";
            return std::nullopt;
        }
        auto id = string_field(entry, "id");
        if (!id) {
            error = "entry " + std::to_string(i + 1) + " of the update list has no id";
            return std::nullopt;
        }
        UpdateComponent component;
        component.id = std::move(*id);
        component.name = string_field(entry, "name");
        // A missing file name or folder becomes an empty text, which the path checks judge later.
        // The name and the date stay optional, so a missing one can be told from an empty one.
        component.filename = string_field(entry, "filename").value_or("");
        component.relative_path = string_field(entry, "relative_path").value_or("");
        component.latest_date = string_field(entry, "latest_date");
        // A number 123 is kept as the text "123" and a null as "null". download_component refuses
        // both because they are not 64 hex digits, whereas an absent key means that no checksum is
        // compared.
        if (const auto it = entry.find("sha256"); it != entry.end())
            // A published checksum that is not text still has to match: it never will.
            component.sha256 = it->is_string() ? it->get<std::string>() : it->dump();
        component.manifest = entry;
        components.push_back(std::move(component));
    }
    return components;
}

std::optional<fs::path> game_file_destination(const UpdateComponent& component,
                                              const fs::path& game_folder) {
    if (!is_safe_file_name(component.filename)) return std::nullopt;
    const auto folders = split_safe_relative_path(component.relative_path);
    if (!folders) return std::nullopt;
    fs::path dest = game_folder;
    for (const auto& folder : *folders) dest /= folder;
    dest /= component.filename;
    // Whatever the names allow, the file has to stay inside the game folder.
    const fs::path inside =
        dest.lexically_normal().lexically_relative(game_folder.lexically_normal());
    // With the game in /g, the destination /g/a/b gives "a/b", while /x/b would give "../x/b" and
    // is refused by its first part. The result is empty when no relative path exists, as between
    // two Windows drives.
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    // Also where the file really lands: a sub-folder (or the file) that is a link to a place
    // outside the game folder must not carry the update there.
    std::error_code ec;
    // weakly_canonical resolves the links in the part that exists and appends the rest, so a file
    // not yet installed works too. The game folder is resolved as well; otherwise one reached
    // through a link would make its own files look as if they were outside.
    const fs::path real_folder = fs::weakly_canonical(game_folder, ec);
    if (ec) return std::nullopt;
    const fs::path real_dest = fs::weakly_canonical(dest, ec);
    if (ec) return std::nullopt;
    const fs::path real_inside = real_dest.lexically_relative(real_folder);
    // A result of "." would mean that the destination resolves to the game folder itself, which is
    // no file.
    if (real_inside.empty() || *real_inside.begin() == ".." || real_inside == ".")
        return std::nullopt;
    // The path is returned as it was built, without the links resolved. download_component builds
    // it again in the same way and compares the two.
    return dest;
}

std::optional<fs::path> UpdateManager::current_game_folder() const {
    const std::string game_path = settings::game_path(config_);
    if (game_path.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path game_file = platform::path_from_utf8(game_path);
    // When the configured game file is missing, the game's components get no destination, while
    // the launcher still gets its own.
    if (!fs::exists(game_file, ec)) return std::nullopt;
    return game_file.parent_path();
}

std::optional<fs::path> UpdateManager::destination(
    const UpdateComponent& component, const std::optional<fs::path>& game_folder) const {
    // The launcher's destination does not use this name, but its archive and the member inside are
    // named after it, so the check comes before the two cases part.
    if (!is_safe_file_name(component.filename)) return std::nullopt;
    if (component.id == LAUNCHER_ID) {
        if (options_.executable_path.empty()) return std::nullopt;
        return options_.executable_path;
    }
    if (!game_folder) return std::nullopt;
    return game_file_destination(component, *game_folder);
}

std::optional<std::vector<UpdateComponent>> UpdateManager::check_for_updates(bool silent) {
    try {
        const std::string url(
            trim_unicode_space(config_.get("Advanced", "update_check_url").value_or("")));
        if (url.empty()) {
            const std::string text = "Update check URL is not configured.";
            log_line(text);
            fail_check(silent, text, {text, "Error", MessageIcon::error});
            return std::nullopt;
        }

        net::RequestOptions request;
        request.timeout = MANIFEST_TIMEOUT;
        request.max_body_bytes = MANIFEST_MAX_BYTES;
        // The list decides what is offered for installation: an HTTPS address stays HTTPS on
        // every redirect. A plain address of the user's own is still taken, with a warning.
        if (is_https(url))
            request.https_only = true;
        else
            log_line("Warning: the update list is fetched without encryption from " +
                     printable(url) + "; anyone on the way can change what it offers.");
        std::optional<nlohmann::json> manifest;
        std::string error;
        for (int attempt = 1; attempt <= MANIFEST_ATTEMPTS; ++attempt) {
            // A response that arrives but does not parse counts as a failed attempt like a network
            // error, so a body cut short is fetched again. The error of the last attempt is the
            // one reported.
            const net::HttpResponse response =
                net::HttpClient({options_.ca_file}).get(url, {}, request);
            if (!response.ok()) {
                error = response.reason();
            } else {
                std::string parse_error;
                manifest = net::parse_json_limited(response.body, MANIFEST_MAX_DEPTH, &parse_error);
                if (!manifest) error = parse_error.empty() ? "invalid JSON" : parse_error;
            }
            if (manifest) {
                log_line("Update check successful on attempt " + std::to_string(attempt));
                break;
            }
            log_line("Update check failed (" + std::to_string(attempt) + "/" +
                     std::to_string(MANIFEST_ATTEMPTS) + "): " + error);
            if (attempt < MANIFEST_ATTEMPTS) options_.sleeper(MANIFEST_RETRY_PAUSE);
        }
        if (!manifest) {
            log_line("Failed to fetch or parse update info after " +
                     std::to_string(MANIFEST_ATTEMPTS) + " attempts: " + error);
            fail_check(silent, error,
                       {"Could not check for updates.\nError: " + error, "Update Check Failed",
                        MessageIcon::warning});
            return std::nullopt;
        }

        // A list that is valid JSON but has the wrong shape ends the check at once; the attempts
        // above cover only fetching and parsing.
        auto components = parse_update_manifest(*manifest, error);
        if (!components) {
            log_line("Update list refused: " + error);
            fail_check(silent, error,
                       {"Could not check for updates.\nError: " + error, "Update Check Failed",
                        MessageIcon::warning});
            return std::nullopt;
        }

        // Looked up once, so all entries of this check are judged against the same game folder.
        const std::optional<fs::path> game_folder = current_game_folder();

        // Evaluated aside and swapped in whole, so readers never see half an evaluation.
        auto lists = std::make_shared<Lists>();
        for (auto& component : *components) {
            const auto dest = destination(component, game_folder);
            // Such an entry stays in update_info without a local path, and download_component
            // refuses a component that has none.
            if (!dest) {
                log_line("Skipping " + printable(component.filename) +
                         " because the destination path could not be determined.");
                continue;
            }
            component.local_path = *dest;
            if (auto date = local_modification_date(*dest)) {
                component.local_date = *date;
                // Whole calendar days are compared, and only a strictly later one is an update, so
                // equal days count as up to date. A file installed by the code below carries the
                // day it was unpacked, not the day named in the list.
                const auto latest = parse_date(component.latest_date.value_or(""));
                if (!latest)
                    component.status = STATUS_DATE_ERROR;
                else if (*latest > *parse_date(*date))
                    component.status = STATUS_UPDATE_AVAILABLE;
                else
                    component.status = STATUS_UP_TO_DATE;
            } else {
                // This also covers a file whose time cannot be read. Such a component is offered
                // whatever its listed date looks like.
                component.local_date = STATUS_NOT_FOUND;
                component.status = STATUS_NOT_FOUND;
            }
        }
        lists->update_info = std::move(*components);
        for (const auto& component : lists->update_info)
            if (component.status == STATUS_UPDATE_AVAILABLE || component.status == STATUS_NOT_FOUND)
                lists->updates_available.push_back(component);
        // Copied before the pointer is handed over, because lists is empty after the move. The
        // caller gets the result of this very check even if another one replaces the snapshot
        // right away.
        std::vector<UpdateComponent> available = lists->updates_available;
        {
            std::lock_guard lock(mutex_);
            lists_ = std::move(lists);
            last_check_error_.clear();
        }
        return available;
    } catch (const std::exception& e) {
        // Whatever is thrown above becomes an ordinary failed check. The snapshot is swapped in
        // only after the evaluation is complete, so an exception during it leaves the earlier
        // lists in place.
        const std::string error = std::string("unexpected error: ") + e.what();
        log_line("Update check failed: " + error);
        fail_check(silent, error,
                   {"Could not check for updates.\nError: " + error, "Update Check Failed",
                    MessageIcon::warning});
        return std::nullopt;
    }
}

bool UpdateManager::download_component(const UpdateComponent& component, const fs::path& folder,
                                       const UpdateProgressCallback& progress,
                                       UpdateOperation& operation, std::string& error) {
    // The names are checked before anything is requested, because the file name becomes part of a
    // local path, of the archive's name and of its address.
    if (!is_safe_file_name(component.filename)) {
        error = "the file name in the update list is not allowed: " + printable(component.filename);
        return false;
    }
    if (!component.local_path) {
        error = "the destination of this component is not known";
        return false;
    }
    // Folders may have changed since the check (a link put in place): the destination is
    // worked out again and must be the same.
    if (component.id != LAUNCHER_ID) {
        // A game folder changed in the settings since the check is refused here as well. The
        // launcher is exempt because its destination is the running executable.
        const auto now = destination(component, current_game_folder());
        if (!now || *now != *component.local_path) {
            error = "the destination of " + printable(component.filename) +
                    " is no longer inside the game folder";
            return false;
        }
    }
    // A malformed checksum is refused before the download, since no digest could ever match it.
    if (component.sha256 && !is_sha256_hex(*component.sha256)) {
        error = "the update list gives no valid SHA-256 checksum for " + component.filename;
        return false;
    }
    // The same name serves as the last part of the address and as the local file. core.dll without
    // a date gives "core.dll_.zip"; the added ending also keeps the archive from colliding with
    // the file unpacked beside it.
    const std::string archive_name =
        component.filename + "_" + component.latest_date.value_or("") + ".zip";
    // The date is part of a file name in the temporary folder and of the address.
    if (!is_safe_file_name(archive_name)) {
        error = "the update list gives no usable date for " + component.filename;
        return false;
    }
    const std::string base = archive_base_url();
    // The settings can replace the base address, so its scheme is tested after the override is
    // applied. An address that was nothing but slashes is empty by now and fails here too.
    if (!is_https(base)) {
        error = "update archives are only downloaded over HTTPS";
        return false;
    }
    const std::string url = base + std::string(ARCHIVE_FOLDER) + archive_name;
    const fs::path archive_path = folder / archive_name;

    const std::string text = "Downloading " + component.name.value_or("") + "...";
    int last_percent = 0;
    auto on_progress = [&](std::int64_t done, std::int64_t total) {
        if (total <= 0 || !progress) return true;
        // 512 of 2048 bytes give 51200 / 2048 = 25. The cap keeps the value at 100 if more arrives
        // than was announced.
        const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
        // Only a changed whole percent is posted, so a large download does not flood the
        // dispatcher. Zero is not posted from here because download_and_apply_updates has already
        // reported it.
        if (percent != last_percent) {
            last_percent = percent;
            post([progress, percent, text] { progress(percent, text); });
        }
        return true;
    };
    net::RequestOptions request;
    request.connect_timeout = ARCHIVE_TIMEOUT;
    request.timeout = ARCHIVE_TOTAL_TIMEOUT;
    request.low_speed_bytes = 1;
    request.low_speed_time = ARCHIVE_TIMEOUT;
    // What comes from here is installed, possibly with administrator rights: every hop is
    // HTTPS with a verified certificate, and the size is capped.
    request.https_only = true;
    // A positive option replaces the built-in limit; zero or a negative value leaves it in force.
    request.max_download_bytes =
        options_.archive_max_bytes > 0 ? options_.archive_max_bytes : ARCHIVE_MAX_BYTES;
    const net::HttpResponse response =
        net::HttpClient({options_.ca_file}).download(url, archive_path, on_progress, request);
    if (!response.ok()) {
        error = response.reason();
        return false;
    }
    // The address that finally answered is tested as well, before the archive is opened, and a
    // refused archive is deleted unread.
    if (!is_https(response.effective_url)) {
        std::error_code ec;
        fs::remove(archive_path, ec);
        error = "the archive was redirected away from HTTPS";
        return false;
    }

    // The folder is this download's alone: the archive's name and the file's cannot meet another
    // component's.
    const fs::path source = folder / component.filename;
    std::string digest;
    const bool extracted = extract_member(archive_path, component.filename, source, digest, error);
    std::error_code ec;
    // The archive has served its purpose whether or not unpacking worked, so it is removed before
    // either result is acted on.
    fs::remove(archive_path, ec);
    if (!extracted) return false;
    // The digest was computed from the bytes as they were written, so the file need not be read
    // again. A mismatch removes it before an operation exists that could install it.
    if (component.sha256 && lower(*component.sha256) != digest) {
        fs::remove(source, ec);
        error = "the SHA-256 checksum of " + component.filename + " does not match the update list";
        return false;
    }
    // The component's name is left out here; download_and_apply_updates fills it in for the script
    // and its outcome file.
    operation = {source, *component.local_path};
    return true;
}

UpdateResult UpdateManager::download_and_apply_updates(
    const std::vector<UpdateComponent>& components, UpdateProgressCallback progress_callback) {
    UpdateResult result;
    fs::path folder;
    // Removed when the work ends, unless the elevated script still needs the files in it.
    bool handed_to_script = false;
    // Holds references, so the destructor sees the values both variables have at the end. They are
    // declared before it and therefore outlive it, on every return and after an exception as well.
    struct Cleanup {
        const fs::path& folder;
        const bool& keep;
        ~Cleanup() {
            std::error_code ignored;
            if (!keep && !folder.empty()) fs::remove_all(folder, ignored);
        }
    } cleanup{folder, handed_to_script};
    try {
        const fs::path root = temp_root();
        // create_directory returns false when the name is taken, and the next round draws another.
        // Other errors throw and end in the catch below. Only a folder created here is accepted,
        // so the cleanup cannot delete one that existed before.
        for (int i = 0; i < TEMP_FOLDER_TRIES && folder.empty(); ++i) {
            const fs::path candidate = root / ("tarnwick_update_" + random_hex());
            if (fs::create_directory(candidate)) folder = candidate;
        }
        if (folder.empty()) throw std::runtime_error("no temporary folder could be created");
        // Only we may put files where the elevated script takes them from.
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
        log_line("Temporary directory for updates: " + platform::path_for_message(folder));

        std::vector<UpdateOperation> operations;
        bool overall_success = true;
        // A failed download does not end the loop, so the report covers the remaining components
        // too. A component without a name throws instead and ends the whole run.
        for (std::size_t index = 0; index < components.size(); ++index) {
            const UpdateComponent& component = components[index];
            if (!component.name)
                throw std::runtime_error("the update list entry " + printable(component.id) +
                                         " has no name");
            const std::string& name = *component.name;
            if (progress_callback) {
                post([progress_callback, text = "Downloading " + name + "..."] {
                    progress_callback(0, text);
                });
            }
            const std::string path = component.local_path
                                         ? platform::path_for_message(*component.local_path)
                                         : std::string();
            UpdateOperation operation;
            std::string error;
            // Every download in a fresh folder of its own.
            const fs::path own_folder = folder / std::to_string(index + 1);
            if (!fs::create_directory(own_folder, ec)) {
                error =
                    "cannot create " + platform::path_for_message(own_folder) + ": " + ec.message();
            } else if (download_component(component, own_folder, progress_callback, operation,
                                          error)) {
                operation.component = name;
                operations.push_back(operation);
                result.report.push_back({name, "Download/Extract", "Success", path, "OK"});
                continue;
            }
            overall_success = false;
            log_line("Update of " + printable(name) + " failed: " + error);
            result.report.push_back({name, "Download", "FAILED", path, error});
        }

        // Nothing is installed unless every download succeeded, so a failed one does not leave new
        // files mixed with old ones that belong together.
        if (overall_success && !operations.empty()) {
            bool needs_admin =
                std::any_of(components.begin(), components.end(),
                            [](const UpdateComponent& c) { return c.id == LAUNCHER_ID; });
            // One protected destination sends all files through the script, so they are not split
            // between two ways. The test creates missing destination folders where it can.
            for (const auto& operation : operations)
                if (!can_write_directly(operation.dest.parent_path())) needs_admin = true;
            std::string error;
            bool applied = false;
            if (needs_admin) {
                applied = _apply_with_admin(operations, error, folder);
                // Once the script has started it needs the unpacked files, and it was given this
                // folder for its own cleanup. After a failed start, as after a direct
                // installation, the folder is removed here.
                handed_to_script = applied;
            } else {
                applied = _apply_direct(operations, error);
            }
            if (applied) {
                // After an elevated start this means only that the script is running. How the
                // moves went is told by take_update_outcome.
                result.success = true;
                result.message = "Update process started/completed.";
                return result;
            }
            log_line("Installation failed: " + error);
            result.report.push_back({"INSTALLER", "Apply Updates", "FAILED", "system", error});
            result.message = "Installation failed: " + error;
            return result;
        }
        result.message = "One or more components failed to download.";
        return result;
    } catch (const std::exception& e) {
        log_line(std::string("Update failed: ") + e.what());
        // Files already reported keep their entries, and the general error is added after them.
        result.success = false;
        result.report.push_back({"SYSTEM", "General Error", "CRITICAL", "N/A", e.what()});
        result.message = std::string("An unexpected error occurred: ") + e.what();
        return result;
    }
}

std::optional<UpdateResult> take_update_outcome(const fs::path& file) {
    try {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // present and gets removed below. No file at all means that there is no outcome to report.
        if (!fs::exists(fs::symlink_status(file, ec)) || ec) return std::nullopt;
        const std::optional<std::string> text = read_file(file, UPDATE_OUTCOME_MAX_BYTES);
        // Removed before the text is judged, so an outcome is reported once, even when it turns
        // out to be unreadable.
        fs::remove(file, ec);
        if (ec) log_line("Cannot remove " + platform::path_for_message(file) + ": " + ec.message());
        UpdateResult result;
        if (!text) {
            result.message = "Installation failed: the outcome of the update cannot be read";
            result.report.push_back(
                {"INSTALLER", "Apply Updates", "FAILED", "system",
                 "the file the update script leaves is unreadable or too large"});
            return result;
        }
        struct File {
            std::string component, path;
            bool failed = false;
        };
        std::vector<File> files;
        bool done = false;
        std::size_t start = 0;
        while (start < text->size()) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos) end = text->size();
            std::string line = text->substr(start, end - start);
            start = end + 1;
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            // The name starts at position 5, behind "file" and its tab. With "Core" as the name
            // the next tab is at 9, so substr(5, 4) gives the name and the rest is the path. The
            // header line matches none of the branches and is passed over.
            if (line.starts_with("file\t")) {
                const std::size_t tab = line.find('\t', 5);
                if (tab == std::string::npos) continue;
                files.push_back({line.substr(5, tab - 5), line.substr(tab + 1)});
            } else if (line.starts_with("failed ")) {
                std::size_t number = 0;
                for (char c : line.substr(7)) {
                    // Testing the number before it grows keeps it from overflowing on a long row
                    // of digits. With three files, "123" reaches 12 and is dropped at the third
                    // digit, while "12" gets through the loop and is turned away by the range test
                    // below.
                    if (c < '0' || c > '9' || number > files.size()) {
                        number = 0;
                        break;
                    }
                    number = number * 10 + static_cast<std::size_t>(c - '0');
                }
                // Files are counted from 1 in the order of their lines, so "failed 2" marks
                // files[1]. The "file" lines must therefore come before the failures that refer to
                // them.
                if (number >= 1 && number <= files.size()) files[number - 1].failed = true;
            } else if (line == "done") {
                done = true;
            }
        }
        std::size_t failed = 0;
        for (const File& f : files) {
            // A recorded failure is certain even if the script ended early, so it is looked at
            // before done. Without done, the fate of the other files is unknown.
            if (f.failed) {
                ++failed;
                result.report.push_back({f.component, "Apply Updates", "FAILED", f.path,
                                         "the new file could not be moved into place"});
            } else if (done) {
                result.report.push_back({f.component, "Apply Updates", "Success", f.path, "OK"});
            } else {
                result.report.push_back({f.component, "Apply Updates", "UNKNOWN", f.path,
                                         "the update script ended before this file was done"});
            }
        }
        // A missing end mark outweighs the count of failures, and success needs both the mark and
        // no failure. An outcome with the header alone is therefore reported as not finished.
        if (!done) {
            result.message = "Installation failed: the update script did not finish";
        } else if (failed > 0) {
            result.message = "Installation failed: " + std::to_string(failed) + " of " +
                             std::to_string(files.size()) + " files could not be moved into place";
        } else {
            result.success = true;
            result.message = "Update process started/completed.";
        }
        return result;
    } catch (const std::exception& e) {
        UpdateResult result;
        result.message = std::string("Installation failed: ") + e.what();
        return result;
    }
}

bool UpdateManager::_apply_direct(const std::vector<UpdateOperation>& operations,
                                  std::string& error) {
    try {
        // The moves run in the given order, and the first failure ends them with its message;
        // files moved before it stay moved.
        for (const auto& operation : operations) {
            std::error_code ec;
            // The new file's folder may be new as well.
            fs::create_directories(operation.dest.parent_path(), ec);
            if (ec) {
                error = "cannot create " +
                        platform::path_for_message(operation.dest.parent_path()) + ": " +
                        ec.message();
                return false;
            }
            // rename replaces an existing file at the destination. It cannot cross volumes, which
            // happens when the temporary folder is on another drive than the game.
            fs::rename(operation.source, operation.dest, ec);
            if (ec == std::errc::cross_device_link) {
                // Another volume: copy, keep the extracted file's time, then drop the source.
                ec.clear();
                platform::copy_file_over(operation.source, operation.dest, ec);
                if (!ec) {
                    // The time decides what the next check shows as the local date, so a copied
                    // file has to end up with the same one as a renamed file.
                    const auto written = fs::last_write_time(operation.source, ec);
                    if (!ec) fs::last_write_time(operation.dest, written, ec);
                }
                // Each step runs only when the one before it worked, so the single test below
                // reports the first failure of either way, and the source is kept until the copy
                // is complete.
                if (!ec) fs::remove(operation.source, ec);
            }
            if (ec) {
                error = "cannot move " + platform::path_for_message(operation.source) + " to " +
                        platform::path_for_message(operation.dest) + ": " + ec.message();
                return false;
            }
        }
        log_line("Updates applied directly.");
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool UpdateManager::_apply_with_admin(const std::vector<UpdateOperation>& operations,
                                      std::string& error, const fs::path& cleanup_folder) {
    try {
        if (options_.executable_path.empty()) {
            error = "the program's own path is not known";
            return false;
        }
        // The scripts lie beside the cleanup folder, not in it, so removing that folder does not
        // take them away.
        const fs::path folder = temp_root();
        const fs::path batch_path = folder / UPDATER_SCRIPT_NAME;
        const fs::path shell_path = folder / UPDATER_SHELL_SCRIPT_NAME;
        const UpdaterRestart restart{
            options_.program_arguments.value_or(std::vector<std::string>{}), options_.outcome_file};
        // A new program of our own: Add/Remove Programs then shows its version.
        std::string new_version;
        // destination() gives the launcher exactly this path, so comparing the two finds it. The
        // version is read from the unpacked file because the old program is still in place; it
        // stays empty when the program is not being updated or has no readable version.
        for (const auto& operation : operations)
            if (operation.dest == options_.executable_path)
                new_version = platform::program_file_version(operation.source).value_or("");
        const ScriptText batch =
            build_updater_batch(options_.process_id, operations, options_.executable_path,
                                cleanup_folder, 0, restart, new_version);
        if (!batch.ok) {
            error = batch.error;
            return false;
        }
        // The texts are collected first and written together below, so a script that cannot be
        // built leaves no files behind.
        std::vector<std::pair<fs::path, std::string>> scripts = {{batch_path, batch.text}};
        // The shell twin only where it is what runs; Windows would keep it for nothing.
        if (platform::batch_files_run_as_shell_twins()) {
            const ScriptText shell =
                build_updater_shell(options_.process_id, operations, options_.executable_path,
                                    batch_path, cleanup_folder, restart);
            if (!shell.ok) {
                error = shell.error;
                return false;
            }
            scripts.emplace_back(shell_path, shell.text);
        }
        // What the next start reads: the files in order; the script adds how the moves went.
        std::string outcome = std::string(OUTCOME_HEADER) + "\n";
        // The lines follow the order of the operations, because take_update_outcome matches a
        // failure to its file by position.
        for (const auto& operation : operations)
            outcome += "file\t" + printable(operation.component) + "\t" +
                       printable(platform::path_for_message(operation.dest)) + "\n";
        scripts.emplace_back(options_.outcome_file, outcome);
        // The outcome file is last in the list, so a script that cannot be written leaves no new
        // outcome for the next start to misread. Everything is on disk before the script starts.
        for (const auto& [path, text] : scripts) {
            const FileResult written = write_file_atomically(path, text);
            if (!written.ok) {
                error = "cannot write " + platform::path_for_message(path) + ": " + written.error;
                return false;
            }
        }
        log_line("Executing self-update script with administrator privileges...");
        std::string start_error;
        if (!options_.start_elevated(batch_path, L"", start_error)) {
            // The program stays open: closing it now would update nothing.
            std::error_code ignored;
            // Without a running script nobody would complete this file, and the next start would
            // report an update that did not finish.
            fs::remove(options_.outcome_file, ignored);
            error = start_error.empty() ? "the update script could not be started" : start_error;
            return false;
        }
        // Asked for only after the script has started, since the program has to close before its
        // own file can be replaced. It goes through the dispatcher like the other callbacks.
        if (options_.request_close) post(options_.request_close);
        return true;
    } catch (const std::exception& e) {
        // The caller sees an exception as a plain failure with its text, reports it as an
        // installer error and removes the unpacked files.
        error = e.what();
        return false;
    }
}

}  // namespace tarnwick
