#pragma once
// A UDP server on 127.0.0.1 for tests, on a thread of its own, answering each datagram as the
// test tells it. Works with BSD sockets and with Winsock.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace tarnwick::test {

class LoopbackUdpServer {
  public:
    struct Reply {
        std::string bytes;
        std::chrono::milliseconds delay{0};
        // A copy is first sent from another port, as a stray answer the asker must ignore.
        bool stray_copy_first = false;
    };
    // Called on the server's thread for each datagram; none leaves the question unanswered.
    using Responder = std::function<std::optional<Reply>(const std::string& question)>;

    explicit LoopbackUdpServer(Responder responder);
    ~LoopbackUdpServer();  // stops and joins the thread
    LoopbackUdpServer(const LoopbackUdpServer&) = delete;
    LoopbackUdpServer& operator=(const LoopbackUdpServer&) = delete;

    // False (with error()) when the socket could not be set up.
    bool ok() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    std::size_t questions() const { return questions_.load(); }

    // A port on 127.0.0.1 that nothing listens on (bound, then closed again).
    static int closed_port();

  private:
    void serve();

    Responder responder_;
    std::uintptr_t socket_ = 0;
    int port_ = 0;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> questions_{0};
    std::thread thread_;
};

}  // namespace tarnwick::test
