/*
 * Runs many simulated UDP game servers from one background thread. Adding a server binds its
 * socket and appends it to a shared list, and the poll loop reads each datagram and passes it to
 * the query handler, which drops it, answers at once or queues a delayed answer. The loop sends
 * queued answers when they fall due and sizes its next wait by the earliest one. One mutex guards
 * the servers, the queue and the log, and it is released while the loop waits. A datagram to the
 * wake socket ends that wait when a server is added or the farm stops.
 */
#include "game_servers.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>
#include <mutex>
#include <queue>
#include <random>
#include <thread>

namespace tarnwick::sim {

namespace {

constexpr std::string_view QUERY = "\\info\\xserverquery";
constexpr std::size_t RECEIVE_BUFFER = 2048;

// UTF-8 to ISO 8859-1; characters outside it become '?'.
std::string to_latin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            // The low five bits of the first byte and the low six of the second form the code: for
            // ö, C3 B6 gives (3 << 6) | 36 hex = F6.
            unsigned code = ((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            out.push_back(code < 0x100 ? static_cast<char>(code) : '?');
            i += 2;
        } else {
            // The lead byte tells how many bytes to skip, so a three-byte character such as €
            // becomes one '?', not three. A stray byte counts as one. A character cut off at the
            // end moves i past the size, which ends the loop.
            std::size_t length = (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
            out.push_back('?');
            i += length;
        }
    }
    return out;
}

// Writes the separator before the key and before the value but none after, so pairs can be
// chained: hostname and S give \hostname\S.
void add_pair(std::string& reply, const std::string& key, const std::string& value) {
    reply += '\\';
    reply += to_latin1(key);
    reply += '\\';
    reply += to_latin1(value);
}

// The few socket calls that differ between Winsock and BSD sockets.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket NO_SOCKET = INVALID_SOCKET;
using AddressLength = int;
using PollEntry = WSAPOLLFD;

// The static makes Winsock start once, on the first call, and later calls return the remembered
// result.
bool sockets_ready() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// Not inherited by the processes the tests start, and never blocking.
Socket udp_socket() {
    Socket s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    u_long non_blocking = 1;
    // A socket that stayed blocking would hang the loop when it reads until nothing is left, so it
    // is given up instead.
    if (s != NO_SOCKET && ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        closesocket(s);
        return NO_SOCKET;
    }
    return s;
}

void close_socket(Socket s) {
    closesocket(s);
}

int poll_sockets(std::vector<PollEntry>& entries, int timeout_ms) {
    return WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeout_ms);
}

// Winsock reports an ICMP port-unreachable for an earlier answer (the asker had gone) as a
// failed read of the answering socket; the datagrams behind it are still there.
bool only_an_unreachable_report() {
    return WSAGetLastError() == WSAECONNRESET;
}
#else
using Socket = int;
constexpr Socket NO_SOCKET = -1;
using AddressLength = socklen_t;
using PollEntry = pollfd;

bool sockets_ready() {
    return true;
}

Socket udp_socket() {
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void close_socket(Socket s) {
    ::close(s);
}

int poll_sockets(std::vector<PollEntry>& entries, int timeout_ms) {
    return ::poll(entries.data(), entries.size(), timeout_ms);
}

// Linux passes no ICMP report to a socket that is not connected.
bool only_an_unreachable_report() {
    return false;
}
#endif

using Clock = std::chrono::steady_clock;

struct Server {
    GameServerConfig config;
    Socket fd = NO_SOCKET;
    // Opened by send_now on the first stray answer and then kept.
    Socket decoy_fd = NO_SOCKET;
    // Holds the port the system chose when port 0 was asked for.
    sockaddr_in bound{};
    std::size_t queries = 0;
    std::vector<std::pair<sockaddr_in, std::string>> held;  // answers kept while config.held
};

// Refers to its server by index, because adding a server can move the vector's elements.
struct PendingReply {
    Clock::time_point due;
    std::size_t sequence = 0;  // keeps equal due times in arrival order
    int server = 0;
    sockaddr_in to{};
    std::string bytes;
    // With std::greater the queue keeps the smallest entry on top, so this order puts the earliest
    // due time first, and of two equal times the lower sequence.
    bool operator>(const PendingReply& other) const {
        return due != other.due ? due > other.due : sequence > other.sequence;
    }
};

}  // namespace

std::string build_reply(const GameServerConfig& c) {
    // A raw reply bypasses everything below, including the malformed count and the padding.
    if (c.raw_reply) return *c.raw_reply;
    std::string reply;
    add_pair(reply, "hostname", c.hostname);
    add_pair(reply, "mapname", c.mapname);
    add_pair(reply, "gametype", c.gametype);
    // The malformed switch wins over a set numplayers, and a set numplayers may differ from the
    // number of players listed below.
    add_pair(reply, "numplayers",
             c.malformed ? "many" : std::to_string(c.numplayers.value_or(int(c.players.size()))));
    add_pair(reply, "maxplayers", std::to_string(c.maxplayers));
    add_pair(reply, "password", c.password);
    add_pair(reply, "linux", c.linux_server);
    add_pair(reply, "gamever", c.gamever);
    add_pair(reply, "gamevariant", c.gamevariant);
    add_pair(reply, "gamemode", c.gamemode);
    if (!c.options.empty()) add_pair(reply, "options", c.options);
    for (const auto& [key, value] : c.extra) add_pair(reply, key, value);
    for (std::size_t i = 0; i < c.players.size(); ++i) {
        const auto& p = c.players[i];
        add_pair(reply, "player_" + std::to_string(i), p.name);
        add_pair(reply, "score_" + std::to_string(i), std::to_string(p.score));
        add_pair(reply, "ping_" + std::to_string(i), std::to_string(p.ping));
    }
    reply += '\\';
    // With 300 bytes so far and pad_to 2049, 1739 letters are added: 300 + 10 + 1739 = 2049. The
    // test also keeps the unsigned subtraction from wrapping, and a reply already within ten bytes
    // of the target stays as it is.
    if (c.pad_to > reply.size() + 10) {  // 10: the padding key and its backslashes
        add_pair(reply, "padding", std::string(c.pad_to - reply.size() - 10, 'x'));
        reply += '\\';
    }
    return reply;
}

struct GameServerFarm::Impl {
    mutable std::mutex mutex;
    // A server's id is its index here. Servers are only appended, so an id stays valid for the
    // life of the farm.
    std::vector<Server> servers;
    std::priority_queue<PendingReply, std::vector<PendingReply>, std::greater<>> pending;
    std::size_t sequence = 0;
    std::vector<int> query_log;
    // One generator with a fixed seed serves all servers, so which queries are lost also depends
    // on the order in which servers with a loss are asked.
    std::mt19937 loss_random{20};
    // A UDP socket connected to itself: a datagram sent on it wakes the poll loop. (Windows
    // cannot poll a pipe.)
    Socket wake = NO_SOCKET;
    bool stopping = false;
    std::thread thread;

