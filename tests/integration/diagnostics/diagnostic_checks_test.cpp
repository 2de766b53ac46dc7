// The diagnostic checks against real files, processes and loopback HTTP servers.
#include "services/diagnostics/diagnostic_checks.h"

#include <gtest/gtest.h>
#include <httplib.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "host.h"
#include "stand_ins.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The length matters for the masked form below: twenty characters give sixteen stars and the last
// four characters, QRST.
constexpr const char* TWENTY_CHARACTER_KEY = "ABCDEFGHIJKLMNOPQRST";  // twenty characters
constexpr const char* MASKED_KEY = "****************QRST";

// Loopback web endpoints: fixed pages for the connectivity check and a lobby whose login answers
// come from a queue (the last one repeats).
class FakeSite {
  public:
    // One scripted login reply. The body is sent as JSON by content type whatever it holds, so a
    // case can pass text that does not parse.
    struct Answer {
        int status;
        std::string body;
    };

    FakeSite() {
        // Counts under "METHOD /path", for example "HEAD /404". The lock ends when the lambda
        // returns, which lets the login handler take the same non-recursive mutex right after
        // calling it.
        auto count = [this](const httplib::Request& req) {
            std::lock_guard lock(mutex_);
            ++hits_[req.method + " " + req.path];
        };
        server_.Get("/ok", [count](const httplib::Request& req, httplib::Response& res) {
            count(req);
            res.set_content("ok", "text/plain");
        });
        server_.Get("/405", [count](const httplib::Request& req, httplib::Response& res) {
            count(req);
            // httplib sends HEAD requests to the GET handlers too, so the method has to be told
            // apart here. HEAD gets 405 and GET gets a page, which forces the connectivity check
            // to fall back to GET.
            if (req.method == "HEAD") {
                res.status = 405;
                return;
            }
            res.set_content("page", "text/plain");
        });
        server_.Get("/302", [count](const httplib::Request& req, httplib::Response& res) {
            count(req);
            // The redirect points at a page that fails, so a client that followed it would add
            // hits to /404 and spoil the exact count of five there.
            res.set_redirect("/404");
        });
        server_.Get("/404", [count](const httplib::Request& req, httplib::Response& res) {
            count(req);
            res.status = 404;
        });
        server_.Post(
            "/api/lobby.php", [this, count](const httplib::Request& req, httplib::Response& res) {
                count(req);
                // Taken only after count() has released the mutex; holding it across that call
                // would deadlock. It covers both the recorded form and the answer queue, since
                // requests run on the server's threads.
                std::lock_guard lock(mutex_);
                forms_.push_back({req.get_param_value("action"), req.get_param_value("username"),
                                  req.get_param_value("cdkey")});
                // With no answers set, the lobby replies 500 with an empty body.
                Answer answer = answers_.empty() ? Answer{500, ""} : answers_.front();
                // The last entry stays in the queue and so repeats. With 500, 502, 200 queued, the
                // third request and later ones get 200; a single 403 is given to all five
                // attempts.
                if (answers_.size() > 1) answers_.pop_front();
                res.status = answer.status;
                res.set_content(answer.body, "application/json");
            });
        // The system picks a free port, so tests do not collide on a fixed one. Binding happens
        // before the thread starts, so port_ is already set when url() is called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Without this wait, a test could end and call stop() before the listening thread was
        // really running.
        test::wait_for([&] { return server_.is_running(); });
    }
    ~FakeSite() {
        // stop() makes listen_after_bind() return; only then can the join finish. A std::thread
        // destroyed while still joinable would end the process.
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int hits(const std::string& method_and_path) {
        std::lock_guard lock(mutex_);
        // A key that was never hit is inserted with the value 0, so asking about an unused page
        // gives 0 rather than an error.
        return hits_[method_and_path];
    }
    // Replaces the whole queue, so answers left over from an earlier case cannot leak into the
    // next one.
    void answer_logins(std::deque<Answer> answers) {
        std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
    }
    // Returns a copy made under the lock. The list is never cleared, so a test with several cases
    // has to work with differences in its size.
    std::vector<std::vector<std::string>> forms() {
        std::lock_guard lock(mutex_);
        return forms_;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::map<std::string, int> hits_;
    std::deque<Answer> answers_;
    // One entry for each login request, in order of arrival: action, user name, key.
    std::vector<std::vector<std::string>> forms_;
};

// Gives each test its own public folder, CD key, player profile and configuration. The checks
// write their log into log_ and pause through a recording sleeper, so tests can assert on exact
// lines and pauses. A test sets the configuration it needs, runs one check, then takes the log.
class DiagnosticChecksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The key is written under the folder that WINEPREFIX names for this test, so the checks
        // do not depend on a key installed on the machine.
        test::give_cd_key(wine_.path(), TWENTY_CHARACTER_KEY);
        test::write_text(public_.data_folder() / "Profiles" / "Profile000.gdb",
                         test::profile_bytes(test::LOBBY_PLAYER, 0));
        config_ = std::make_unique<ConfigManager>();
        ASSERT_TRUE(config_->ok()) << config_->error();
        // The addresses are blanked so that no test contacts a real server by default. Tests that
        // need an endpoint set it to a FakeSite address afterwards.
        for (const char* key :
             {"server_list_url", "server_list_url_2", "motd_url", "update_check_url", "lobby_url"})
            config_->set("Advanced", key, "");
        checks_ = std::make_unique<DiagnosticChecks>(
            *config_,
            [this](std::string line) {
                // Called before log_mutex_ is taken, so the hook may itself call take_log()
                // without deadlocking.
                if (on_log_) on_log_(line);
                std::lock_guard lock(log_mutex_);
                log_.push_back(std::move(line));
            },
            sleeper_.sleeper());
    }
    void TearDown() override {}

