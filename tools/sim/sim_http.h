#pragma once
// The simulator's HTTP host: one cpp-httplib server on 127.0.0.1 on which every simulated web
// endpoint registers its handlers before start(). Plain HTTP, or HTTPS with a certificate and key
// from PEM files where cpp-httplib is built with OpenSSL (not in the Windows build).
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace tarnwick::sim {

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
inline constexpr bool HTTPLIB_HAS_TLS = true;
#else
inline constexpr bool HTTPLIB_HAS_TLS = false;
#endif

class SimHttp {
  public:
    SimHttp();
    // HTTPS with this certificate and key; valid() tells whether they could be loaded, error()
    // why not.
    SimHttp(const std::filesystem::path& cert, const std::filesystem::path& key);
    ~SimHttp();
    SimHttp(const SimHttp&) = delete;
    SimHttp& operator=(const SimHttp&) = delete;

    // Register handlers here before start(); httplib's handler tables are not guarded.
    httplib::Server& server() { return *server_; }
    bool valid() const { return error_.empty() && server_->is_valid(); }
    std::string error() const;

    // Whether this build can serve HTTPS at all, and what an HTTPS host says where it cannot.
    static constexpr bool TLS_AVAILABLE = HTTPLIB_HAS_TLS;
    static constexpr const char* NO_TLS =
        "TLS not available in this build (cpp-httplib without OpenSSL)";

    // Binds 127.0.0.1:port (0: any free port) and serves on a thread; true once it listens.
    bool start(int port = 0);
    // Stops serving and joins the thread; safe to call twice.
    void stop();
    bool running() const { return thread_.joinable(); }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    std::string base_url() const;

  private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    std::string error_;  // set when the server asked for cannot be made at all
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tarnwick::sim