    // Binds to a free port, then connects to that same address. If either step fails, wake stays
    // NO_SOCKET and start() refuses to run.
    Impl() {
        sockaddr_in bound{};
        wake = open_socket("127.0.0.1", 0, bound);
        if (wake != NO_SOCKET &&
            ::connect(wake, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
            close_socket(wake);
            wake = NO_SOCKET;
        }
    }
    // The loop must have ended before the sockets close, which the farm's destructor ensures by
    // calling stop() first.
    ~Impl() {
        for (auto& s : servers) {
            if (s.fd != NO_SOCKET) close_socket(s.fd);
            if (s.decoy_fd != NO_SOCKET) close_socket(s.decoy_fd);
        }
        if (wake != NO_SOCKET) close_socket(wake);
    }

    // Needed because the loop may be waiting without a time limit. The byte's value does not
    // matter, since the loop discards it.
    void poke() {
        char b = 1;
        if (wake != NO_SOCKET) ::send(wake, &b, 1, 0);
    }

    static Socket open_socket(const std::string& host, int port, sockaddr_in& bound) {
        if (!sockets_ready()) return NO_SOCKET;
        Socket fd = udp_socket();
        if (fd == NO_SOCKET) return NO_SOCKET;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        // inet_pton takes only a numeric address, so a host name such as localhost fails here and
        // the socket is closed again.
        if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close_socket(fd);
            return NO_SOCKET;
        }
        AddressLength length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        return fd;
    }