    // Hands over the lines and leaves the log empty, so the next call returns only what was logged
    // since. Tests also use it to throw away lines of an earlier check.
    std::vector<std::string> take_log() {
        std::lock_guard lock(log_mutex_);
        return std::exchange(log_, {});
    }
    // Counts pauses of exactly this length. Compared with pauses(), it shows whether there were
    // pauses of another length as well.
    std::size_t pauses_of(std::chrono::milliseconds length) {
        std::lock_guard lock(sleeper_.mutex);
        return static_cast<std::size_t>(
            std::count(sleeper_.pauses.begin(), sleeper_.pauses.end(), length));
    }
    std::size_t pauses() {
        std::lock_guard lock(sleeper_.mutex);
        return sleeper_.pauses.size();
    }
    void set_game_path(const fs::path& path) { config_->set("Game", "game_path", path.string()); }
    // regex_match needs the whole line to fit the pattern, so a pattern for part of a line has to
    // begin and end with a wildcard.
    static std::size_t count_matching(const std::vector<std::string>& lines,
                                      const std::string& re) {
        const std::regex pattern(re);
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return std::regex_match(l, pattern); }));
    }
    // Compares whole lines for equality, including leading blanks such as the one in " [DIR]
    // Maps".
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    test::TempPublicFolder public_;
    test::TempFolder wine_, game_;
    // Members are built in the order they are declared, so wine_ must stand before this one, which
    // reads its path. The variable is set before SetUp runs.
    test::ScopedEnv wineprefix_{"WINEPREFIX", wine_.path().string()};
    std::unique_ptr<ConfigManager> config_;
    test::RecordingSleeper sleeper_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
    // Sees each line as it is logged, on the logging thread.
    std::function<void(const std::string&)> on_log_;
    // Declared last so that it is destroyed first: its log callback uses log_, log_mutex_ and
    // on_log_, and it was built with references to the configuration and the sleeper.
    std::unique_ptr<DiagnosticChecks> checks_;
};

// ---- Connectivity ----

TEST_F(DiagnosticChecksTest, ConnectivityWithNothingConfiguredPasses) {
    // SetUp blanked the addresses, so each of the four is skipped. Skipped entries count as passed
    // and cost no retry and no pause.
    OpResult result = checks_->check_connectivity();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "All URLs Reachable");
    EXPECT_EQ(take_log(), (std::vector<std::string>{"Primary List: Not configured (Skipping)",
                                                    "Mirror List: Not configured (Skipping)",
                                                    "MOTD: Not configured (Skipping)",
                                                    "Update: Not configured (Skipping)"}));
    EXPECT_EQ(pauses(), 0u);
}

