#pragma once
// The maker's site as the DirectX add-on sees it: the June 2010 redistributable archive, built in
// memory with a stand-in DXSETUP.exe at its root. A slow mode sends it in small pieces with
// pauses (for cancel tests), and a failure switch makes it answer 500.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::sim {

class DirectxService {
  public:
    static constexpr const char* ARCHIVE_PATH = "/api/dist/directx_Jun2010_redist.zip";
    static constexpr const char* INSTALLER_NAME = "DXSETUP.exe";
    // The stand-in installer's content (the real one is Microsoft's signed DXSETUP.exe).
    static constexpr const char* INSTALLER_CONTENT = "Tarnwick simulator placeholder DXSETUP.exe\n";
    // Bytes of incompressible filler beside it, so a download takes many blocks.
    static constexpr std::size_t FILLER_BYTES = 256 * 1024;

    DirectxService();

    // Registers the handler; call before the server starts listening.
    void attach(httplib::Server& server);

    // The bytes served (default: default_archive()).
    void set_archive(std::string bytes);
    std::string archive() const;
    // Slow mode: pieces of chunk_bytes with pause after each.
    void set_slow(bool on, std::size_t chunk_bytes = 4096,
                  std::chrono::milliseconds pause = std::chrono::milliseconds(20));
    // Answers 500 instead of the archive.
    void set_failure(bool fail);
    // The next request answers 302 with this location instead; several queue up in order.
    void add_redirect(std::string location);

    std::size_t requests() const { return requests_.load(); }
    // Transfers that ended before the last byte (the client went away).
    std::size_t aborted_transfers() const { return aborted_.load(); }

    // A ZIP archive of the given (name, content) members, stored uncompressed; every member
    // carries modified as its time when given.
    static std::string build_archive(
        const std::vector<std::pair<std::string, std::string>>& members,
        std::optional<std::time_t> modified = std::nullopt);
    // DXSETUP.exe (INSTALLER_CONTENT) and a filler file.
    static std::string default_archive();

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::string> archive_;
    bool slow_ = false;
    std::size_t chunk_bytes_ = 4096;
    std::chrono::milliseconds pause_{20};
    bool failure_ = false;
    std::deque<std::string> redirects_;
    std::atomic<std::size_t> requests_{0};
    std::atomic<std::size_t> aborted_{0};
};

}  // namespace tarnwick::sim
