/*
 * Fills a server record by hand: the constructor gives each column a default, and the setters
 * overwrite single keys and return the builder, so calls chain, as in RecordBuilder("A",
 * 3).max(8).port(27900).
 */
#include "server_records.h"

#include <utility>

namespace tarnwick::test {

RecordBuilder::RecordBuilder(const std::string& name, int players) {
    record_.set("hostname", name);
    record_.set("mapname", "Docks");
    record_.set("gametype", "Team Deathmatch");
    record_.set("numplayers", players);
    record_.set("maxplayers", 16);
    // The flags are the text "0", while counts, ping and port are set as numbers.
    record_.set("password", "0");
    record_.set("linux", "0");
    record_.set("ping", 42);
    record_.set("ip", "10.0.0.1");
    record_.set("port", 27888);
    record_.set("country_code", "de");
}

RecordBuilder& RecordBuilder::max(int max_players) {
    record_.set("maxplayers", max_players);
    return *this;
}
RecordBuilder& RecordBuilder::map(const std::string& map_name) {
    record_.set("mapname", map_name);
    return *this;
}
RecordBuilder& RecordBuilder::password(const std::string& flag) {
    record_.set("password", flag);
    return *this;
}
RecordBuilder& RecordBuilder::ip(const std::string& ip) {
    record_.set("ip", ip);
    return *this;
}
RecordBuilder& RecordBuilder::port(int port) {
    record_.set("port", port);
    return *this;
}
RecordBuilder& RecordBuilder::players(PlayerList players) {
    record_.set_players(std::move(players));
    return *this;
}
// Names "A" and "B" with the defaults give two entries, each with score "0" and ping "40";
// numplayers still holds the constructor's number.
RecordBuilder& RecordBuilder::player_names(const std::vector<std::string>& names,
                                           const std::string& score, const std::string& ping) {
    PlayerList list;
    for (const auto& name : names)
        list.push_back({{"player", name}, {"score", score}, {"ping", ping}});
    return players(std::move(list));
}
// Reaches columns without a setter of their own, such as "ping" or "gametype"; the value goes in
// as text.
RecordBuilder& RecordBuilder::set(const std::string& key, const std::string& value) {
    record_.set(key, value);
    return *this;
}

}  // namespace tarnwick::test