TEST_F(DiagnosticChecksTest, ConnectivityOutcomes) {
    FakeSite site;
    // Each of the four entries gets a different outcome: the first keeps failing by status, the
    // second needs the GET fallback, the third has no listener, and the fourth answers with a
    // redirect.
    config_->set("Advanced", "server_list_url", site.url("/404"));
    config_->set("Advanced", "server_list_url_2", site.url("/405"));
    config_->set("Advanced", "motd_url", "http://127.0.0.1:1/motd");  // nobody listens
    config_->set("Advanced", "update_check_url", site.url("/302"));

    OpResult result = checks_->check_connectivity();
    EXPECT_FALSE(result.success);
    // Names only the entries that failed, in the order they were checked; the mirror and the
    // update address answered.
    EXPECT_EQ(result.message, "Failed: Primary List, MOTD");
    const auto log = take_log();

    // 404: five immediate attempts, HEAD only.
    EXPECT_EQ(site.hits("HEAD /404"), 5);
    // The five attempts are numbered 1 to 5 within an entry, so the character class covers each
    // one once.
    EXPECT_EQ(count_matching(log, "  Attempt [1-5]: HTTP 404"), 5u);
    EXPECT_TRUE(contains(log, "ERROR: Failed to reach Primary List after 5 attempts."));
    // 405 to HEAD, then a GET that answers.
    EXPECT_EQ(site.hits("HEAD /405"), 1);
    EXPECT_EQ(site.hits("GET /405"), 1);
    // A redirect answers the HEAD; it is not followed.
    EXPECT_EQ(site.hits("HEAD /302"), 1);
    // This line belongs to the 405 page. The GET is part of the same attempt, so the number stays
    // at 1 and the status shown is the one GET received.
    EXPECT_EQ(count_matching(log, "  Attempt 1: OK \\(200\\) - [0-9]+ms"), 1u);
    EXPECT_EQ(count_matching(log, "  Attempt 1: OK \\(302\\) - [0-9]+ms"), 1u);
    // No answer at all: five attempts with a pause between each.
    EXPECT_EQ(count_matching(log, "  Attempt [1-5]: Failed - .+"), 5u);
    EXPECT_TRUE(contains(log, "ERROR: Failed to reach MOTD after 5 attempts."));
    // Five attempts have four gaps between them. The total is also four, which shows that the five
    // 404 attempts added no pause of any length.
    EXPECT_EQ(pauses_of(CONNECTIVITY_RETRY_PAUSE), 4u);
    EXPECT_EQ(pauses(), 4u);
    EXPECT_EQ(log.front(), "Checking Primary List: " + site.url("/404"));
}

// ---- Authentication ----

TEST_F(DiagnosticChecksTest, CredentialOutcomes) {
    FakeSite site;
    config_->set("Advanced", "lobby_url", site.url("/api/lobby.php"));
    // requests is the number of logins the lobby must receive, and the expected pauses and retry
    // lines follow from it as requests - 1. log_line is one line that must appear among the
    // others.
    struct Case {
        std::deque<FakeSite::Answer> answers;
        bool passed;
        std::string message;
        int requests;
        std::string log_line;
    };
    // A reply that settles the login ends the check after one request: success, a rejection in the
    // JSON, or status 401. Other statuses and bodies that are not a JSON object are tried five
    // times. The last case recovers: 500, then 502, then success on the third attempt.
    const Case cases[] = {
        {{{200, R"({"status":"success"})"}},
         true,
         "Login OK",
         1,
         "\u2713 Login successful on attempt 1"},
        {{{200, R"({"status":"error","message":"Banned"})"}},
         false,
         "Auth Rejected",
         1,
         "Lobby Error: Banned"},
        {{{200, R"({"status":"error"})"}}, false, "Auth Rejected", 1, "Lobby Error: Unknown Error"},
        {{{401, R"({"message":"no"})"}},
         false,
         "Invalid Player Name for the CD Key in use",
         1,
         "Authentication failed: Invalid credentials"},
        {{{403, ""}}, false, "HTTP 403", 5, "Server returned error code: 403"},
        {{{500, "oops"}}, false, "HTTP 500", 5, "Server returned error code: 500"},
        {{{200, "<html>"}}, false, "Bad Response", 5, "Invalid JSON response"},
        {{{200, "[1, 2]"}}, false, "Bad Response", 5, "Invalid JSON response"},
        {{{500, ""}, {502, ""}, {200, R"({"status":"success"})"}},
         true,
         "Login OK",
         3,
         "\u2713 Login successful on attempt 3"},
    };
    int sent_before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + " after " + std::to_string(c.requests));
        site.answer_logins(c.answers);
        // The recorder keeps adding up, so it is emptied for each case. Otherwise the four pauses
        // of the 403 case would be counted again in the 500 case.
        sleeper_.pauses.clear();
        OpResult result = checks_->check_credentials();
        EXPECT_EQ(result.success, c.passed);
        EXPECT_EQ(result.message, c.message);
        // forms() grows over all cases, so only the increase counts. The first four cases send one
        // login each; after the 403 case the total is 9, and 9 - 4 gives the expected 5.
        const int sent = static_cast<int>(site.forms().size()) - sent_before;
        sent_before += sent;
        EXPECT_EQ(sent, c.requests);
        EXPECT_EQ(pauses_of(CREDENTIAL_RETRY_PAUSE), static_cast<std::size_t>(c.requests - 1));
        const auto log = take_log();
        // Stops the test here when the log is too short, because the four lines below are read by
        // index.
        ASSERT_GE(log.size(), 4u);
        EXPECT_TRUE(contains(log, c.log_line));
        EXPECT_EQ(count_matching(log, "Retrying in 2 seconds\\.\\.\\."),
                  static_cast<std::size_t>(c.requests - 1));
        EXPECT_EQ(log[0], std::string("Player Name: ") + test::LOBBY_PLAYER);
        // The log shows the masked key, while the form sent to the lobby carries the full one, as
        // the check after the loop confirms.
        EXPECT_EQ(log[1], std::string("CD Key: ") + MASKED_KEY);
        EXPECT_EQ(log[2], "Authenticating with Lobby: " + site.url("/api/lobby.php"));
        EXPECT_EQ(log[3], "Attempt 1/5...");
    }
    const auto forms = site.forms();
    ASSERT_FALSE(forms.empty());
    // The first request stands for the rest: it shows the field values taken from the profile and
    // the key store.
    EXPECT_EQ(forms[0],
              (std::vector<std::string>{"login", test::LOBBY_PLAYER, TWENTY_CHARACTER_KEY}));
}

