// The server browser's list rules without a network or a window: a delivered list, the filter's
// choice and count, the sort, a search that nobody answered or that could not run, and the
// picked server, which follows its address.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "services/browser/server_browser.h"
#include "services/discovery/server_display.h"
#include "services/settings/config_manager.h"
#include "test_support.h"

namespace tarnwick {
namespace {

// The ip is the same each time, so the port alone tells servers apart by address: server("", 0, 3)
// yields the key of whichever server was built on port 3. With maxplayers at 16, 16 players make
// it full.
ServerRecord server(const std::string& name, int players, int port) {
    ServerRecord r;
    r.set("hostname", name);
    r.set("numplayers", players);
    r.set("maxplayers", 16);
    r.set("ip", "127.0.0.1");
    r.set("port", port);
    return r;
}

std::vector<std::string> names(const std::vector<ServerRecord>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.get_text("hostname"));
    return out;
}

// Drops the work it is handed and marks the test as failed, though the test still runs on to its
// end.
Runner no_background_work() {
    return [](std::function<void()>) { ADD_FAILURE() << "nothing runs in the background"; };
}

// Records what the browser tells its listener, so tests can compare texts, call order and
// selection counts. The event lambdas hold this, so a fixture must not be copied or moved.
struct BrowserFixture {
    explicit BrowserFixture(BrowserPolicy policy, Runner runner = no_background_work())
        : browser(std::make_shared<ConfigManager>(), std::move(policy), std::move(runner),
                  queue.dispatcher()) {
        ServerBrowser::Events events;
        events.status = [this](const std::string& text) { statuses.push_back(text); };
        events.list_replaced = [this] { log.push_back("replaced"); };
        events.rows_reset = [this] { log.push_back("reset"); };
        events.list_delivered = [this] { log.push_back("delivered"); };
        events.selection_changed = [this] { ++selection_changes; };
        browser.listen(std::move(events));
    }
    std::string picked() const {
        const ServerRecord* picked = browser.selected_server();
        return picked ? picked->get_text("hostname") : "(none)";
    }
    // Declaration order matters: members are built top down, so the folder is in place before the
    // constructor creates the ConfigManager, and the queue exists before browser takes its
    // dispatcher.
    test::TempPublicFolder folder;
    test::ManualDispatcher queue;
    ServerBrowser browser;
    std::vector<std::string> statuses, log;
    int selection_changes = 0;
};

// The sort compares column text, so "16" would come before "2" when ascending; the player counts
// sorted in these tests are single digits.
BrowserPolicy sorted_policy(bool text_with_count) {
    BrowserPolicy policy;
    policy.country_name_key = "country";
    policy.sort = [](std::vector<ServerRecord>& rows, std::string_view column, bool ascending) {
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            // Descending swaps the operands instead of negating the result: a negated less-than
            // would put equal rows before each other, which std::stable_sort does not allow.
            return ascending ? a.get_text(column) < b.get_text(column)
                             : b.get_text(column) < a.get_text(column);
        });
    };
    policy.list_text_with_filter_count = text_with_count;
    return policy;
}

