#include "services/filter/server_list_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/discovery/server_search.h"

namespace tarnwick {
// A namespace of its own: the Windows build compiles test files together, and another
// file has helpers of the same names.
namespace {
namespace server_list_view_test {

ServerRecord server(const std::string& name, const std::string& ip, int players,
                    const std::vector<std::string>& names = {}) {
    ServerRecord r;
    r.set("hostname", name);
    r.set("ip", ip);
    r.set("port", 27888);
    r.set("numplayers", players);
    r.set("maxplayers", 16);
    PlayerList list;
    for (const auto& n : names) list.push_back({{"player", n}});
    r.set_players(list);
    return r;
}

std::vector<std::string> names(const std::vector<ServerRecord>& servers) {
    std::vector<std::string> out;
    for (const auto& s : servers) out.push_back(s.get_text("hostname"));
    return out;
}

// The last search's list with a player filter on, then answers of the launch search: the shown
// copies and the full list behind them must stay one list.
TEST(ServerListView, AnswersReachTheShownRowAndTheFullListBehindIt) {
    std::vector<ServerRecord> shown = {server("Docks", "10.0.0.1", 2, {"Fettel"}),
                                       server("Farm", "10.0.0.2", 1, {"Ann"}),
                                       server("Bypass", "10.0.0.3", 3, {"fettel"})};
    shown[0].set(COUNTRY_CODE_KEY, "de");
    shown[0].set(CLASSIC_COUNTRY_NAME_KEY, "Germany");
    ServerListView view;
    view.mark_stale(shown);
    ServerFilter filter;
    filter.text = "fettel";
    view.take_list(shown, filter);
    ASSERT_EQ(names(shown), (std::vector<std::string>{"Docks", "Bypass"}));
    EXPECT_EQ(view.matched_player(1), "fettel");
    EXPECT_EQ(view.stale_count(), 3u);

    // Docks: Fettel left, another player matched nothing. Farm: hidden, but its full record
    // changes. Unlisted: passed over.
    std::vector<ServerRecord> answers = {server("Docks", "10.0.0.1", 1, {"Jin"}),
                                         server("Farm", "10.0.0.2", 5, {"Ann"}),
                                         server("Unlisted", "10.0.0.9", 4)};
    const auto changed = view.apply_answers(shown, answers, filter, CLASSIC_COUNTRY_NAME_KEY);
    EXPECT_EQ(changed, (std::vector<std::size_t>{0}));
    // Rows keep their places until the search ends; the country stays until located.
    EXPECT_EQ(names(shown), (std::vector<std::string>{"Docks", "Bypass"}));
    EXPECT_EQ(shown[0].get_text("numplayers"), "1");
    EXPECT_EQ(shown[0].get_text(CLASSIC_COUNTRY_NAME_KEY), "Germany");
    EXPECT_EQ(view.matched_player(0), "");
    EXPECT_FALSE(view.is_stale(shown[0]));
    EXPECT_TRUE(view.is_stale(shown[1]));
    EXPECT_EQ(view.stale_count(), 1u);
    EXPECT_EQ(view.all(shown)[1].get_text("numplayers"), "5");
    EXPECT_EQ(view.all(shown).size(), 3u);

    // A single refresh merges into both; clearing the filter gives the full list back, fresh.
    view.merge_into_row(shown, 1, server("Bypass", "10.0.0.3", 7, {"fettel"}), filter);
    EXPECT_EQ(view.stale_count(), 0u);
    view.refilter(shown, ServerFilter{});
    EXPECT_FALSE(view.filtered());
    ASSERT_EQ(names(shown), (std::vector<std::string>{"Docks", "Farm", "Bypass"}));
    EXPECT_EQ(shown[1].get_text("numplayers"), "5");
    EXPECT_EQ(shown[2].get_text("numplayers"), "7");
    EXPECT_EQ(view.matched_player(0), "");
}

TEST(AnswerInbox, TakesInBatchesAndDropsAfterClose) {
    AnswerInbox inbox;
    inbox.push(server("A", "10.0.0.1", 1));
    inbox.push(server("B", "10.0.0.2", 1));
    EXPECT_EQ(names(inbox.take()), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(inbox.take().empty());
    inbox.push(server("C", "10.0.0.3", 1));
    inbox.close();
    inbox.push(server("D", "10.0.0.4", 1));
    EXPECT_TRUE(inbox.take().empty());
}

}  // namespace server_list_view_test
}  // namespace
}  // namespace tarnwick
