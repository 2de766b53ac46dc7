#pragma once
// For the support files' own use: the few socket calls that differ between BSD sockets and
// Winsock, so that loopback servers for tests are written once.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>

namespace tarnwick::test::sockets {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket NO_SOCKET = INVALID_SOCKET;
using AddressLength = int;
// A send to a peer that has gone must fail, not end the process (SIGPIPE on POSIX).
inline constexpr int NO_SIGNAL = 0;
inline void close_socket(Socket s) {
    closesocket(s);
}
inline int last_error() {
    return WSAGetLastError();
}
inline bool sockets_ready() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}
#else
using Socket = int;
inline constexpr Socket NO_SOCKET = -1;
using AddressLength = socklen_t;
inline constexpr int NO_SIGNAL = MSG_NOSIGNAL;
inline void close_socket(Socket s) {
    ::close(s);
}
inline int last_error() {
    return errno;
}
inline bool sockets_ready() {
    return true;
}
#endif

inline sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    return address;
}

// A socket of this type bound to 127.0.0.1 on a free port; sets port. NO_SOCKET when it fails.
inline Socket bound_socket(int type, int& port) {
    if (!sockets_ready()) return NO_SOCKET;
    Socket s = ::socket(AF_INET, type, 0);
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

// Waits up to limit for something to read (or a connection to accept) on s.
inline bool readable(Socket s, std::chrono::milliseconds limit) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    timeval wait{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
    return ::select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &wait) > 0;
}

}  // namespace tarnwick::test::sockets
