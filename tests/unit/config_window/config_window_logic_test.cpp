// The settings dialog's rules without a window: what each field shows, what Save writes, the
// friends list, the player-name buttons, the add-on lines and the lobby login test's outcomes.
#include "services/config_window/config_window_logic.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "services/config_window/lobby_login_test.h"
#include "services/friends/friend_names.h"
#include "services/settings/config_manager.h"

namespace tarnwick::config_window {
namespace {

using Names = std::vector<std::string>;

// The stored text is compared as a whole with "legacy" and only letter case is ignored, so a
// leading blank or an extra character makes it a different value. What does not match, the empty
// string included, falls back to the modern window instead of failing.
TEST(ConfigWindowGeneral, InterfaceStyleReadAndWritten) {
    struct Case {
        const char* stored;
        bool native;
    } cases[] = {{"legacy", true},  {"LeGaCy", true}, {"LEGACY", true},   {"FEAR", false},
                 {"modern", false}, {"", false},      {" legacy", false}, {"legacy2", false}};
    for (const auto& c : cases) EXPECT_EQ(is_native_style(c.stored), c.native) << c.stored;
    // Saving writes one of two fixed spellings: a stored "LeGaCy" becomes "legacy", and a stored
    // "FEAR" becomes "modern" although the window stays the same.
    EXPECT_EQ(ui_style_to_store(true), "legacy");
    EXPECT_EQ(ui_style_to_store(false), "modern");
    // Only a change of the window the style opens counts, not its spelling.
    struct Change {
        const char* before;
        const char* after;
        bool changed;
    } changes[] = {{"FEAR", "modern", false},   {"", "modern", false},
                   {"Legacy", "legacy", false}, {"FEAR", "legacy", true},
                   {"legacy", "modern", true},  {"LEGACY", "", true}};
    // What counts is which window each text selects. "FEAR" and "modern" both select the modern
    // one, so nothing changed, while "LEGACY" to "" goes from native to modern. Comparing the raw
    // strings would report a change in the first three rows.
    for (const auto& c : changes)
        EXPECT_EQ(ui_style_changed(c.before, c.after), c.changed) << c.before << " " << c.after;
}

// A stored period that is not among the seven is added to the choices, so the dialog can show it.
// Numbers go to their numeric place: 45 lands between 30 and 60, 40000 after 60. Text that is not
// a plain number from zero up, such as "-5", "fast" or "", goes to the end.
TEST(ConfigWindowGeneral, RefreshPeriodListKeepsAStoredValueOutsideTheSeven) {
    const Names seven = {"0", "1", "5", "10", "15", "30", "60"};
    struct Case {
        const char* stored;
        Names shown;
    } cases[] = {
        {"15", seven},
        {"0", seven},
        {"45", {"0", "1", "5", "10", "15", "30", "45", "60"}},
        {"2", {"0", "1", "2", "5", "10", "15", "30", "60"}},
        {"40000", {"0", "1", "5", "10", "15", "30", "60", "40000"}},
        {"05", {"0", "1", "5", "05", "10", "15", "30", "60"}},
        {"-5", {"0", "1", "5", "10", "15", "30", "60", "-5"}},
        {"fast", {"0", "1", "5", "10", "15", "30", "60", "fast"}},
        {"", {"0", "1", "5", "10", "15", "30", "60", ""}},
    };
    // Whole lists are compared, so place and duplicates count too. "05" shows that membership goes
    // by text but place by value: it differs from "5" and is therefore added, and its value 5 puts
    // it between "5" and "10".
    for (const auto& c : cases) EXPECT_EQ(update_frequency_choices(c.stored), c.shown) << c.stored;
}

// The typed text is trimmed before it is checked, so " Wraith " becomes "Wraith" and is then found
// in the list. An empty optional means that nothing is to be added. The comma is refused because
// Save joins the friends into one comma-separated value.
TEST(ConfigWindowFriends, AddRules) {
    const Names list = {"Wraith", "Ember"};
    struct Case {
        const char* typed;
        std::optional<std::string> added;
    } cases[] = {
        {"Ghost", "Ghost"},       {"  Ghost\t", "Ghost"},
        {"wraith", "wraith"},  // the comparison is exact
        {"Wraith", std::nullopt}, {" Wraith ", std::nullopt},
        {"", std::nullopt},       {"   ", std::nullopt},
        {"Gh,ost", std::nullopt},  // would come back as two names
    };
    for (const auto& c : cases) EXPECT_EQ(friend_to_add(c.typed, list), c.added) << c.typed;
    // Only the comma is a refusal the player cannot guess; the others change nothing silently.
    EXPECT_EQ(friend_refusal("Gh,ost"), std::string(FRIEND_COMMA_TEXT));
    // The refusal is judged from the typed text alone, without the list, so a duplicate such as
    // "Wraith" yields no message here although friend_to_add turns it down.
    for (const char* typed : {"Ghost", "Wraith", "   ", ""})
        EXPECT_EQ(friend_refusal(typed), std::nullopt) << typed;
}

// One filled dialog is turned into the complete list of writes. The list does not depend on what
// was stored before, and the expected order is part of the check.
TEST(ConfigWindowSave, EighteenWritesInOrder) {
    DialogValues values;
    values.native_style = true;
    values.update_frequency = "45";
    values.minimize_to_tray = false;
    values.friends = {"Wraith", "Ember"};
    // The flags alternate so that two neighbours swapped on their way to their keys would show up
    // as a wrong value.
    values.notifications = {true, false, true, false, true, false, true};
    values.game_on_players = 99;  // more than any server holds
    // The flag becomes the text "any" under game_on_servers.
    values.game_on_any_server = true;
    // The addresses go by position: server list, second server list, message of the day, update
    // check, lobby. Each text is different, so a mix-up of two positions is noticed.
    values.urls = {" http://a/list ", "", "http://motd", "u", "https://lobby"};

    const auto writes = settings_to_save(values);
    std::vector<std::string> keys;
    // Holds the section and key pairs the settings store has defaults for. A write outside this
    // set would point to a misspelt key or to a setting that was never declared.
    std::set<std::string> known;
    for (const auto& setting : DEFAULT_SETTINGS)
        known.insert(std::string(setting.section) + "/" + std::string(setting.key));
    // Written by the dialog only: a file without them keeps the alert off.
    known.insert("Notifications/game_on_players");
    known.insert("Notifications/game_on_servers");
    // Each write is flattened to "section/key=value", so a single vector comparison below covers
    // order, names and values together.
    for (const auto& write : writes) {
        keys.push_back(std::string(write.section) + "/" + std::string(write.key) + "=" +
                       write.value);
        EXPECT_TRUE(known.count(std::string(write.section) + "/" + std::string(write.key)))
            << write.key;
    }
    // Booleans are written as "True" and "False" with a capital, and the friends are joined by a
    // comma without a blank. The player count 99 is cut to 64. An empty address is still written,
    // so clearing the field reaches the store instead of being skipped.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "General/ui_style=legacy",
                        "General/update_frequency=45",
                        "General/minimize_to_tray=False",
                        "Friends/friend_names=Wraith,Ember",
                        "Notifications/notify_friend_join=True",
                        "Notifications/notify_friend_leave=False",
                        "Notifications/notify_favorite_join=True",
                        "Notifications/notify_favorite_leave=False",
                        "Notifications/notify_lobby_join=True",
                        "Notifications/notify_lobby_leave=False",
                        "Notifications/suppress_ingame=True",
                        "Notifications/game_on_players=64",
                        "Notifications/game_on_servers=any",
                        "Advanced/server_list_url= http://a/list ",  // as typed
                        "Advanced/server_list_url_2=",
                        "Advanced/motd_url=http://motd",  // the store upgrades it
                        "Advanced/update_check_url=u",
                        "Advanced/lobby_url=https://lobby",
                    }));
    // front() stands for the interface style because the list above has fixed it as the first
    // write.
    values.native_style = false;
    EXPECT_EQ(settings_to_save(values).front().value, "modern");
}