TEST_F(DiagnosticChecksTest, CredentialKeyNeverLoggedInClear) {
    FakeSite site;
    config_->set("Advanced", "lobby_url", site.url("/api/lobby.php"));
    // The lobby's own reply repeats the key, once in the message that gets logged and once in a
    // separate field. Masking only the launcher's own "CD Key" line would therefore not be enough.
    site.answer_logins(
        {{200, std::string(R"({"status":"error","message":"key )") + TWENTY_CHARACTER_KEY +
                   R"( is banned","cdkey":")" + TWENTY_CHARACTER_KEY + "\"}"}});
    // The result message is the fixed text, not the lobby's message, so the key cannot come back
    // through it either.
    EXPECT_EQ(checks_->check_credentials().message, "Auth Rejected");
    for (const std::string& line : take_log())
        EXPECT_EQ(line.find(TWENTY_CHARACTER_KEY), std::string::npos) << line;
}

TEST_F(DiagnosticChecksTest, CredentialsWithoutEndpointOrKey) {
    // An empty endpoint fails like a connection failure, five times.
    OpResult empty = checks_->check_credentials();
    EXPECT_FALSE(empty.success);
    // SetUp left lobby_url empty. The request then fails without any HTTP status, which gives this
    // message instead of "HTTP" and a number.
    EXPECT_EQ(empty.message, "Connection Error");
    auto log = take_log();
    EXPECT_EQ(count_matching(log, "Connection Exception on attempt [1-5]: .+"), 5u);
    EXPECT_EQ(pauses_of(CREDENTIAL_RETRY_PAUSE), 4u);

    // No key: nothing is sent.
    FakeSite site;
    config_->set("Advanced", "lobby_url", site.url("/api/lobby.php"));
    // Only the key is removed; the profile stays, so the player name is still found and logged.
    test::take_cd_key(wine_.path());
    OpResult missing = checks_->check_credentials();
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.message, "Missing Config");
    log = take_log();
    // The log ends after the key line. There is no "Authenticating" line and no attempt, which
    // matches the empty list of forms at the site.
    EXPECT_EQ(log, (std::vector<std::string>{std::string("Player Name: ") + test::LOBBY_PLAYER,
                                             "CD Key: None"}));
    EXPECT_TRUE(site.forms().empty());
}

TEST(DiagnosticHelpers, KeyMasking) {
    // Twenty characters become sixteen stars plus the last four, so the masked text keeps the
    // length of the key.
    EXPECT_EQ(mask_cd_key(std::string(TWENTY_CHARACTER_KEY)), MASKED_KEY);
    // A key that is absent gives the word "None", while an empty one gives empty text, as the last
    // line of this test shows.
    EXPECT_EQ(mask_cd_key(std::nullopt), "None");
    // Five characters is the shortest key that shows anything: one star and the last four.
    EXPECT_EQ(mask_cd_key(std::string("ABCDE")), "*BCDE");
    // Short keys are hidden whole rather than shown.
    EXPECT_EQ(mask_cd_key(std::string("ABCD")), "****");
    EXPECT_EQ(mask_cd_key(std::string("")), "");
}

