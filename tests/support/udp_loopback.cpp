#include "udp_loopback.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace tarnwick::test {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket NO_SOCKET = INVALID_SOCKET;
void close_socket(Socket s) {
    closesocket(s);
}
int last_error() {
    return WSAGetLastError();
}
using AddressLength = int;
bool sockets_ready() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}
#else
using Socket = int;
constexpr Socket NO_SOCKET = -1;
void close_socket(Socket s) {
    ::close(s);
}
int last_error() {
    return errno;
}
using AddressLength = socklen_t;
bool sockets_ready() {
    return true;
}
#endif

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    return address;
}

// A UDP socket bound to 127.0.0.1 on a free port; sets port.
Socket bound_socket(int& port) {
    if (!sockets_ready()) return NO_SOCKET;
    Socket s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == NO_SOCKET) return s;
    sockaddr_in address = loopback(0);
    AddressLength length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close_socket(s);
        return NO_SOCKET;
    }
    port = ntohs(address.sin_port);
    return s;
}

}  // namespace

LoopbackUdpServer::LoopbackUdpServer(Responder responder) : responder_(std::move(responder)) {
    int port = 0;
    Socket s = bound_socket(port);
    if (s == NO_SOCKET) {
        error_ = "cannot open a UDP socket on 127.0.0.1: error " + std::to_string(last_error());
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
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait{0, 20000};
        if (::select(static_cast<int>(s) + 1, &readable, nullptr, nullptr, &wait) <= 0) continue;
        sockaddr_in from{};
        AddressLength length = sizeof from;
        auto got =
            ::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) continue;  // e.g. an unreachable report for an earlier answer
        ++questions_;
        std::optional<Reply> reply = responder_(std::string(buffer, static_cast<std::size_t>(got)));
        if (!reply) continue;
        const int size = static_cast<int>(reply->bytes.size());
        if (reply->stray_copy_first) {
            int other_port = 0;
            Socket other = bound_socket(other_port);
            if (other != NO_SOCKET) {
                ::sendto(other, reply->bytes.data(), size, 0, reinterpret_cast<sockaddr*>(&from),
                         length);
                close_socket(other);
            }
        }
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
