#pragma once
// Server records as a search would deliver them, for tests that put rows in a list by hand.
#include <set>
#include <string>
#include <vector>

#include "services/discovery/server_record.h"

namespace tarnwick::test {

// A listed server with every column filled: "Docks", "Team Deathmatch", 16 slots, no password,
// ping 42, 10.0.0.1:27888, country code "de". Setters replace one value in place, so the keys
// keep the order a search gives them.
class RecordBuilder {
  public:
    RecordBuilder(const std::string& name, int players);

    RecordBuilder& max(int max_players);
    RecordBuilder& map(const std::string& map_name);
    RecordBuilder& password(const std::string& flag);
    RecordBuilder& ip(const std::string& ip);
    RecordBuilder& port(int port);
    // The player list; numplayers is left as given.
    RecordBuilder& players(PlayerList players);
    // Players with these names, each with the same score and ping.
    RecordBuilder& player_names(const std::vector<std::string>& names,
                                const std::string& score = "0", const std::string& ping = "40");
    RecordBuilder& set(const std::string& key, const std::string& value);

    const ServerRecord& record() const { return record_; }
    operator ServerRecord() const { return record_; }

  private:
    ServerRecord record_;
};

inline RecordBuilder server_record(const std::string& name, int players) {
    return RecordBuilder(name, players);
}

// The host names of the given servers.
inline std::set<std::string> names_of(const std::vector<ServerRecord>& servers) {
    std::set<std::string> names;
    for (const auto& s : servers) names.insert(s.get_text("hostname"));
    return names;
}

}  // namespace tarnwick::test