// ---- Game path, filesystem, execution ----

TEST_F(DiagnosticChecksTest, EmptyGamePath) {
    set_game_path("");
    // Both checks run before the log is taken, so the list below holds one line from each, in that
    // order.
    EXPECT_EQ(checks_->check_game_path().message, "Not configured");
    EXPECT_EQ(checks_->check_filesystem().message, "Skipped");
    const auto before = take_log();
    EXPECT_EQ(before, (std::vector<std::string>{"Configured Game Path: ",
                                                "Skipping filesystem check (Game path invalid)."}));
    OpResult run = checks_->check_game_execution();
    EXPECT_FALSE(run.success);
    EXPECT_EQ(run.message, "No Game");
    // With no path set, the execution check returns before it logs its "Attempting" line.
    EXPECT_TRUE(take_log().empty());

    set_game_path(game_.path() / "FEARMP.exe");  // not there
    OpResult missing = checks_->check_game_path();
    EXPECT_EQ(missing.message, "File not found");
    EXPECT_TRUE(contains(take_log(), "ERROR: File does not exist at path."));
}

TEST_F(DiagnosticChecksTest, GamePathThatIsAFolderFails) {
    // A folder with the game's exact name exists at the path, so a plain test for existence would
    // accept it. The result message is the same as for a missing file; only the log line tells the
    // two apart.
    fs::create_directories(game_.path() / "FEARMP.exe");
    set_game_path(game_.path() / "FEARMP.exe");
    take_log();
    OpResult folder = checks_->check_game_path();
    EXPECT_FALSE(folder.success);
    EXPECT_EQ(folder.message, "File not found");
    EXPECT_TRUE(contains(take_log(), "ERROR: The path is a folder, not a file."));
}

TEST_F(DiagnosticChecksTest, FilesystemScanOfAGameFolder) {
    const fs::path g = game_.path();
    // 1572864 / 1048576 = 1.5, so the listing must show 1.50 MB. The one-byte files round down to
    // 0.00 MB.
    test::write_text(g / "FEARMP.exe", std::string(1572864, 'x'));  // 1.5 MB
    test::write_text(g / "FEAR.exe", "x");
    test::write_text(g / "Engine.dll", "x");
    test::write_text(g / "FEAR.arch00", "x");
    test::write_text(g / "SHOUT.EXE", "x");  // endings are compared case-sensitively
    test::write_text(g / "notes.txt", "x");
    fs::create_directories(g / "Maps");
    // 2048 / 1024 = 2, shown as "2.0 KB" in the section for this folder. Sizes there are in KB,
    // unlike the MB of the critical files.
    test::write_text(g / "SEC2" / "sec2.dat", std::string(2048, 'x'));
    // The blanks before the first entry and after the last one must be gone from the logged text,
    // while the line break between the two entries stays.
    test::write_text(g / "default.archcfg", "  \"Game.arch00\"\n\"Extra.arch00\"  \n");
    set_game_path(g / "FEARMP.exe");

    EXPECT_EQ(checks_->check_game_path().message, "Found FEARMP.exe");
    // Throws away the lines of the path check, so that index 0 below is the first line of the
    // scan.
    take_log();
    OpResult scan = checks_->check_filesystem();
    EXPECT_TRUE(scan.success);
    EXPECT_EQ(scan.message, "Scan Complete");
    const auto log = take_log();
    EXPECT_EQ(log[0], "Scanning directory: " + g.string());
    EXPECT_EQ(log[1], "--- FOLDERS ---");
    EXPECT_TRUE(contains(log, " [DIR] Maps"));
    EXPECT_TRUE(contains(log, " [DIR] SEC2"));
    EXPECT_TRUE(contains(log, "--- CRITICAL FILES ---"));
    EXPECT_TRUE(contains(log, " FEARMP.exe (1.50 MB)"));
    EXPECT_TRUE(contains(log, " FEAR.exe (0.00 MB)"));
    EXPECT_TRUE(contains(log, " Engine.dll (0.00 MB)"));
    EXPECT_TRUE(contains(log, " FEAR.arch00 (0.00 MB)"));
    // Neither file may be listed under any heading: one has an ending that is not looked for, the
    // other has it in capitals.
    EXPECT_EQ(count_matching(log, ".*SHOUT.*|.*notes.*"), 0u);
    EXPECT_TRUE(contains(log, "--- SEC2 FOLDER CONTENT ---"));
    // The times depend on when the test runs, so only their shape is checked: a four-digit year
    // and two digits for each other part.
    EXPECT_EQ(count_matching(log,
                             " sec2\\.dat \\| 2\\.0 KB \\| Created: "
                             "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\| Mod: "
                             "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"),
              1u);
    // The file's content trimmed, as one entry.
    auto start = std::find(log.begin(), log.end(), "--- default.archcfg CONTENT ---");
    ASSERT_NE(start, log.end());
    // Makes sure that two more entries follow the heading before they are read through the
    // iterator.
    ASSERT_LT(start + 2, log.end());
    EXPECT_EQ(*(start + 1), "\"Game.arch00\"\n\"Extra.arch00\"");
    EXPECT_EQ(*(start + 2), "--- END default.archcfg ---");
}

