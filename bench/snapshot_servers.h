#pragma once
// A made-up last search for the launch benchmarks: servers of every kind, three hours old.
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

}  // namespace tarnwick::bench