TEST(ServerBrowserRules, DeliveredListIsSortedFilteredAndCounted) {
    struct Case {
        bool text_with_count;
        std::string filtered_status;
    };
    const Case cases[] = {
        {true, "Found 3 servers. Showing 1 of 3 servers."},
        {false, "Showing 1 of 3 servers."},
    };
    for (const Case& c : cases) {
        BrowserFixture f(sorted_policy(c.text_with_count));
        // The sort is chosen before there are rows, so the delivery itself has to apply it.
        f.browser.sort("hostname", true);
        f.browser.deliver_list(
            {server("Charlie", 1, 1), server("Alpha", 2, 2), server("Bravo Docks", 0, 3)});
        EXPECT_EQ(names(f.browser.rows()),
                  (std::vector<std::string>{"Alpha", "Bravo Docks", "Charlie"}));
        EXPECT_EQ(f.statuses.back(), "Found 3 servers.");
        EXPECT_EQ(f.log, (std::vector<std::string>{"reset", "replaced", "delivered"}));

        ServerFilter docks;
        docks.text = "docks";
        ASSERT_TRUE(f.browser.set_filter(docks));
        EXPECT_FALSE(f.browser.set_filter(docks)) << "the same filter again changes nothing";
        EXPECT_EQ(names(f.browser.rows()), std::vector<std::string>{"Bravo Docks"});
        EXPECT_EQ(f.browser.all().size(), 3u);
        EXPECT_EQ(f.statuses.back(), c.filtered_status);
        // Rows count within the filtered view: Bravo Docks is second in the full list but row 0
        // here, while Charlie on port 1 is hidden and has no row.
        EXPECT_EQ(f.browser.row_of(server_address_key(server("", 0, 3))), 0u);
        EXPECT_FALSE(f.browser.row_of(server_address_key(server("", 0, 1))));

        // Sorting the other way keeps the filter's choice; the full list is sorted under it.
        f.browser.sort("hostname", false);
        EXPECT_EQ(names(f.browser.rows()), std::vector<std::string>{"Bravo Docks"});
        EXPECT_EQ(names(f.browser.all()),
                  (std::vector<std::string>{"Charlie", "Bravo Docks", "Alpha"}));
        f.browser.set_filter({});
        EXPECT_EQ(f.statuses.back(), "Found 3 servers.");
    }
}

// The second browser gets its own ConfigManager, so the filter has to travel through storage and
// not through the first manager's memory. The folder is declared first because both managers work
// in it.
TEST(ServerBrowserRules, FilterIsSavedOnceAndReadByTheNextBrowser) {
    test::TempPublicFolder folder;
    test::ManualDispatcher queue;
    auto config = std::make_shared<ConfigManager>();
    ServerFilter wanted;
    wanted.hide_empty = true;
    wanted.max_ping = 100;
    {
        ServerBrowser browser(
            config, sorted_policy(true), [](std::function<void()>) {}, queue.dispatcher());
        browser.set_filter(wanted);
        browser.save_filter();
    }
    EXPECT_EQ(config->get("Filter", "max_ping"), "100");
    ServerBrowser next(
        std::make_shared<ConfigManager>(), sorted_policy(true), [](std::function<void()>) {},
        queue.dispatcher());
    EXPECT_EQ(next.filter(), wanted);
}

// An empty delivery after an earlier search keeps the two rows and counts them as stale, but
// clears the friends' whereabouts, which would otherwise show people playing on servers that did
// not answer.
TEST(ServerBrowserRules, SearchNobodyAnsweredKeepsTheListGreyed) {
    BrowserFixture f(sorted_policy(true));
    f.browser.deliver_list({server("Alpha", 2, 1), server("Bravo", 1, 2)});
    ASSERT_GT(f.browser.list_searched_at(), 0);
    f.browser.friends().whereabouts() = {{"Ann", "Alpha"}};
    f.browser.deliver_list({});
    EXPECT_EQ(f.browser.rows().size(), 2u);
    EXPECT_TRUE(f.browser.friends().whereabouts().empty()) << "no friend is shown playing";
    EXPECT_EQ(f.browser.stale_count(), 2u);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // changing time after it open.
    EXPECT_EQ(f.statuses.back().rfind("No server answered. Last search: ", 0), 0u)
        << f.statuses.back();
    // A list that never had a search behind it is simply replaced.
    BrowserFixture g(sorted_policy(true));
    g.browser.deliver_list({});
    EXPECT_TRUE(g.browser.rows().empty());
    EXPECT_EQ(g.statuses.back(), "Found 0 servers.");
}