TEST_F(DiagnosticChecksTest, FilesystemWithoutTheGameExecutable) {
    test::write_text(game_.path() / "readme.txt", "x");
    test::write_text(game_.path() / "fearmp.exe", "x");  // not the exact name
    // An existing file with another name passes the path check with the same message. It is the
    // scan of its folder that looks for FEARMP.exe by its exact name.
    set_game_path(game_.path() / "readme.txt");
    EXPECT_EQ(checks_->check_game_path().message, "Found FEARMP.exe");
    OpResult scan = checks_->check_filesystem();
    EXPECT_FALSE(scan.success);
    EXPECT_EQ(scan.message, "FEARMP.exe missing");
    const auto log = take_log();
    // The lower-case file is still listed, because its ending matches, yet it does not count as
    // the game.
    EXPECT_TRUE(contains(log, " fearmp.exe (0.00 MB)"));
    // A missing SEC2 folder or default.archcfg only adds a warning to the log. The result message
    // speaks of the executable alone.
    EXPECT_TRUE(contains(log, "WARNING: SEC2 folder not found."));
    EXPECT_TRUE(contains(log, "WARNING: default.archcfg not found."));
}

TEST_F(DiagnosticChecksTest, GameExecution) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "the stand-in game is a shell script, which Windows cannot start";
    const fs::path exe = game_.path() / "FEARMP.exe";
    // Replaces the script and marks it executable again, so one path serves both the crashing and
    // the running variant.
    auto write_game = [&](const std::string& body) {
        test::write_text(exe, "#!/bin/sh\n" + body);
        fs::permissions(exe, fs::perms::owner_all);
    };
    set_game_path(exe);
    // Shortens the time the check watches the process. The first script must end within it and the
    // second must outlast it.
    checks_->set_game_test_wait(500ms);

    // Ends at once: a crash, with what it printed; it ran in its own folder.
    write_game("pwd; echo 'bad config' >&2; exit 3\n");
    OpResult crashed = checks_->check_game_execution();
    EXPECT_FALSE(crashed.success);
    EXPECT_EQ(crashed.message, "Crashed (Code 3)");
    auto log = take_log();
    EXPECT_EQ(log[0], "Attempting experimental execution of: " + exe.string());
    EXPECT_EQ(log[1], "NOTE: This will try to launch the game process.");
    EXPECT_EQ(count_matching(log, "Process started\\. PID: [1-9][0-9]*"), 1u);
    EXPECT_TRUE(contains(log, "Process exited immediately. Return Code: 3"));
    // Each channel on a line of its own.
    EXPECT_EQ(count_matching(log, "STDOUT: [^]*" + game_.path().string() + "[^]*"), 1u);
    EXPECT_TRUE(contains(log, "STDERR: bad config"));

    // Still running after the wait: ended by force, a success.
    write_game("exec sleep 30\n");
    OpResult running = checks_->check_game_execution();
    EXPECT_TRUE(running.success);
    EXPECT_EQ(running.message, "Launch Successful");
    log = take_log();
    EXPECT_TRUE(contains(log, "Process is still running (Good)."));
    EXPECT_TRUE(contains(log, "Terminating test process..."));

    // Cannot start: not executable, and no wine to run a Windows program with, whatever this
    // machine has installed.
    fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write);
    // Changed for the rest of the test only; the scoped object puts the old value back when it is
    // destroyed.
    test::ScopedEnv no_wine("PATH", "/nonexistent");
    OpResult failed = checks_->check_game_execution();
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, "Launch Failed");
    // The reason comes from the system and varies, so the pattern asks only that some text
    // follows.
    EXPECT_EQ(count_matching(take_log(), "Execution failed: .+"), 1u);
}

