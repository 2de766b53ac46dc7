/*
 * Builds the input of a launch measurement: a snapshot whose records depend only on their row
 * number, so apart from the search time the same count gives the same list, and a loopback socket
 * that completes connections but sends nothing. The two functions share no state. The caller gets
 * a port and a descriptor from the second one and must keep that descriptor open for as long as
 * the port is to stay silent instead of refusing.
 */
#pragma once
// What the launch benchmarks start from: a made-up last search (servers of every kind, three
// hours old) and a master list that never answers, as a slow network would keep it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "services/discovery/server_record.h"
#include "services/discovery/server_snapshot.h"

namespace tarnwick::bench {

inline ServerSnapshot made_up_snapshot(int servers) {
    const char* modes[] = {"DeathMatch", "Team DeathMatch", "CTF", "SlowMo DeathMatch"};
    const char* maps[] = {"Docks", "Bypass", "Underpass", "Farm", "Worksite", "Offices"};
    const char* countries[] = {"de", "us", "fr", "gb", "br", "ru", "nl", "it", "se", "un"};
    ServerSnapshot snapshot;
    snapshot.searched_at = unix_seconds_now() - 3 * 3600;
    for (int i = 0; i < servers; ++i) {
        ServerRecord r;
        // 7919 shares no factor with 100000, so numbers repeat only after 100000 servers yet come
        // out of order: 0, 7919, 15838, and i = 13 wraps round to 2947.
        r.set("hostname", "[EU] Server number " + std::to_string(i * 7919 % 100000));
        r.set("gamever", "FEAR v1.08");
        r.set("gamevariant", "-archcfg Retail");
        r.set("gamemode", i % 2 ? "AuthV2" : "");
        r.set("mapname", maps[i % 6]);
        r.set("gametype", modes[i % 4]);
        const int players = i % 17;
        r.set("numplayers", players);
        r.set("maxplayers", 16);
        r.set("password", i % 4 == 0 ? "1" : "0");
        r.set("linux", i % 5 == 0 ? "1" : "0");
        r.set("options", "FriendlyFire=0,ScoreLimit=50,TimeLimit=20");
        r.set("ip", "127.0.0." + std::to_string(1 + i / 250));
        r.set("port", 20000 + i);
        r.set("ping", i % 300);
        PlayerList list;
        for (int p = 0; p < players; ++p)
            list.push_back({{"player", "Player" + std::to_string(i) + "_" + std::to_string(p)},
                            {"score", std::to_string(p * 3)},
                            {"ping", std::to_string(40 + p)}});
        r.set_players(list);
        r.set("country_code", countries[i % 10]);
        r.set("country", "Somewhere");
        snapshot.servers.push_back(std::move(r));
    }
    return snapshot;
}

// A loopback port that takes connections and never answers them.
inline int silent_listener(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at zero, so bind picks a free one and getsockname has to read it back.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace tarnwick::bench