// The pick is a server, not a row: every change of the rows leaves it on that server until the
// server is no longer shown. A new server or a changed player list inside it is told (whatever
// was picked inside it no longer holds); a move is not.
TEST(ServerBrowserRules, PickFollowsItsServerUntilItIsGone) {
    BrowserFixture f(sorted_policy(true));
    f.browser.sort("hostname", true);
    f.browser.deliver_list({server("Charlie", 1, 1), server("Alpha", 2, 2), server("Bravo", 0, 3)});
    f.browser.select(1);
    ASSERT_EQ(f.picked(), "Bravo");
    ASSERT_EQ(f.selection_changes, 1);
    ServerRecord bravo_with_ann = server("Bravo", 3, 3);
    bravo_with_ann.set_players({{{"player", "Ann"}}});
    ServerFilter without_bravo;
    without_bravo.text = "charlie";
    struct Step {
        const char* what;
        std::function<void()> change;
        std::optional<std::size_t> row;  // the pick's shown row afterwards
        int told;                        // selection changes told
    };
    // The steps build on each other: list, sort and pick carry over. By players descending,
    // Charlie 1, Alpha 2 and Bravo 0 become Alpha, Charlie, Bravo, so the pick moves from row 1 to
    // row 2. In the new list Delta 9 and Alpha 2 come first, so it is row 2 again. Then Bravo's 3
    // players beat Alpha's 2 and it rises to row 0, with its changed player list told. Once the
    // filter hides it the pick is dropped, and clearing the filter does not bring it back.
    const Step steps[] = {
        {"sorted down", [&] { f.browser.sort("hostname", false); }, 1, 0},
        {"sorted by players", [&] { f.browser.sort("numplayers", false); }, 2, 0},
        {"a new list",
         [&] {
             f.browser.deliver_list(
                 {server("Delta", 9, 4), server("Bravo", 0, 3), server("Alpha", 2, 2)});
         },
         2, 0},
        {"its players changed",
         [&] {
             f.browser.deliver_list({server("Alpha", 2, 2), bravo_with_ann});
         },
         0, 1},
        {"hidden by the filter", [&] { f.browser.set_filter(without_bravo); }, std::nullopt, 1},
        {"shown again", [&] { f.browser.set_filter({}); }, std::nullopt, 0},
    };
    for (const Step& step : steps) {
        const int before = f.selection_changes;
        step.change();
        EXPECT_EQ(f.browser.selected_row(), step.row) << step.what;
        if (step.row) EXPECT_EQ(f.picked(), "Bravo") << step.what;
        EXPECT_EQ(f.selection_changes - before, step.told) << step.what;
    }
    // Picked again, then gone from the next list.
    f.browser.select(f.browser.row_of(server_address_key(server("", 0, 3))));
    // The key made with an empty name and 0 players still finds Bravo, which now has 3, because ip
    // and port match.
    ASSERT_EQ(f.picked(), "Bravo");
    f.browser.deliver_list({server("Alpha", 2, 2)});
    EXPECT_EQ(f.picked(), "(none)");
    EXPECT_FALSE(f.browser.selected_row());
}

// What one server's refresh told is not left standing once another server is picked, and its
// late answer is not told as the picked server's.
TEST(ServerBrowserRules, RefreshStatusGoesWithItsServer) {
    std::vector<std::function<void()>> held;  // the refresh's query, run when the test says
    // Holding the work lets the pick change between the request and its answer. The runner refers
    // to held, so held is declared before the fixture.
    BrowserFixture f(sorted_policy(true),
                     [&](std::function<void()> work) { held.push_back(std::move(work)); });
    f.browser.deliver_list({server("Alpha", 2, 1), server("Bravo", 1, 2)});
    f.browser.select(0);
    f.browser.refresh_server(0);
    ASSERT_EQ(f.statuses.back(), "Refreshing server 127.0.0.1:1...");
    f.browser.select(1);
    // Picking Bravo takes down Alpha's refresh text and puts the list's count back.
    EXPECT_EQ(f.statuses.back(), "Found 2 servers.");
    ASSERT_EQ(held.size(), 1u);
    held.front()();  // nothing listens on port 1 of loopback
    // Whatever the query posted to the dispatcher runs here, with Bravo already picked, so Alpha's
    // result arrives late.
    f.queue.drain();
    EXPECT_EQ(f.statuses.back(), "Found 2 servers.");
    EXPECT_EQ(f.browser.rows()[0].get_text("ping"), std::string(OFFLINE_PING))
        << "the answer still lands on its server";
}