// The start is logged while the game runs, not after the wait that follows it.
TEST_F(DiagnosticChecksTest, GameStartIsLoggedWhenTheProcessStarts) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "the stand-in game is a shell script, which Windows cannot start";
    const fs::path exe = game_.path() / "FEARMP.exe";
    test::write_text(exe, "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(exe, fs::perms::owner_all);
    set_game_path(exe);
    checks_->set_game_test_wait(500ms);
    // Empty means the start line never came, false means it came after the process had gone. The
    // two failures get separate messages below.
    std::optional<bool> running_when_logged;
    // The hook runs while the line is being logged, so it can look at the process at that very
    // moment; the log alone could only show the order of the lines.
    on_log_ = [&](const std::string& line) {
        const std::string prefix = "Process started. PID: ";
        if (!line.starts_with(prefix)) return;
#ifndef _WIN32
        const pid_t pid = static_cast<pid_t>(std::stol(line.substr(prefix.size())));
        // Signal 0 is not delivered; kill only reports whether the process exists and could be
        // signalled.
        running_when_logged = kill(pid, 0) == 0;
#endif
    };
    EXPECT_TRUE(checks_->check_game_execution().success);
    ASSERT_TRUE(running_when_logged.has_value()) << "no start line";
    EXPECT_TRUE(*running_when_logged) << "logged after the game was ended";
    const auto log = take_log();
    const auto started = std::find_if(log.begin(), log.end(), [](const std::string& l) {
        return l.starts_with("Process started. PID: ");
    });
    const auto still = std::find(log.begin(), log.end(), "Process is still running (Good).");
    // The positions in the log must agree as well: the start line stands before the one written
    // after the wait.
    EXPECT_LT(started, still);
}

// ---- Environment and OS ----

TEST_F(DiagnosticChecksTest, EnvironmentAlwaysPasses) {
    OpResult result = checks_->check_environment();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Environment Logged");
    const auto log = take_log();
    // Exactly four lines, so the indexes below are in range and an added line has to be reflected
    // here.
    ASSERT_EQ(log.size(), 4u);
    const std::string launcher = "Launcher Path: ";
    ASSERT_TRUE(log[0].starts_with(launcher)) << log[0];
    // The folder differs between machines, so the test removes the label and asks only that the
    // rest is an absolute path.
    EXPECT_TRUE(test::utf8_path(log[0].substr(launcher.size())).is_absolute()) << log[0];
    EXPECT_EQ(log[1], "Working Directory: " + fs::current_path().string());
    EXPECT_TRUE(log[2].starts_with("Runtime: C++ "));
    EXPECT_TRUE(log[3].starts_with("Platform: "));
}

// Builds a successful answer in the layout that reg query prints: a blank line, the key, then an
// indented line with name, type and data. The surrounding lines show that the check has to pick
// out the line with the value name.
platform::OsValueQuery reg_answer(const std::string& name, const std::string& data) {
    return {true,
            "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\r\n    " +
                name + "    REG_SZ    " + data + "\r\n\r\n",
            ""};
}

