#include "loopback_site.h"

#include <chrono>
#include <cstdlib>
#include <random>

#include "test_support.h"

namespace tarnwick::test {

namespace fs = std::filesystem;

TestCertificate::TestCertificate() {
    if (!HTTPS_SERVERS) return;
    std::random_device random;
    for (;;) {
        folder_ = fs::temp_directory_path() / ("tarnwick-cert-" + std::to_string(random()));
        if (fs::create_directories(folder_)) break;
    }
    cert_ = folder_ / "cert.pem";
    key_ = folder_ / "key.pem";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        key_.string() + "' -out '" + cert_.string() + "' >/dev/null 2>&1";
    ok_ = std::system(command.c_str()) == 0 && fs::exists(cert_) && fs::exists(key_);
}

TestCertificate::~TestCertificate() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

const TestCertificate& TestCertificate::get() {
    static const TestCertificate certificate;
    return certificate;
}

LoopbackSite::LoopbackSite(Scheme scheme, const std::function<void(httplib::Server&)>& routes) {
    const bool tls = scheme == Scheme::https;
    if (tls) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        const TestCertificate& certificate = TestCertificate::get();
        if (!certificate.ok()) return;
        server_ = std::make_unique<httplib::SSLServer>(certificate.cert().c_str(),
                                                       certificate.key().c_str());
#else
        return;
#endif
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) return;
    if (routes) routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    running_ = wait_for([this] { return server_->is_running(); }, std::chrono::seconds(10));
    base_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

LoopbackSite::~LoopbackSite() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace tarnwick::test