// A search whose thread cannot be started ends at once and says so; the next one can start.
TEST(ServerBrowserRules, SearchThatCannotStartSaysSo) {
    int starts = 0;
    // The count goes up before the throw, so failed starts are counted too. The error code is the
    // one std::thread's constructor throws when it cannot start a thread.
    BrowserFixture f(sorted_policy(true), [&](std::function<void()>) {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    f.browser.search();
    // The queue is not drained in this test: the flag and the text have to be right as soon as
    // search returns.
    EXPECT_FALSE(f.browser.search_running());
    EXPECT_EQ(f.statuses.back(), "The server search failed.");
    f.browser.search();
    EXPECT_EQ(starts, 2);
}

// plan_join asks through callbacks and returns a plan, so the policy can be checked without a
// window. No game path is set up here, so a join that gets past the questions ends with the
// game_missing box.
TEST(ServerBrowserRules, JoinAsksAndChecksAsTheWindowsPolicySays) {
    JoinTexts themed;
    JoinTexts classic;
    classic.game_missing = "FEAR Combat executable path is not configured or not found.";
    classic.game_missing_caption = "Game Path Missing";
    // With this off, an empty password goes on to the game check; with the themed texts it ends
    // the join without a box.
    classic.empty_password_cancels = false;
    // The game is checked before waiting: the same full server and the same choice give a wait
    // plan with the themed texts, but the error box with these.
    classic.check_before_wait = true;
    struct Case {
        const char* name;
        JoinTexts texts;
        bool full, locked;
        FullServerChoice choice;
        std::optional<std::string> password;
        JoinPlan::Action action;
        std::string error;  // the box shown, if any
    };
    // In the last two cases the password a"b comes with a full, locked server: the themed wait
    // keeps it in the plan as typed, while with the classic texts the missing game ends the join.
    const Case cases[] = {
        {"open",
         themed,
         false,
         false,
         FullServerChoice::join_anyway,
         {},
         JoinPlan::Action::none,
         themed.game_missing},
        {"full, wait, no game yet",
         themed,
         true,
         false,
         FullServerChoice::wait,
         {},
         JoinPlan::Action::wait,
         ""},
        {"full, wait, game checked first",
         classic,
         true,
         false,
         FullServerChoice::wait,
         {},
         JoinPlan::Action::none,
         classic.game_missing},
        {"full, cancelled",
         classic,
         true,
         false,
         FullServerChoice::cancel,
         {},
         JoinPlan::Action::none,
         ""},
        {"empty password cancels", themed, false, true, FullServerChoice::join_anyway, "",
         JoinPlan::Action::none, ""},
        {"empty password goes on", classic, false, true, FullServerChoice::join_anyway, "",
         JoinPlan::Action::none, classic.game_missing},
        {"quote in the password", themed, true, true, FullServerChoice::wait, "a\"b",
         JoinPlan::Action::wait, ""},
        {"quote checked before a wait", classic, true, true, FullServerChoice::wait, "a\"b",
         JoinPlan::Action::none, classic.game_missing},
    };
    for (const Case& c : cases) {
        BrowserPolicy policy = sorted_policy(true);
        policy.join = c.texts;
        BrowserFixture f(std::move(policy));
        ServerRecord target = server("Target", c.full ? 16 : 3, 7);
        // A password field of "1" marks the server as locked, which leads to the password
        // question.
        if (c.locked) target.set("password", "1");
        std::vector<std::string> errors;
        JoinQuestions questions;
        questions.full_server = [&](const ServerRecord&) { return c.choice; };
        questions.password = [&] { return c.password; };
        questions.error = [&](const std::string& text, const std::string&) {
            errors.push_back(text);
        };
        const JoinPlan plan = f.browser.plan_join(target, questions);
        EXPECT_EQ(plan.action, c.action) << c.name;
        EXPECT_EQ(errors.empty() ? "" : errors.front(), c.error) << c.name;
        // The server and password are compared only for a wait plan; a password that was not given
        // has to come back as empty text.
        if (plan.action == JoinPlan::Action::wait) {
            EXPECT_EQ(plan.server.get_text("hostname"), "Target") << c.name;
            EXPECT_EQ(plan.password, c.password.value_or("")) << c.name;
        }
    }
}

}  // namespace
}  // namespace tarnwick