    // Called with the lock held.
    void send_now(Server& server, const sockaddr_in& to, const std::string& bytes, bool decoy) {
        // Only real answers are held back; a stray copy still goes out at once.
        if (!decoy && server.config.held) {
            server.held.emplace_back(to, bytes);
            return;
        }
        Socket fd = server.fd;
        if (decoy) {
            // Port 0 on the same host gives the second socket a port of its own, which is what
            // makes its answer come from the wrong place.
            if (server.decoy_fd == NO_SOCKET) {
                sockaddr_in ignored{};
                server.decoy_fd = open_socket(server.config.host, 0, ignored);
            }
            fd = server.decoy_fd;
        }
        if (fd == NO_SOCKET) return;
        ::sendto(fd, bytes.data(), static_cast<int>(bytes.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // Called with the lock held.
    void on_query(int id, const sockaddr_in& from, std::string_view datagram) {
        Server& server = servers[static_cast<std::size_t>(id)];
        // Counted before any check, so silent, lost and unrecognised datagrams are included.
        ++server.queries;
        if (query_log.size() < QUERY_LOG_LIMIT) query_log.push_back(id);
        if (datagram != QUERY || server.config.silent) return;
        // With ignore_first at 2, datagrams 1 and 2 get nothing and the third is answered.
        if (server.queries <= server.config.ignore_first) return;
        if (server.config.loss > 0) {
            std::bernoulli_distribution lost(server.config.loss);
            // Both draws are made before either is looked at, so a lost query does not shift the
            // random sequence for the next one. With a loss of 0.5, about a quarter of the queries
            // are answered.
            const bool query_lost = lost(loss_random);
            const bool answer_lost = lost(loss_random);
            if (query_lost || answer_lost) return;
        }
        std::string reply = build_reply(server.config);
        if (server.config.wrong_port_first) send_now(server, from, reply, true);
        if (server.config.delay.count() <= 0) {
            send_now(server, from, reply, false);
            return;
        }
        // The text is fixed now, so a later update() does not change an answer already waiting.
        // Whether it is held is decided only when it falls due.
        pending.push({Clock::now() + server.config.delay, ++sequence, id, from, std::move(reply)});
    }

    void run() {
        std::vector<PollEntry> fds;
        std::vector<int> ids;
        char buffer[RECEIVE_BUFFER];
        for (;;) {
            // -1 waits until a datagram arrives, which is right when no answer is pending.
            int timeout_ms = -1;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                auto now = Clock::now();
                while (!pending.empty() && pending.top().due <= now) {
                    // This reference points into the queue, so the answer must be sent before
                    // pop() removes it.
                    const PendingReply& due = pending.top();
                    send_now(servers[static_cast<std::size_t>(due.server)], due.to, due.bytes,
                             false);
                    pending.pop();
                }
                if (!pending.empty()) {
                    // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and the
                    // loop would spin until the answer was due.
                    auto wait =
                        std::chrono::ceil<std::chrono::milliseconds>(pending.top().due - now);
                    timeout_ms = static_cast<int>(std::max<long long>(wait.count(), 0));
                }
                fds.clear();
                ids.clear();
                // The wake socket comes first with id -1, and ids stays in step with fds so that a
                // ready entry leads back to its server.
                fds.push_back({wake, POLLIN, 0});
                ids.push_back(-1);
                for (std::size_t i = 0; i < servers.size(); ++i) {
                    if (servers[i].fd == NO_SOCKET) continue;
                    fds.push_back({servers[i].fd, POLLIN, 0});
                    ids.push_back(static_cast<int>(i));
                }
            }
            int ready = poll_sockets(fds, timeout_ms);
            // After a time-out the next turn sends whatever has fallen due.
            if (ready <= 0) continue;
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                // An error report is read (and dropped) like a datagram, so that it cannot spin the
                // loop.
                if (!(fds[i].revents & (POLLIN | POLLERR))) continue;
                if (ids[i] < 0) {
                    // Several pokes may have piled up, and one pass clears them all.
                    while (::recv(wake, buffer, sizeof buffer, 0) > 0) {
                    }
                    continue;
                }
                // Reads until the non-blocking socket has nothing more. An empty datagram returns
                // 0 and still counts as a query.
                for (;;) {  // drain the socket
                    sockaddr_in from{};
                    AddressLength length = sizeof from;
                    auto got = ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0,
                                          reinterpret_cast<sockaddr*>(&from), &length);
                    if (got < 0) {
                        if (only_an_unreachable_report()) continue;
                        break;
                    }
                    on_query(ids[i], from, std::string_view(buffer, static_cast<std::size_t>(got)));
                }
            }
        }
    }
};

GameServerFarm::GameServerFarm() : impl_(std::make_unique<Impl>()) {}

GameServerFarm::~GameServerFarm() {
    // Ends the thread while impl_ still exists; destroying a running std::thread would terminate
    // the program.
    stop();
}

int GameServerFarm::add(GameServerConfig config, int port) {
    Server server;
    // Binding happens before the lock is taken, and config is moved only after its host has been
    // used.
    server.fd = Impl::open_socket(config.host, port, server.bound);
    if (server.fd == NO_SOCKET) return -1;
    server.config = std::move(config);
    int id;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->servers.push_back(std::move(server));
        id = static_cast<int>(impl_->servers.size() - 1);
    }
    // The loop may be waiting on a list without the new socket, so it is woken to build a fresh
    // one.
    impl_->poke();
    return id;
}

