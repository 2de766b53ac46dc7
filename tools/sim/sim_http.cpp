/*
 * Runs one httplib server on a thread of its own, reachable only from this machine. start() binds
 * on the calling thread, so a port that cannot be bound is reported directly, then leaves the
 * blocking listen loop to the new thread and polls until it runs. stop() ends that loop and joins
 * the thread, and the destructor goes through it too.
 */
#include "sim_http.h"

#include <chrono>

namespace tarnwick::sim {

namespace {
constexpr auto READY_WAIT = std::chrono::seconds(5);
constexpr auto READY_POLL = std::chrono::milliseconds(1);
}  // namespace

SimHttp::SimHttp() : server_(std::make_unique<httplib::Server>()) {}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
SimHttp::SimHttp(const std::filesystem::path& cert, const std::filesystem::path& key)
    : server_(std::make_unique<httplib::SSLServer>(cert.string().c_str(), key.string().c_str())),
      tls_(true) {}
#else
// A server that never listens, so that handlers can still be attached to it.
SimHttp::SimHttp(const std::filesystem::path&, const std::filesystem::path&)
    : server_(std::make_unique<httplib::Server>()), tls_(true), error_(NO_TLS) {}
#endif

SimHttp::~SimHttp() {
    stop();
}

std::string SimHttp::error() const {
    if (!error_.empty()) return error_;
    if (!server_->is_valid()) return "cannot load the certificate or its key";
    return {};
}

bool SimHttp::start(int port) {
    // A thread not yet joined counts as running, so a second start() returns true and keeps the
    // old port, whatever port it is given.
    if (running()) return true;
    if (!valid()) return false;
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
    } else {
        if (!server_->bind_to_port("127.0.0.1", port)) return false;
        port_ = port;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that has begun listening.
    auto end = std::chrono::steady_clock::now() + READY_WAIT;
    while (!server_->is_running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(READY_POLL);
    return server_->is_running();
}

void SimHttp::stop() {
    // Without a thread there is nothing to wait for, so a host that never started, or is already
    // stopped, skips the wait.
    if (!thread_.joinable()) return;
    auto end = std::chrono::steady_clock::now() + READY_WAIT;
    while (!server_->is_running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(READY_POLL);
    server_->stop();
    thread_.join();
}

std::string SimHttp::base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace tarnwick::sim
