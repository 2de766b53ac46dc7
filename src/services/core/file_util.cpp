/*
 * Reads whole files, replaces them by way of temporary files, and clears away temporaries that
 * other processes left. write_file_atomically and is_stale_temporary_name must agree on the name
 * pattern, since the clean-up finds leftovers by name alone. A change to unique_suffix therefore
 * needs the same change in the parser.
 */
#include "services/core/file_util.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "platform/file_open.h"
#include "platform/platform.h"

namespace tarnwick {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
    // Through the platform: a FIFO or device in a file's place is refused, not waited on.
    return platform::read_whole_file(path, max_bytes);
}

namespace {

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
    // One generator per thread needs no lock. The atomic counter already keeps names apart within
    // a process, and the process id does so between running ones.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    return std::to_string(platform::process_id()) + "." + std::to_string(++counter) + "." +
           std::to_string(rng() % 1000000007ULL);
}

}  // namespace

FileResult write_file_atomically(const fs::path& path, std::string_view bytes, FileSync sync) {
    fs::path temp = path;
    temp += ".tmp." + unique_suffix();
    std::FILE* file = platform::open_file_for_write(temp);
    if (!file) return {false, "cannot create " + temp.string() + ": " + std::strerror(errno)};
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The call stands left of && so that it runs even after an earlier failure; for fclose below,
    // this is what releases the file in every case.
    ok = std::fflush(file) == 0 && ok;
    if (sync == FileSync::to_disk) ok = platform::sync_file(file) && ok;
    // Taken before fclose, which may overwrite errno. If no error number was set, the message
    // falls back to EIO.
    int saved = errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return {false, "cannot write " + temp.string() + ": " + std::strerror(saved ? saved : EIO)};
    }
    std::string error;
    if (!platform::replace_file(temp, path, error)) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return {false, "cannot replace " + path.string() + ": " + error};
    }
    return {true, {}};
}

bool is_stale_temporary_name(std::string_view name, unsigned long own_process) {
    // <target>.tmp.<process>.<counter>.<random>, as write_file_atomically names them.
    const std::size_t marker = name.rfind(".tmp.");
    if (marker == std::string_view::npos || marker == 0) return false;
    std::string_view rest = name.substr(marker + 5);
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = rest.find('.');
        // "a.cfg.tmp.812.3.99" splits into "812", "3" and "99"; it is stale unless own_process is
        // 812. The last part takes all that remains, so a further dot fails the digit check.
        parts[i] = rest.substr(0, i < 2 ? dot : std::string_view::npos);
        if (parts[i].empty() || parts[i].size() > 20 ||
            parts[i].find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        if (i < 2) {
            if (dot == std::string_view::npos) return false;
            rest.remove_prefix(dot + 1);
        }
    }
    return parts[0] != std::to_string(own_process);
}

std::size_t remove_stale_temporaries(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // is_regular_file follows links, so a link to a file needs the second test to be passed
        // over.
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
        if (!is_stale_temporary_name(it->path().filename().string(), platform::process_id()))
            continue;
        std::error_code remove_ec;
        if (fs::remove(it->path(), remove_ec)) ++removed;
    }
    return removed;
}

}  // namespace tarnwick
