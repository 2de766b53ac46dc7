/*
 * Serves HTTP or HTTPS for a test from a background thread, with an outside TLS front before a
 * plain server where cpp-httplib has no TLS. The LoopbackSite constructor makes the server,
 * registers the routes, binds, starts the thread and waits until it listens. Only then does it ask
 * the front for a port, which replaces the plain one in port_ and base_. HTTPS sites share one
 * TestCertificate, a local static made on first use. An early return leaves running_ false, and
 * the destructor undoes just what was set up.
 */
#include "loopback_site.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "host.h"
#include "socket_calls.h"
#include "test_support.h"

namespace tarnwick::test {

namespace fs = std::filesystem;

namespace {

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
constexpr bool TLS_IN_PROCESS = true;
#else
constexpr bool TLS_IN_PROCESS = false;
#endif

int front_port() {
    const char* port = std::getenv("TARNWICK_TEST_TLS_FRONT");
    // An unset variable and text that is no number both give 0, which callers read as no front.
    return port ? std::atoi(port) : 0;
}

// Asks the TLS front for a port in front of plain_port; the connection stays open as long as the
// front is wanted. 0 when there is none.
int open_front(int plain_port, sockets::Socket& control) {
    using namespace sockets;
    // Set before any return, so a failure leaves NO_SOCKET. Cast to uintptr_t that is all ones,
    // the value the LoopbackSite destructor takes as nothing to close.
    control = NO_SOCKET;
    if (front_port() <= 0 || !sockets_ready()) return 0;
    Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s == NO_SOCKET) return 0;
    sockaddr_in address = loopback(front_port());
    const std::string request = std::to_string(plain_port) + "\n";
    std::string answer;
    char buffer[16];
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(s, request.data(), static_cast<int>(request.size()), NO_SIGNAL) ==
            static_cast<int>(request.size())) {
        // TCP may deliver the answer in pieces, so reading goes on until the newline. An answer
        // such as "40123\n" fits easily; 16 bytes without a newline, a closed connection or ten
        // silent seconds end the loop.
        while (answer.find('\n') == std::string::npos && answer.size() < sizeof buffer &&
               readable(s, std::chrono::seconds(10))) {
            const auto got = ::recv(s, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Without the newline the number may be cut short: "4012" out of "40123\n" would name a wrong
    // port, so it counts as failure.
    const int port = answer.find('\n') != std::string::npos ? std::atoi(answer.c_str()) : 0;
    if (port <= 0) {
        close_socket(s);
        return 0;
    }
    control = s;
    return port;
}

}  // namespace

bool https_servers() {
    return TLS_IN_PROCESS || (front_port() > 0 && std::getenv("TARNWICK_TEST_TLS_CERT"));
}

TestCertificate::TestCertificate() {
    if (!TLS_IN_PROCESS) {
        // The front's certificate, as the Windows side names it.
        if (const char* cert = std::getenv("TARNWICK_TEST_TLS_CERT")) {
            cert_ = utf8_path(cert);
            ok_ = fs::exists(cert_);
        }
        return;
    }
    std::random_device random;
    for (;;) {
        folder_ = fs::temp_directory_path() / ("tarnwick-cert-" + std::to_string(random()));
        // False means the folder already exists, perhaps another process's, so a new number is
        // tried. Other failures throw instead of looping.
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
    // folder_ stays empty when the certificate is the front's, so the front's own files are never
    // deleted.
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

const TestCertificate& TestCertificate::get() {
    static const TestCertificate certificate;
    return certificate;
}

LoopbackSite::LoopbackSite(Scheme scheme, const std::function<void(httplib::Server&)>& routes) {
    const bool tls = scheme == Scheme::https;
    const bool front = tls && !TLS_IN_PROCESS;
    if (tls && !TestCertificate::get().ok()) return;
    if (tls && !front) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        const TestCertificate& certificate = TestCertificate::get();
        server_ = std::make_unique<httplib::SSLServer>(certificate.cert().c_str(),
                                                       certificate.key().c_str());
#endif
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) return;
    if (routes) routes(*server_);
    // Binding here rather than on the thread makes the port known before anything is started.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    running_ = wait_for([this] { return server_->is_running(); }, std::chrono::seconds(10));
    base_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
    if (front && running_) {
        sockets::Socket control;
        // The plain port goes in and the front's comes out, say 40001 and then 40123. On failure
        // port_ becomes 0 and running_ false, while the plain server runs on until destruction.
        port_ = open_front(port_, control);
        running_ = port_ > 0;
        front_ = static_cast<std::uintptr_t>(control);
        base_ = "https://localhost:" + std::to_string(port_);
    }
}

LoopbackSite::~LoopbackSite() {
    if (front_ != ~std::uintptr_t{0}) sockets::close_socket(static_cast<sockets::Socket>(front_));
    // stop() makes listen_after_bind return, without which the join would wait forever. After an
    // early return there may be no server or no thread, hence both checks.
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace tarnwick::test