TEST_F(DiagnosticChecksTest, OsVersionFromRegQueries) {
    struct Case {
        std::map<std::string, platform::OsValueQuery> answers;
        bool passed;
        std::string message;
        std::vector<std::string> log;
    };
    const platform::OsValueQuery failed{false, "", "reg query exited with code 1"};
    // A failed DisplayVersion query is tolerated and its text goes into the message, while a
    // failed ProductName or CurrentBuild query fails the check. The "OS Info" line is logged
    // before the build is asked for, so it is still there when only the build fails. In the last
    // case nothing is found, and no "Build" line appears.
    const Case cases[] = {
        {{{"ProductName", reg_answer("ProductName", "Windows 10 Pro")},
          {"DisplayVersion", reg_answer("DisplayVersion", "22H2")},
          {"CurrentBuild", reg_answer("CurrentBuild", "19045")}},
         true,
         "Windows 10 Pro 22H2",
         {"OS Info: Windows 10 Pro 22H2", "Build: 19045"}},
        {{{"ProductName", reg_answer("ProductName", "Windows 7 Ultimate")},
          {"DisplayVersion", failed},
          {"CurrentBuild", reg_answer("CurrentBuild", "7601")}},
         true,
         "Windows 7 Ultimate DisplayVersion not found",
         {"OS Info: Windows 7 Ultimate DisplayVersion not found", "Build: 7601"}},
        {{{"ProductName", reg_answer("ProductName", "Windows 10 Pro")},
          {"DisplayVersion", reg_answer("DisplayVersion", "22H2")},
          {"CurrentBuild", failed}},
         false,
         "Check Failed",
         {"OS Info: Windows 10 Pro 22H2", "Error checking OS: reg query exited with code 1"}},
        {{{"ProductName", failed}},
         false,
         "Check Failed",
         {"Error checking OS: reg query exited with code 1"}},
        // Undecodable bytes are dropped; a line without the value name leaves "Unknown".
        {{{"ProductName", reg_answer("ProductName", "Windows\xff 11 Home")},
          {"DisplayVersion", reg_answer("DisplayVersion", "23H2")},
          {"CurrentBuild", reg_answer("CurrentBuild", "22631")}},
         true,
         "Windows 11 Home 23H2",
         {"OS Info: Windows 11 Home 23H2", "Build: 22631"}},
        {{{"ProductName", {true, "nothing useful", ""}},
          {"DisplayVersion", {true, "", ""}},
          {"CurrentBuild", {true, "", ""}}},
         true,
         "Unknown",
         {"OS Info: Unknown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The query holds a reference to the current case, so it is replaced in each round before
        // the check runs.
        checks_->set_os_value_query([&](const std::string& name) {
            auto it = c.answers.find(name);
            return it == c.answers.end() ? platform::OsValueQuery{} : it->second;
        });
        OpResult result = checks_->check_os_version();
        EXPECT_EQ(result.success, c.passed);
        EXPECT_EQ(result.message, c.message);
        // The whole log is compared, so an extra line, such as an empty "Build", would fail the
        // case.
        EXPECT_EQ(take_log(), c.log);
    }
}

TEST_F(DiagnosticChecksTest, OsVersionOfThisSystem) {
    OpResult result = checks_->check_os_version();
    // Asks the real system, whose name and build are not known in advance. Only the presence of
    // one line of each kind and of some message is checked.
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_FALSE(result.message.empty());
    const auto log = take_log();
    EXPECT_EQ(count_matching(log, "OS Info: .+"), 1u);
    EXPECT_EQ(count_matching(log, "Build: .+"), 1u);
}

// ---- The list ----

TEST_F(DiagnosticChecksTest, TheNineItemsInOrder) {
    // Three fresh folders stand in for the places the dependency checks look in, so what is
    // installed on the machine does not change the messages below.
    test::TempFolder tools, root, temp;
    DependencyChecker dependencies(*config_, {tools.path(), root.path(), temp.path()});
    int fixed = 0;
    // Each action adds a different power of ten, so the sum shows how often each one ran.
    DiagnosticFixActions fixes{[&] { fixed += 1; }, [&] { fixed += 10; }, [&] { fixed += 100; }};
    std::vector<DiagnosticItem> items = make_diagnostic_items(*checks_, dependencies, fixes);
    ASSERT_EQ(items.size(), DIAGNOSTIC_ITEM_COUNT);
    // The second text is the label of the fix button. An empty one means that the row must have no
    // fix action, and its label is then not compared.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Game Path", "Browse"},    {"Filesystem", ""},          {"Environment", ""},
        {"OS Version", ""},         {"Connectivity", ""},        {"DirectX 9.0c", "Install"},
        {"FPS HID Fix", "Install"}, {"Authentication", "Retry"}, {"Test Execution", ""},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].name);
        EXPECT_EQ(items[i].name, expected[i].first);
        EXPECT_EQ(static_cast<bool>(items[i].fix_action), !expected[i].second.empty());
        if (!expected[i].second.empty()) {
            EXPECT_EQ(items[i].fix_label, expected[i].second);
        }
        EXPECT_EQ(items[i].status, "pending");
        EXPECT_TRUE(items[i].message.empty());
    }
    items[0].fix_action();
    items[5].fix_action();
    items[7].fix_action();
    // 1 + 10 + 100: the three rows called all three actions, each of them once.
    EXPECT_EQ(fixed, 111);

    set_game_path("");
    // Building the list ran nothing, so the rows were still pending above. The check reads the
    // configuration when it is called and sees the path emptied just now.
    EXPECT_EQ(items[6].check_func().message, "Game path not configured or invalid.");
    // No web installer in the tools folder: the row says why it offers nothing.
    EXPECT_EQ(items[5].check_func().message,
              "DirectX 9.0c Runtime libraries appear to be missing entirely. Cannot install "
              "here: dxwebsetup.zip is missing.");
    // This row has a fix action, as the loop above showed, yet offers none: without the installer
    // archive the action could do nothing.
    EXPECT_FALSE(items[5].fix_available());
    EXPECT_EQ(items[0].check_func().message, "Not configured");
}

}  // namespace
}  // namespace tarnwick
