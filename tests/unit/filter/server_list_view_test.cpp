#include "services/filter/server_list_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/discovery/server_display.h"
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

// What is kept across batches must agree with the rows counted afresh: each shown row found at
// its place by its address, the shown rows' players summed, an absent address not found.
void expect_kept_right(const ServerListView& view, const std::vector<ServerRecord>& shown) {
    std::int64_t players = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        players += player_count(shown[i], "numplayers");
        EXPECT_EQ(view.row_of(shown, server_address_key(shown[i])), i) << names(shown)[i];
    }
    EXPECT_EQ(view.shown_players(shown), players);
    EXPECT_EQ(view.row_of(shown, "10.9.9.9:27888"), std::nullopt);
}

std::vector<std::string> by_players_sorted(std::vector<ServerRecord> servers,
                                           const RowOrder& order) {
    std::stable_sort(servers.begin(), servers.end(), order);
    return names(servers);
}

// Batches of answers over a list that the window sorts by players: new servers go where a stable
// sort of the whole list would put them, repeated addresses are dropped, and the index and the
// totals follow every change: refreshed rows, a reorder the view is not told of, rows changed by
// hand, a filter, a new list.
TEST(ServerListView, KeptIndexAndTotalsFollowEveryChange) {
    const RowOrder most_players = [](const ServerRecord& a, const ServerRecord& b) {
        return a.get_int("numplayers").value_or(0) > b.get_int("numplayers").value_or(0);
    };
    std::vector<ServerRecord> shown = {server("A", "10.0.0.1", 3), server("B", "10.0.0.2", 1)};
    ServerListView view;
    view.mark_stale(shown);
    view.take_list(shown, ServerFilter{});
    expect_kept_right(view, shown);

    // A listed address and one repeated within the batch are passed over; the first answer wins.
    std::vector<ServerRecord> batch = {server("C", "10.0.0.3", 2), server("D", "10.0.0.4", 3),
                                       server("A again", "10.0.0.1", 9),
                                       server("C again", "10.0.0.3", 5)};
    const std::vector<std::string> expected =
        by_players_sorted({shown[0], shown[1], batch[0], batch[1]}, most_players);
    std::vector<std::size_t> placed;
    EXPECT_EQ(view.add_new(shown, batch, ServerFilter{}, most_players, &placed), 2u);
    EXPECT_EQ(names(shown), expected);
    EXPECT_EQ(names(shown), (std::vector<std::string>{"A", "D", "C", "B"}));
    EXPECT_EQ(placed, (std::vector<std::size_t>{1, 2}));
    expect_kept_right(view, shown);

    // The launch search's answer for a listed row, then a single refresh of another.
    EXPECT_EQ(view.apply_answers(shown, {server("B", "10.0.0.2", 7)}, ServerFilter{}, "country"),
              (std::vector<std::size_t>{3}));
    view.merge_into_row(shown, 1, server("D", "10.0.0.4", 0), ServerFilter{});
    expect_kept_right(view, shown);

    // Sorted again behind the view's back (as the browser's sort does); then a batch without an
    // order goes to the end.
    std::stable_sort(view.all(shown).begin(), view.all(shown).end(), most_players);
    expect_kept_right(view, shown);
    EXPECT_EQ(view.add_new(shown, {server("E", "10.0.0.5", 4)}, ServerFilter{}, {}), 1u);
    EXPECT_EQ(names(shown).back(), "E");
    expect_kept_right(view, shown);

    // Changed by hand, the count unchanged: one server gone (B), another in its place. B comes
    // back with its next answer; F is listed.
    ASSERT_EQ(names(shown).front(), "B");
    shown.erase(shown.begin());
    shown.push_back(server("F", "10.0.0.6", 6));
    view.rows_may_change();
    expect_kept_right(view, shown);
    EXPECT_EQ(view.add_new(shown, {server("B", "10.0.0.2", 7), server("F", "10.0.0.6", 1)},
                           ServerFilter{}, most_players),
              1u);
    expect_kept_right(view, shown);
    std::stable_sort(view.all(shown).begin(), view.all(shown).end(), most_players);

    // With a filter, the shown rows are its choice; a new server shows only if it passes.
    ServerFilter filter;
    filter.text = "keep";
    std::vector<ServerRecord>& full = view.all(shown);
    full[0].set("hostname", "keep 1");
    view.refilter(shown, filter);
    ASSERT_EQ(shown.size(), 1u);
    expect_kept_right(view, shown);
    EXPECT_EQ(view.add_new(shown, {server("keep 2", "10.0.0.7", 5), server("H", "10.0.0.8", 8)},
                           filter, most_players),
              2u);
    EXPECT_EQ(view.all(shown).size(), 8u);
    EXPECT_EQ(names(shown), by_players_sorted(shown, most_players));
    EXPECT_EQ(shown.size(), 2u);
    expect_kept_right(view, shown);
    view.refilter(shown, ServerFilter{});
    EXPECT_EQ(names(shown), by_players_sorted(shown, most_players));
    expect_kept_right(view, shown);

    // A new list: nothing of the old one is known any more.
    shown = {server("X", "10.0.1.1", 1)};
    view.take_list(shown, ServerFilter{});
    expect_kept_right(view, shown);
    EXPECT_EQ(view.add_new(shown, {server("A", "10.0.0.1", 3)}, ServerFilter{}, most_players), 1u);
    EXPECT_EQ(names(shown), (std::vector<std::string>{"A", "X"}));
    expect_kept_right(view, shown);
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
