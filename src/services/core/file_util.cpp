#include "services/core/file_util.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/platform.h"

namespace tarnwick {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        data.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (data.size() > max_bytes) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return data;
}

namespace {

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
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
    ok = std::fflush(file) == 0 && ok;
    if (sync == FileSync::to_disk) ok = platform::sync_file(file) && ok;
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

}  // namespace tarnwick
