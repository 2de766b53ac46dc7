#pragma once
// Web servers for tests: a certificate for 127.0.0.1 made with openssl, and an HTTP or HTTPS
// server on 127.0.0.1 that serves on a thread of its own for the object's lifetime.
#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarnwick::test {

// HTTPS test servers: cpp-httplib with OpenSSL where it has it. The Windows build has it
// without; there a test's plain server gets a TLS front of scripts/test-windows's (on Linux,
// beside Wine), named with the certificate in TARNWICK_TEST_TLS_FRONT and
// TARNWICK_TEST_TLS_CERT. Without either, HTTPS tests are skipped.
bool https_servers();
inline constexpr const char* NO_HTTPS_SERVERS =
    "no HTTPS server to test against: this build's cpp-httplib has no TLS and no TLS front was "
    "given (scripts/test-windows gives one)";

// A self-signed certificate for 127.0.0.1 and localhost, made once per test program (with a TLS
// front, the front's; the key is then the front's alone).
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
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT" ("https://localhost:PORT" through a
    // TLS front: Schannel checks the name against a CA file only as a host name), without a
    // final slash.
    const std::string& base() const { return base_; }
    std::string url(const std::string& path) const { return base_ + path; }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::uintptr_t front_ = ~std::uintptr_t{0};  // the TLS front's control connection
    int port_ = 0;
    bool running_ = false;
    std::string base_;
};

}  // namespace tarnwick::test