bool GameServerFarm::update(int id, const std::function<void(GameServerConfig&)>& change) {
    std::lock_guard lock(impl_->mutex);
    if (id < 0 || static_cast<std::size_t>(id) >= impl_->servers.size()) return false;
    Server& server = impl_->servers[static_cast<std::size_t>(id)];
    // Runs with the lock held, so the callback must not call the farm's own methods, which would
    // lock the same mutex again.
    change(server.config);
    if (!server.config.held && !server.held.empty()) {
        // held is already false here, so send_now sends these in the order they were kept instead
        // of storing them again.
        auto held = std::move(server.held);
        server.held.clear();
        for (const auto& [to, bytes] : held) impl_->send_now(server, to, bytes, false);
    }
    return true;
}

std::optional<GameServerConfig> GameServerFarm::config(int id) const {
    std::lock_guard lock(impl_->mutex);
    if (id < 0 || static_cast<std::size_t>(id) >= impl_->servers.size()) return std::nullopt;
    return impl_->servers[static_cast<std::size_t>(id)].config;
}

std::optional<SimAddress> GameServerFarm::address(int id) const {
    std::lock_guard lock(impl_->mutex);
    if (id < 0 || static_cast<std::size_t>(id) >= impl_->servers.size()) return std::nullopt;
    const Server& s = impl_->servers[static_cast<std::size_t>(id)];
    // The port comes from the bound socket, since the one asked for may have been 0.
    return SimAddress{s.config.host, ntohs(s.bound.sin_port)};
}

std::size_t GameServerFarm::size() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->servers.size();
}

std::size_t GameServerFarm::queries(int id) const {
    std::lock_guard lock(impl_->mutex);
    if (id < 0 || static_cast<std::size_t>(id) >= impl_->servers.size()) return 0;
    return impl_->servers[static_cast<std::size_t>(id)].queries;
}

std::size_t GameServerFarm::total_queries() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t total = 0;
    for (const auto& s : impl_->servers) total += s.queries;
    return total;
}

std::vector<int> GameServerFarm::query_log() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->query_log;
}

void GameServerFarm::clear_query_log() {
    std::lock_guard lock(impl_->mutex);
    impl_->query_log.clear();
}

bool GameServerFarm::start() {
    if (impl_->thread.joinable()) return true;
    // Without the wake socket nothing could rouse a waiting loop, so stop() would hang in join().
    if (impl_->wake == NO_SOCKET) return false;
    {
        std::lock_guard lock(impl_->mutex);
        // Cleared so that the farm can be started again after a stop.
        impl_->stopping = false;
    }
    impl_->thread = std::thread([this] { impl_->run(); });
    return true;
}

void GameServerFarm::stop() {
    if (!impl_->thread.joinable()) return;
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the lock, which is released before the join because the loop needs the same
        // mutex to see the flag.
        impl_->stopping = true;
        while (!impl_->pending.empty()) impl_->pending.pop();
    }
    impl_->poke();
    impl_->thread.join();
}

}  // namespace tarnwick::sim
