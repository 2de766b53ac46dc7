#include "game_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <queue>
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
            unsigned code = ((b & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            out.push_back(code < 0x100 ? static_cast<char>(code) : '?');
            i += 2;
        } else {
            std::size_t length = (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
            out.push_back('?');
            i += length;
        }
    }
    return out;
}

void add_pair(std::string& reply, const std::string& key, const std::string& value) {
    reply += '\\';
    reply += to_latin1(key);
    reply += '\\';
    reply += to_latin1(value);
}

using Clock = std::chrono::steady_clock;

struct Server {
    GameServerConfig config;
    int fd = -1;
    int decoy_fd = -1;
    sockaddr_in bound{};
    std::size_t queries = 0;
    std::vector<std::pair<sockaddr_in, std::string>> held;  // answers kept while config.held
};

struct PendingReply {
    Clock::time_point due;
    std::size_t sequence = 0;  // keeps equal due times in arrival order
    int server = 0;
    sockaddr_in to{};
    std::string bytes;
    bool operator>(const PendingReply& other) const {
        return due != other.due ? due > other.due : sequence > other.sequence;
    }
};

}  // namespace

std::string build_reply(const GameServerConfig& c) {
    if (c.raw_reply) return *c.raw_reply;
    std::string reply;
    add_pair(reply, "hostname", c.hostname);
    add_pair(reply, "mapname", c.mapname);
    add_pair(reply, "gametype", c.gametype);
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
    if (c.pad_to > reply.size() + 10) {  // 10: the padding key and its backslashes
        add_pair(reply, "padding", std::string(c.pad_to - reply.size() - 10, 'x'));
        reply += '\\';
    }
    return reply;
}

struct GameServerFarm::Impl {
    mutable std::mutex mutex;
    std::vector<Server> servers;
    std::priority_queue<PendingReply, std::vector<PendingReply>, std::greater<>> pending;
    std::size_t sequence = 0;
    std::vector<int> query_log;
    int wake[2] = {-1, -1};
    bool stopping = false;
    std::thread thread;

    Impl() {
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    }
    ~Impl() {
        for (auto& s : servers) {
            if (s.fd >= 0) ::close(s.fd);
            if (s.decoy_fd >= 0) ::close(s.decoy_fd);
        }
        if (wake[0] >= 0) ::close(wake[0]);
        if (wake[1] >= 0) ::close(wake[1]);
    }

    void poke() {
        char b = 1;
        if (wake[1] >= 0) [[maybe_unused]]
            auto ignored = ::write(wake[1], &b, 1);
    }

    static int open_socket(const std::string& host, int port, sockaddr_in& bound) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        return fd;
    }

    // Called with the lock held.
    void send_now(Server& server, const sockaddr_in& to, const std::string& bytes, bool decoy) {
        if (!decoy && server.config.held) {
            server.held.emplace_back(to, bytes);
            return;
        }
        int fd = server.fd;
        if (decoy) {
            if (server.decoy_fd < 0) {
                sockaddr_in ignored{};
                server.decoy_fd = open_socket(server.config.host, 0, ignored);
            }
            fd = server.decoy_fd;
        }
        if (fd < 0) return;
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
    }

    // Called with the lock held.
    void on_query(int id, const sockaddr_in& from, std::string_view datagram) {
        Server& server = servers[static_cast<std::size_t>(id)];
        ++server.queries;
        if (query_log.size() < QUERY_LOG_LIMIT) query_log.push_back(id);
        if (datagram != QUERY || server.config.silent) return;
        std::string reply = build_reply(server.config);
        if (server.config.wrong_port_first) send_now(server, from, reply, true);
        if (server.config.delay.count() <= 0) {
            send_now(server, from, reply, false);
            return;
        }
        pending.push({Clock::now() + server.config.delay, ++sequence, id, from, std::move(reply)});
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<int> ids;
        char buffer[RECEIVE_BUFFER];
        for (;;) {
            int timeout_ms = -1;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                auto now = Clock::now();
                while (!pending.empty() && pending.top().due <= now) {
                    const PendingReply& due = pending.top();
                    send_now(servers[static_cast<std::size_t>(due.server)], due.to, due.bytes,
                             false);
                    pending.pop();
                }
                if (!pending.empty()) {
                    auto wait =
                        std::chrono::ceil<std::chrono::milliseconds>(pending.top().due - now);
                    timeout_ms = static_cast<int>(std::max<long long>(wait.count(), 0));
                }
                fds.clear();
                ids.clear();
                fds.push_back({wake[0], POLLIN, 0});
                ids.push_back(-1);
                for (std::size_t i = 0; i < servers.size(); ++i) {
                    if (servers[i].fd < 0) continue;
                    fds.push_back({servers[i].fd, POLLIN, 0});
                    ids.push_back(static_cast<int>(i));
                }
            }
            int ready = ::poll(fds.data(), fds.size(), timeout_ms);
            if (ready <= 0) continue;
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                if (ids[i] < 0) {
                    while (::read(wake[0], buffer, sizeof buffer) > 0) {
                    }
                    continue;
                }
                for (;;) {  // drain the socket
                    sockaddr_in from{};
                    socklen_t length = sizeof from;
                    ssize_t got = ::recvfrom(fds[i].fd, buffer, sizeof buffer, 0,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                    if (got < 0) break;
                    on_query(ids[i], from, std::string_view(buffer, static_cast<std::size_t>(got)));
                }
            }
        }
    }
};

GameServerFarm::GameServerFarm() : impl_(std::make_unique<Impl>()) {}

GameServerFarm::~GameServerFarm() {
    stop();
}

int GameServerFarm::add(GameServerConfig config, int port) {
    Server server;
    server.fd = Impl::open_socket(config.host, port, server.bound);
    if (server.fd < 0) return -1;
    server.config = std::move(config);
    int id;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->servers.push_back(std::move(server));
        id = static_cast<int>(impl_->servers.size() - 1);
    }
    impl_->poke();
    return id;
}

bool GameServerFarm::update(int id, const std::function<void(GameServerConfig&)>& change) {
    std::lock_guard lock(impl_->mutex);
    if (id < 0 || static_cast<std::size_t>(id) >= impl_->servers.size()) return false;
    Server& server = impl_->servers[static_cast<std::size_t>(id)];
    change(server.config);
    if (!server.config.held && !server.held.empty()) {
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
    if (impl_->wake[0] < 0) return false;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = false;
    }
    impl_->thread = std::thread([this] { impl_->run(); });
    return true;
}

void GameServerFarm::stop() {
    if (!impl_->thread.joinable()) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        while (!impl_->pending.empty()) impl_->pending.pop();
    }
    impl_->poke();
    impl_->thread.join();
}

}  // namespace tarnwick::sim
