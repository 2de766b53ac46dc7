#pragma once
// Web servers for tests: a certificate for 127.0.0.1 made with openssl, and an HTTP or HTTPS
// server on 127.0.0.1 that serves on a thread of its own for the object's lifetime.
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarnwick::test {

// HTTPS test servers need cpp-httplib with OpenSSL; the Windows build has it without.
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
inline constexpr bool HTTPS_SERVERS = true;
#else
inline constexpr bool HTTPS_SERVERS = false;
#endif
inline constexpr const char* NO_HTTPS_SERVERS =
    "no HTTPS server to test against: TLS not available in this build (cpp-httplib without "
    "OpenSSL)";

// A self-signed certificate for 127.0.0.1 and localhost, made once per test program (never where
// there are no HTTPS servers).
class TestCertificate {
  public:
    static const TestCertificate& get();
    // False when openssl could not make it; cert() and key() are then missing files.
    bool ok() const { return ok_; }
    const std::filesystem::path& cert() const { return cert_; }
    const std::filesystem::path& key() const { return key_; }

  private:
    TestCertificate();
    ~TestCertificate();
    std::filesystem::path folder_;
    std::filesystem::path cert_;
    std::filesystem::path key_;
    bool ok_ = false;
};

enum class Scheme { http, https };

// Listens on a free port of 127.0.0.1 once constructed (HTTPS with TestCertificate); stopped and
// joined when destroyed. routes registers the handlers before the server listens.
class LoopbackSite {
  public:
    LoopbackSite(Scheme scheme, const std::function<void(httplib::Server&)>& routes);
    ~LoopbackSite();
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    // Listening; false when the port could not be bound or the certificate is missing.
    bool running() const { return running_; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", without a final slash.
    const std::string& base() const { return base_; }
    std::string url(const std::string& path) const { return base_ + path; }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool running_ = false;
    std::string base_;
};

}  // namespace tarnwick::test
