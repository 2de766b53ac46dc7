// Lobby answers read from outside: long texts bounded, names shown on one line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "services/lobby/lobby_protocol.h"

namespace tarnwick {
namespace {

// Wraps a JSON body as a successful HTTP answer, so the readers run without a network.
net::HttpResponse answer(const nlohmann::json& body) {
    net::HttpResponse response;
    response.status = 200;
    response.body = body.dump();
    return response;
}

TEST(LobbyAnswer, LongMessagesAndNamesAreCutOnArrivalWithoutSplittingACharacter) {
    // Each round adds four bytes with a two-byte character in the middle, so a cut at a fixed byte
    // count can land inside one.
    std::string huge;
    while (huge.size() < 980000) huge += "w\xC3\xA9 ";  // "wé "
    auto messages = read_lobby_messages_answer(answer(nlohmann::json::array(
        {{{"timestamp", 1}, {"player", std::string(5000, 'p')}, {"message", huge}},
         {{"timestamp", 2}, {"player", "Ann"}, {"message", "short"}}})));
    ASSERT_EQ(messages.messages.size(), 2u);
    const std::string& cut = messages.messages[0].message;
    EXPECT_LE(cut.size(), LOBBY_MESSAGE_MAX_BYTES);
    // A UTF-8 character has at most four bytes, so stepping back to a character boundary costs
    // three at most.
    EXPECT_GE(cut.size(), LOBBY_MESSAGE_MAX_BYTES - 3);
    // The cut text is a plain prefix; no ellipsis is added.
    EXPECT_EQ(cut, huge.substr(0, cut.size()));
    EXPECT_NE(static_cast<unsigned char>(cut.back()), 0xC3);  // never half a character
    EXPECT_EQ(messages.messages[0].player, std::string(LOBBY_NAME_MAX_BYTES, 'p'));
    EXPECT_EQ(messages.messages[1].message, "short");

    // The third name hides a right-to-left override, U+202E, which is dropped, and a line break,
    // which becomes a space.
    auto players = read_lobby_players_answer(
        answer(nlohmann::json::array({std::string(5000, 'n'), "Bob", "evil\u202Eexe.txt\nFake"})));
    ASSERT_EQ(players.players.size(), 3u);
    EXPECT_EQ(players.players[0].size(), LOBBY_NAME_MAX_BYTES);
    EXPECT_EQ(players.players[1], "Bob");
    // A name shows as itself, on one line.
    EXPECT_EQ(players.players[2], "evilexe.txt Fake");
}

}  // namespace
}  // namespace tarnwick