// The first argument is the text in the field, the second the path it is compared with. An empty
// optional means no write at all, so an untouched field does not turn its path into one chosen by
// hand.
TEST(ConfigWindowSave, ExecutablePathOnlyWhenTypedByHand) {
    EXPECT_EQ(executable_path_to_save("C:\\Games\\FEARMP.exe", "C:\\Games\\FEARMP.exe"),
              std::nullopt);
    // Unlike the addresses in the Advanced section, the path is trimmed before it is saved.
    EXPECT_EQ(executable_path_to_save(" /games/FEARMP.exe ", "C:\\Games\\FEARMP.exe"),
              "/games/FEARMP.exe");
    EXPECT_EQ(executable_path_to_save("", ""), std::nullopt);
    // An emptied field gives an empty string, not an empty optional: the path is to be overwritten
    // with nothing, which differs from leaving it alone.
    EXPECT_EQ(executable_path_to_save("", "C:\\Games\\FEARMP.exe"), "");
}

// Verify is offered while the field matches the saved name and Save while it differs, so the two
// are never enabled together in these rows. The field is trimmed before the comparison, but letter
// case counts. A profile without a name is treated like an empty name, so an empty field is no
// change.
TEST(ConfigWindowPlayer, NameButtonsFollowTheUnsavedChange) {
    struct Case {
        const char* what;
        std::optional<std::string> saved;
        const char* field;
        // Needed apart from the saved name: "No profile found" in the field differs from an absent
        // name and would otherwise enable Save for a profile that is not there.
        bool missing;
        bool verify, save;
    } cases[] = {
        {"unchanged", "Wraith", "Wraith", false, true, false},
        {"blanks around the saved name", "Wraith", "  Wraith ", false, true, false},
        {"typed another name", "Wraith", "Wraith2", false, false, true},
        {"emptied", "Wraith", "", false, false, true},
        {"letter case counts", "Wraith", "wraith", false, false, true},
        {"profile missing", std::nullopt, "No profile found", true, false, false},
        {"profile without name, field empty", std::nullopt, "", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const NameButtons buttons = name_buttons(c.saved, c.field, c.missing);
        EXPECT_EQ(buttons.verify_enabled, c.verify);
        EXPECT_EQ(buttons.save_enabled, c.save);
        EXPECT_EQ(buttons.verify_tooltip,
                  c.verify ? "Verify login with Lobby" : "Save changes to enable verification");
    }
}

// Each status holds the line of text, its colour, the button's label and whether the button can be
// pressed. For the FPS fix the first argument says whether it is installed, the second whether its
// archive is at hand.
TEST(ConfigWindowGame, AddonStatusLines) {
    const Rgb green{0, 100, 0}, red{100, 0, 0};
    EXPECT_EQ(hid_fix_status(true, true),
              (AddonStatus{"FPS Fix: Installed", green, "Uninstall", true}));
    // Removing works without the archive.
    EXPECT_EQ(hid_fix_status(true, false),
              (AddonStatus{"FPS Fix: Installed", green, "Uninstall", true}));
    EXPECT_EQ(hid_fix_status(false, true),
              (AddonStatus{"FPS Fix: Not Installed", red, "Install", true}));
    // Without the archive there is nothing to install from, so the button keeps its label but is
    // disabled.
    EXPECT_EQ(hid_fix_status(false, false),
              (AddonStatus{"FPS Fix: Not Available", red, "Install", false}));
    // An installed DirectX 9 cannot be removed from here, so its button is disabled whether or not
    // the web installer is present.
    for (bool web : {true, false})
        EXPECT_EQ(dx9_status(true, web),
                  (AddonStatus{"DirectX 9: Installed", green, "Installed", false}));
    EXPECT_EQ(dx9_status(false, true), (AddonStatus{"DirectX 9: Not Found", red, "Install", true}));
    // Without the web installer Install still downloads the full one, and the line says so.
    EXPECT_EQ(dx9_status(false, false),
              (AddonStatus{"DirectX 9: Not Found (no web installer: Install downloads it)", red,
                           "Install", true}));
    EXPECT_EQ(clamp_percent(-3), 0);
    EXPECT_EQ(clamp_percent(42), 42);
    EXPECT_EQ(clamp_percent(250), 100);
}

// An empty optional from the precheck means that the request may go ahead. Otherwise the outcome
// carries either a message box or a status text, and the checks below make sure that the other one
// stays unset.
TEST(ConfigWindowLoginTest, ChecksBeforeAnyRequest) {
    const std::optional<std::string> name = "Wraith", key = "KEY-1";
    auto missing_name = login_test_precheck(std::nullopt, key, "http://lobby");
    ASSERT_TRUE(missing_name && missing_name->box);
    EXPECT_EQ(missing_name->box->message, "Could not read Player Name from game profile.");
    EXPECT_EQ(missing_name->box->caption, "Player Name Missing");
    EXPECT_EQ(missing_name->box->icon, BoxIcon::warning);
    EXPECT_FALSE(missing_name->status_text);

    // An empty key counts as missing, just as an absent one would leave nothing to send.
    auto missing_key = login_test_precheck(name, std::string(), "http://lobby");
    ASSERT_TRUE(missing_key && missing_key->box);
    EXPECT_EQ(missing_key->box->caption, "CD-Key Missing");
    EXPECT_EQ(missing_key->box->icon, BoxIcon::error);
    EXPECT_NE(missing_key->box->message.find("CD key"), std::string::npos);

    // An address made of blanks only counts as not configured. This is reported in the status
    // line, without a box.
    auto no_url = login_test_precheck(name, key, "  \t");
    ASSERT_TRUE(no_url);
    EXPECT_EQ(no_url->status_text, "Lobby Error: Lobby URL not configured.");
    EXPECT_FALSE(no_url->box);

    EXPECT_FALSE(login_test_precheck(name, key, " http://lobby "));
}

net::HttpResponse answer(long status, std::string body) {
    net::HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The status code decides before the body is read: a 404 whose JSON says "success" is still a
// failure. The credentials verdict is set only where the server judged the login, so a 500, a 404
// or an unreadable 200 leaves it unset. A missing message gets a different default for a 200 than
// for a 401.
TEST(ConfigWindowLoginTest, AnswersAndWhatTheyShow) {
    struct Case {
        const char* what;
        net::HttpResponse response;
        std::optional<std::string> status;
        std::optional<std::string> box;
        std::optional<std::string> credentials;
    } cases[] = {
        {"success", answer(200, R"({"status":"success"})"), "Verification successful.",
         std::nullopt, "success"},
        {"refused with a message", answer(200, R"({"status":"error","message":"Banned."})"),
         "Verification failed.", "Lobby Login Failed: Banned.", "auth_failed"},
        {"refused without one", answer(200, R"({"status":"error"})"), "Verification failed.",
         "Lobby Login Failed: Invalid Player name for current CD-Key.", "auth_failed"},
        {"200 not JSON", answer(200, "<html>"),
         "Error: Received invalid response from lobby server.", std::nullopt, std::nullopt},
        {"401 JSON", answer(401, R"({"status":"error","message":"Wrong key."})"),
         "Verification failed: Wrong key.", "Lobby Login Failed: Wrong key.", "auth_failed"},
        {"401 JSON without message", answer(401, R"({"status":"error"})"),
         "Verification failed: Unknown error", "Lobby Login Failed: Unknown error", "auth_failed"},
        {"401 not JSON", answer(401, "Unauthorized"), "Verification failed: HTTP 401",
         "Lobby Login Failed: HTTP 401", "auth_failed"},
        {"403 JSON", answer(403, R"({"message":"No."})"), "Verification failed: No.",
         "Lobby Login Failed: No.", "auth_failed"},
        {"server error", answer(500, "oops"), "Verification failed: HTTP 500", std::nullopt,
         std::nullopt},
        {"not found with JSON", answer(404, R"({"status":"success"})"),
         "Verification failed: HTTP 404", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LoginTestOutcome outcome = read_login_test_answer(c.response);
        EXPECT_EQ(outcome.status_text, c.status);
        // The box is reduced to its message, so one comparison covers both the text and the case
        // where no box may appear.
        EXPECT_EQ(outcome.box ? std::optional(outcome.box->message) : std::nullopt, c.box);
        if (outcome.box) {
            EXPECT_EQ(outcome.box->caption, "Authentication Error");
            EXPECT_EQ(outcome.box->icon, BoxIcon::error);
        }
        EXPECT_EQ(outcome.credentials, c.credentials);
    }
}

// A failure to connect, a timeout or a TLS error counts as a connection failure. The unspecific
// "other" also depends on the address: with a usable http or https address the connection broke
// off, but with a bad one another try would fail the same way. Too many redirects or too large an
// answer mean that a server did reply.
TEST(ConfigWindowLoginTest, WhichFailuresAreTriedAgain) {
    auto failed = [](net::HttpError error) {
        net::HttpResponse response;
        response.error = error;
        response.error_text = "x";
        return response;
    };
    const char* good = "http://127.0.0.1:1/api/lobby.php";
    EXPECT_TRUE(is_connection_failure(failed(net::HttpError::connect), good));
    EXPECT_TRUE(is_connection_failure(failed(net::HttpError::timeout), good));
    EXPECT_TRUE(is_connection_failure(failed(net::HttpError::tls), good));
    EXPECT_TRUE(is_connection_failure(failed(net::HttpError::other), good));  // broke off
    EXPECT_TRUE(is_connection_failure(failed(net::HttpError::other), "HTTPS://host"));
    // The bad addresses are, in turn, one without a scheme, one with a foreign scheme, two without
    // a host and one with a blank in the host.
    EXPECT_FALSE(is_connection_failure(failed(net::HttpError::other), "lobby.example"));
    EXPECT_FALSE(is_connection_failure(failed(net::HttpError::other), "ftp://host/x"));
    EXPECT_FALSE(is_connection_failure(failed(net::HttpError::other), "http://"));
    EXPECT_FALSE(is_connection_failure(failed(net::HttpError::other), "http:///api/lobby.php"));
    EXPECT_FALSE(is_connection_failure(failed(net::HttpError::other), "http://lob by/x"));
    EXPECT_FALSE(is_connection_failure(failed(net::HttpError::redirects), good));
    EXPECT_FALSE(is_connection_failure(failed(net::HttpError::too_large), good));
}

}  // namespace
}  // namespace tarnwick::config_window
