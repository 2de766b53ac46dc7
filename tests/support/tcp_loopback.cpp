/*
 * Holds a loopback TCP port for a test, listening or merely bound, and serves one peer at a time.
 * Both sockets are kept as uintptr_t with NONE for no socket; accept() must succeed before send()
 * can.
 */
#include "tcp_loopback.h"

#include "socket_calls.h"

namespace tarnwick::test {

using namespace sockets;

namespace {
constexpr int BACKLOG = 8;
}  // namespace

LoopbackTcpPort::LoopbackTcpPort(Mode mode) {
    int port = 0;
    Socket s = bound_socket(SOCK_STREAM, port);
    if (s == NO_SOCKET) return;
    // Without listen the port stays taken but connections to it are not accepted.
    if (mode == Mode::listening && ::listen(s, BACKLOG) != 0) {
        close_socket(s);
        return;
    }
    socket_ = static_cast<std::uintptr_t>(s);
    port_ = port;
}

LoopbackTcpPort::~LoopbackTcpPort() {
    close();
}

void LoopbackTcpPort::close() {
    if (peer_ != NONE) close_socket(static_cast<Socket>(peer_));
    if (socket_ != NONE) close_socket(static_cast<Socket>(socket_));
    // Lets close() run again harmlessly, as the destructor does after an explicit close.
    peer_ = socket_ = NONE;
}

bool LoopbackTcpPort::accept(std::chrono::milliseconds limit) {
    if (socket_ == NONE || peer_ != NONE) return false;
    const Socket s = static_cast<Socket>(socket_);
    if (!readable(s, limit)) return false;
    const Socket peer = ::accept(s, nullptr, nullptr);
    if (peer == NO_SOCKET) return false;
    peer_ = static_cast<std::uintptr_t>(peer);
    return true;
}

bool LoopbackTcpPort::send(std::string_view bytes) {
    if (peer_ == NONE) return false;
    const auto sent =
        ::send(static_cast<Socket>(peer_), bytes.data(), static_cast<int>(bytes.size()), NO_SIGNAL);
    // A partial send counts as failure; the rest is not retried.
    return sent >= 0 && static_cast<std::size_t>(sent) == bytes.size();
}

}  // namespace tarnwick::test
