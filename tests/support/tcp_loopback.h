#pragma once
// A TCP port on 127.0.0.1 for tests of peers that misbehave below HTTP: bound and refusing,
// listening and never answering, or taking one connection the test writes to by hand. Works with
// BSD sockets and with Winsock.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace tarnwick::test {

class LoopbackTcpPort {
  public:
    enum class Mode {
        refusing,   // bound, not listening: connections are refused
        listening,  // connections complete in the system's backlog and then hear nothing
    };
    explicit LoopbackTcpPort(Mode mode);
    ~LoopbackTcpPort();  // closes the port and any connection taken
    LoopbackTcpPort(const LoopbackTcpPort&) = delete;
    LoopbackTcpPort& operator=(const LoopbackTcpPort&) = delete;

    // 0 when the port could not be set up.
    int port() const { return port_; }
    void close();

    // Takes one waiting connection, waiting up to limit for it (listening only).
    bool accept(std::chrono::milliseconds limit);
    // Sends on the connection taken; false once the peer has gone.
    bool send(std::string_view bytes);

  private:
    static constexpr std::uintptr_t NONE = ~std::uintptr_t{0};
    std::uintptr_t socket_ = NONE;
    std::uintptr_t peer_ = NONE;
    int port_ = 0;
};

}  // namespace tarnwick::test
