/*
 * Serves a ZIP archive over HTTP and lets a test change how the next requests are answered. The
 * setters and the request handler share their state under one mutex; the handler copies what it
 * needs and sends after releasing it, so a change affects later requests and not a transfer under
 * way. A queued redirect goes before the failure switch, and that before the archive, sent whole
 * or in paced pieces. The archives are built in memory with libzip, and an empty string reports
 * that building failed.
 */
#include "directx_service.h"

#include <zip.h>

#include <algorithm>
#include <random>
#include <thread>

namespace tarnwick::sim {

DirectxService::DirectxService()
    : archive_(std::make_shared<const std::string>(default_archive())) {}

void DirectxService::attach(httplib::Server& server) {
    server.Get(ARCHIVE_PATH, [this](const httplib::Request&, httplib::Response& response) {
        // Counted before any branch, so redirects and 500 answers are included.
        ++requests_;
        std::shared_ptr<const std::string> data;
        bool slow = false;
        std::size_t chunk = 0;
        std::chrono::milliseconds pause{0};
        {
            std::lock_guard lock(mutex_);
            if (!redirects_.empty()) {
                response.set_redirect(redirects_.front());
                redirects_.pop_front();
                return;
            }
            if (failure_) {
                response.status = 500;
                response.set_content("Internal Server Error", "text/plain");
                return;
            }
            data = archive_;
            slow = slow_;
            // At least one byte, since a piece of zero would leave the transfer at the same offset
            // for ever.
            chunk = std::max<std::size_t>(1, chunk_bytes_);
            pause = pause_;
        }
        if (!slow) {
            response.set_content(*data, "application/zip");
            return;
        }
        // Called again until all bytes are sent: 10000 bytes in pieces of 4096 go out as 4096,
        // 4096 and 1808. The captured data keeps the archive alive if set_archive replaces it
        // meanwhile, while this object itself has to outlive the transfer.
        response.set_content_provider(
            data->size(), "application/zip",
            [this, data, chunk, pause](std::size_t offset, std::size_t length,
                                       httplib::DataSink& sink) {
                const std::size_t piece = std::min(chunk, length);
                if (!sink.write(data->data() + offset, piece)) {
                    // A failed write means that the client has gone; returning false ends the
                    // transfer, so it is counted once.
                    ++aborted_;
                    return false;
                }
                std::this_thread::sleep_for(pause);
                return true;
            });
    });
}

void DirectxService::set_archive(std::string bytes) {
    std::lock_guard lock(mutex_);
    // Puts a new string in place and leaves the old one untouched, because running transfers may
    // still be reading it.
    archive_ = std::make_shared<const std::string>(std::move(bytes));
}

std::string DirectxService::archive() const {
    std::lock_guard lock(mutex_);
    return *archive_;
}

void DirectxService::set_slow(bool on, std::size_t chunk_bytes, std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex_);
    slow_ = on;
    chunk_bytes_ = chunk_bytes;
    pause_ = pause;
}

void DirectxService::set_failure(bool fail) {
    std::lock_guard lock(mutex_);
    failure_ = fail;
}

void DirectxService::add_redirect(std::string location) {
    std::lock_guard lock(mutex_);
    redirects_.push_back(std::move(location));
}

std::string DirectxService::build_archive(
    const std::vector<std::pair<std::string, std::string>>& members,
    std::optional<std::time_t> modified) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!memory) {
        zip_error_fini(&error);
        return {};
    }
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        // The archive takes over the source only when opening succeeds, so here it is still ours
        // to free.
        zip_source_free(memory);
        return {};
    }
    zip_source_keep(memory);  // read back after the archive is closed
    bool ok = true;
    for (const auto& [name, content] : members) {
        // libzip reads the buffers at zip_close; members outlives it.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // zip_file_add owns the source only on success; after a failure it has to be freed
            // here.
            if (source) zip_source_free(source);
            ok = false;
            break;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (modified) zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), *modified, 0);
    }
    // A failed zip_close leaves the archive open, so both cases need zip_discard. That releases
    // the archive's hold on the buffer, and zip_source_free the one kept above.
    if (!ok || zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(memory);
        return {};
    }
    std::string bytes;
    zip_stat_t stat;
    if (zip_source_stat(memory, &stat) == 0 && zip_source_open(memory) == 0) {
        bytes.resize(static_cast<std::size_t>(stat.size));
        const zip_int64_t read = zip_source_read(memory, bytes.data(), bytes.size());
        // A short read gives an empty result and not a truncated archive.
        if (read != static_cast<zip_int64_t>(bytes.size())) bytes.clear();
        zip_source_close(memory);
    }
    zip_source_free(memory);
    return bytes;
}

std::string DirectxService::default_archive() {
    std::string filler(FILLER_BYTES, '\0');
    std::mt19937 random(2010);  // fixed: the same archive every run
    // Takes the generator's raw output, whose sequence the C++ standard fixes; the library's
    // distributions may differ between implementations.
    for (char& c : filler) c = static_cast<char>(random() & 0xFF);
    return build_archive({{INSTALLER_NAME, INSTALLER_CONTENT}, {"filler.bin", filler}});
}

}  // namespace tarnwick::sim
