#include "udp_loopback.h"

#include <cstring>

#include "socket_calls.h"

namespace tarnwick::test {

using namespace sockets;

namespace {

Socket bound_socket(int& port) {
    return sockets::bound_socket(SOCK_DGRAM, port);
}

}  // namespace

LoopbackUdpServer::LoopbackUdpServer(Responder responder) : responder_(std::move(responder)) {
    int port = 0;
    Socket s = bound_socket(port);
    if (s == NO_SOCKET) {
        error_ = "cannot open a UDP socket on 127.0.0.1: error " + std::to_string(last_error());
        // Leaves port_ at 0, so ok() is false, no thread starts and the destructor closes nothing.
        return;
    }
    socket_ = static_cast<std::uintptr_t>(s);
    port_ = port;
    thread_ = std::thread([this] { serve(); });
}

LoopbackUdpServer::~LoopbackUdpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (port_ != 0) close_socket(static_cast<Socket>(socket_));
}

void LoopbackUdpServer::serve() {
    const Socket s = static_cast<Socket>(socket_);
    char buffer[65536];
    while (!stop_) {
        // The short wait lets an idle thread notice stop_ within about 20 ms.
        if (!readable(s, std::chrono::milliseconds(20))) continue;
        sockaddr_in from{};
        AddressLength length = sizeof from;
        auto got =
            ::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) continue;  // e.g. an unreachable report for an earlier answer
        // Counted before the responder runs, so unanswered questions count too.
        ++questions_;
        std::optional<Reply> reply = responder_(std::string(buffer, static_cast<std::size_t>(got)));
        if (!reply) continue;
        const int size = static_cast<int>(reply->bytes.size());
        if (reply->stray_copy_first) {
            int other_port = 0;
            // The server's own socket is still bound, so this one gets a different port.
            Socket other = bound_socket(other_port);
            if (other != NO_SOCKET) {
                ::sendto(other, reply->bytes.data(), size, 0, reinterpret_cast<sockaddr*>(&from),
                         length);
                close_socket(other);
            }
        }
        // Sleeps on the only serving thread, so later questions and the destructor wait as well.
        if (reply->delay.count() > 0) std::this_thread::sleep_for(reply->delay);
        ::sendto(s, reply->bytes.data(), size, 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

int LoopbackUdpServer::closed_port() {
    int port = 0;
    Socket s = bound_socket(port);
    if (s != NO_SOCKET) close_socket(s);
    return port;
}

}  // namespace tarnwick::test
