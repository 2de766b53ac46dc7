// The update manager against the simulated maker's site over HTTPS on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "build_paths.h"
#include "host.h"
#include "loopback_site.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "platform/sha256.h"
#include "services/settings/config_manager.h"
#include "services/updates/update_manager.h"
#include "sim_http.h"
#include "simulator.h"
#include "stand_ins.h"
#include "test_support.h"
#include "update_service.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using sim::SimUpdateComponent;
using sim::UpdateService;
using test::read_text;
using test::TempFolder;
using test::TempPublicFolder;
using test::write_text;

// Sets the file's modification time to noon, local time, of the given YYYY-MM-DD day.
void set_local_date(const fs::path& path, const std::string& date) {
    // tm counts years from 1900 and months from 0, so "2024-03-10" becomes 124, 2 and 10.
    std::tm tm{};
    tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(date.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(date.substr(8, 2));
    tm.tm_hour = 12;
    // mktime finds out for itself whether daylight saving holds on that day. Were it an hour off,
    // noon would still leave the date as asked.
    tm.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    // The file clock may count from another epoch than the system clock, so the time is converted
    // and not copied tick by tick.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

// Local time, as in set_local_date, so that it can be compared with a component's local_date. The
// buffer needs 11 bytes: ten characters and the closing zero.
std::string today() {
    const std::time_t now = std::time(nullptr);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", std::localtime(&now));
    return buffer;
}

// The system's hash (its known answers are checked by the unit tests of the platform layer).
std::string sha256_hex(const std::string& data) {
    platform::Sha256 hash;
    hash.update(data.data(), data.size());
    return hash.finish_hex().value_or("");
}

// Bytes that do not compress, so the archive is large enough for several progress steps.
std::string noise(std::size_t size) {
    // The fixed seed makes the same bytes on every run, so a failure can be repeated with the same
    // archive content.
    std::mt19937 random(7);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

// The simulated site on a server of its own on 127.0.0.1.
std::unique_ptr<test::LoopbackSite> serve(UpdateService& service, test::Scheme scheme) {
    // The server works on the caller's service by reference: later changes to it show in the
    // answers, and it has to outlive the returned site.
    return std::make_unique<test::LoopbackSite>(
        scheme, [&service](httplib::Server& server) { service.attach(server); });
}

struct Progress {
    int value;
    std::string text;
};

// Each test gets a fresh HTTPS site, settings that point at it, a game folder and an old launcher.
// A test describes the components on service_, builds a manager with make_manager(), runs a check
// and then installs what the check offered. Messages, progress and close requests wait in
// dispatcher_ until the test drains it, and elevated starts end up in elevation_ instead of the
// system.
class UpdateManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::https_servers()) GTEST_SKIP() << test::NO_HTTPS_SERVERS;
        ASSERT_TRUE(test::TestCertificate::get().ok()) << "openssl could not make a certificate";
        // The site has to be up before the settings are written, because its base address goes
        // into both URLs.
        site_ = serve(service_, test::Scheme::https);
        ASSERT_TRUE(site_->running());
        config_ = std::make_unique<ConfigManager>();
        ASSERT_TRUE(config_->ok()) << config_->error();
        config_->set("Advanced", "update_check_url", site_->base() + "/api/updates.json");
        // The check URL names the list itself, while the archive URL is only the base: the
        // archives are asked for below /api/updates/ on it.
        config_->set("Advanced", "update_archive_url", site_->base());
        use_game_folder(work_.path() / "Games" / "FEAR");
        executable_ = work_.path() / "bin" / "Tarnwick.exe";
        write_text(executable_, "old launcher");
        // One day before the launcher version of 2024-01-02 that some tests offer, so that version
        // counts as newer.
        set_local_date(executable_, "2024-01-01");
    }

    // A test may call this again to put the game elsewhere. The setting and game_ have to change
    // together, since the manager goes by the one and the expected paths by the other.
    void use_game_folder(const fs::path& folder) {
        game_ = folder;
        write_text(game_ / "FEARMP.exe", "game");
        config_->set("Game", "game_path", (game_ / "FEARMP.exe").string());
    }

    // trusted: the test certificate is trusted instead of the system's store.
    std::unique_ptr<UpdateManager> make_manager(bool trusted = true) {
        // The callbacks hold this fixture and the manager works on config_, so it must not outlive
        // the test. process_id_ and program_arguments_ are copied here: a test that changes them
        // has to do so before this call.
        UpdateManagerOptions options;
        if (trusted) options.ca_file = test::TestCertificate::get().cert();
        options.sleeper = sleeper_.sleeper();
        options.show_message = [this](const UserMessage& message) { messages_.push_back(message); };
        options.request_close = [this] { ++close_requests_; };
        options.executable_path = executable_;
        options.process_id = process_id_;
        // A folder of the fixture's own, so that a test can tell from its being empty that the
        // downloads were removed.
        options.temp_root = temp_.path();
        options.start_elevated = elevation_.starter();
        options.program_arguments = program_arguments_;
        return std::make_unique<UpdateManager>(*config_, dispatcher_.dispatcher(), options);
    }

    // Nothing reaches progress_ until dispatcher_ is drained, because the manager hands these
    // calls to the dispatcher. The callback holds this fixture.
    UpdateProgressCallback recorder() {
        return [this](int value, const std::string& text) { progress_.push_back({value, text}); };
    }

    static SimUpdateComponent component(std::string id, std::string filename, std::string latest,
                                        std::string relative_path = "") {
        SimUpdateComponent c;
        // Built before id is moved from. The content below is built from c.filename for the same
        // reason: the parameter has been moved from by then.
        c.name = "Component " + id;
        c.id = std::move(id);
        c.filename = std::move(filename);
        c.latest_date = std::move(latest);
        c.relative_path = std::move(relative_path);
        c.content = "new " + c.filename;
        return c;
    }

    // The reference points into the list given. A call on a fresh update_info() may therefore use
    // the result only within the same full expression.
    const UpdateComponent& find(const std::vector<UpdateComponent>& list, const std::string& id) {
        for (const auto& c : list)
            if (c.id == id) return c;
        // An unknown id fails the test but still gives an empty component back, so the caller can
        // go on to its other checks.
        ADD_FAILURE() << "no component " << id;
        static const UpdateComponent none;
        return none;
    }

    // Members go away from the bottom up, so public_ outlasts config_ and service_ outlasts site_,
    // which serves from it.
    TempPublicFolder public_;
    TempFolder work_;
    TempFolder temp_;
    UpdateService service_;
    std::unique_ptr<test::LoopbackSite> site_;
    std::unique_ptr<ConfigManager> config_;
    fs::path game_;
    fs::path executable_;
    // Holds the manager's calls until the test runs them with drain(), which makes it possible to
    // check that nothing ran earlier. drain() gives 0 when nothing was waiting.
    test::ManualDispatcher dispatcher_;
    test::RecordingSleeper sleeper_;
    std::vector<UserMessage> messages_;
    int close_requests_ = 0;
    unsigned long process_id_ = 4242;
    std::vector<std::string> program_arguments_;
    // By default it only notes the script it was asked to start. run_scripts(true) makes it run
    // them for real, and refuse_with() plays a user who says no.
    test::ScriptedElevation elevation_;
    std::vector<Progress> progress_;
};

// The local file's day is compared with latest_date: the same day or a later one is up to date, an
// earlier one is offered. A file that is not there is offered too, and a date that cannot be used
// is an error and not offered.
TEST_F(UpdateManagerTest, CheckGivesEachFileItsStatusAndOffersOnlyThoseToInstall) {
    write_text(game_ / "same.dll", "x");
    set_local_date(game_ / "same.dll", "2024-03-10");
    write_text(game_ / "Game" / "Maps" / "older.arch", "x");
    set_local_date(game_ / "Game" / "Maps" / "older.arch", "2024-03-09");
    write_text(game_ / "newer.dll", "x");
    set_local_date(game_ / "newer.dll", "2024-03-11");
    // Has to exist: a file that is not there is "Not Found" whatever its date, as nodate shows
    // below.
    write_text(game_ / "month13.dll", "x");
    const std::vector<SimUpdateComponent> listed = {
        component("same", "same.dll", "2024-03-10"),
        component("older", "older.arch", "2024-03-10", "Game\\Maps"),
        component("missing", "missing.dll", "2024-03-10"),
        component("month13", "month13.dll", "2024-13-01"),
        component("newer", "newer.dll", "2024-03-10"),
        component("launcher", "Tarnwick.exe", "2024-01-02"),
    };
    // First entry: no latest_date at all, and a field of its own that is kept.
    service_.set_manifest_override(UpdateService::manifest_json(listed).insert(
        1, R"({"id":"nodate","name":"No date","filename":"nodate.dll","extra":[1,2]},)"));

    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    const auto info = manager->update_info();
    // Six from the list above and nodate, which was put in right after the opening bracket.
    ASSERT_EQ(info.size(), 7u);

    struct Expect {
        const char* id;
        const char* local_date;
        const char* status;
    };
    for (const Expect& e :
         {Expect{"same", "2024-03-10", "Up to date"}, Expect{"nodate", "Not Found", "Not Found"},
          Expect{"older", "2024-03-09", "Update Available"},
          Expect{"missing", "Not Found", "Not Found"}, Expect{"month13", nullptr, "Date Error"},
          Expect{"newer", "2024-03-11", "Up to date"},
          Expect{"launcher", "2024-01-01", "Update Available"}}) {
        SCOPED_TRACE(e.id);
        const auto& c = find(info, e.id);
        EXPECT_EQ(c.status, e.status);
        if (e.local_date) {
            EXPECT_EQ(c.local_date, e.local_date);
        }
    }
    EXPECT_EQ(find(info, "older").local_path, game_ / "Game" / "Maps" / "older.arch");
    EXPECT_EQ(find(info, "launcher").local_path, executable_);
    EXPECT_EQ(find(info, "nodate").manifest["extra"], nlohmann::json::array({1, 2}));

    std::vector<std::string> offered;
    for (const auto& c : *available) offered.push_back(c.id);
    // The offers keep the order of the list. month13 is left out, since its date cannot be
    // compared.
    EXPECT_EQ(offered, (std::vector<std::string>{"nodate", "older", "missing", "launcher"}));
    EXPECT_EQ(manager->updates_available().size(), 4u);
    EXPECT_EQ(dispatcher_.drain(), 0);
    EXPECT_TRUE(manager->last_check_error().empty());

    // Once the file exists, an entry without latest_date is a date error.
    write_text(game_ / "nodate.dll", "x");
    const auto again = manager->check_for_updates();
    ASSERT_TRUE(again);
    EXPECT_EQ(find(manager->update_info(), "nodate").status, "Date Error");
}

TEST_F(UpdateManagerTest, WithoutAGameFolderOnlyTheLauncherIsEvaluated) {
    write_text(game_ / "a.dll", "x");
    service_.set_components({component("a", "a.dll", "2024-03-10"),
                             component("launcher", "Tarnwick.exe", "2024-01-02")});
    // An empty setting and a path to a program that does not exist both count as no game folder,
    // even though a.dll lies in the folder of the second.
    for (const std::string& game_path : {std::string(), (game_ / "missing.exe").string()}) {
        SCOPED_TRACE(game_path);
        config_->set("Game", "game_path", game_path);
        auto manager = make_manager();
        const auto available = manager->check_for_updates(true);
        ASSERT_TRUE(available);
        const auto info = manager->update_info();
        ASSERT_EQ(info.size(), 2u);
        // No value at all, which differs from "Not Found": without a game folder there is no place
        // to compare with.
        EXPECT_FALSE(info[0].status);
        EXPECT_FALSE(info[0].local_date);
        EXPECT_FALSE(info[0].local_path);
        EXPECT_EQ(info[1].status, "Update Available");
        ASSERT_EQ(available->size(), 1u);
        EXPECT_EQ((*available)[0].id, "launcher");
    }
}

// The names fall into groups: characters that a command script would read as its own (& and %),
// ways out of the folder (.., absolute paths, drive letters), and names that Windows treats
// specially, such as the device CON and a trailing dot. An empty name is refused as well.
TEST_F(UpdateManagerTest, ManifestNamesThatCouldLeaveTheGameFolderOrReachAScriptAreRefused) {
    std::vector<SimUpdateComponent> components;
    for (const char* filename : {"a & calc.exe", "..\\x.dll", "x%PATH%.dll", "/etc/x.dll",
                                 "C:\\x.dll", "CON.dll", "x.dll.", ""})
        components.push_back(component(std::string("bad-") + filename, filename, "2024-03-10"));
    for (const char* folder : {"..\\..", "/etc", "C:\\Windows", "a\\..\\..\\b", "a&b"})
        components.push_back(
            component(std::string("badpath-") + folder, "ok.dll", "2024-03-10", folder));
    components.push_back(component("launcher-bad", "Tarn wick.exe", "2024-03-10"));
    // The id makes an entry the launcher's, so it is set by hand here. Being the launcher does not
    // excuse its file name from the check.
    components.back().id = "launcher";
    components.push_back(component("good", "good.dll", "2024-03-10", "Sub\\Dir"));
    service_.set_components(components);

    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    const auto info = manager->update_info();
    ASSERT_EQ(info.size(), components.size());
    // Stops before the last entry, the one good component. The other 14 get neither a path nor a
    // status.
    for (std::size_t i = 0; i + 1 < info.size(); ++i) {
        SCOPED_TRACE(components[i].filename + " in " + components[i].relative_path);
        EXPECT_FALSE(info[i].local_path);
        EXPECT_FALSE(info[i].status);
    }
    ASSERT_EQ(available->size(), 1u);
    EXPECT_EQ((*available)[0].local_path, game_ / "Sub" / "Dir" / "good.dll");

    // Entries that did not come through the check are refused again before anything happens.
    UpdateComponent forged = (*available)[0];
    forged.filename = "a & calc.exe";
    forged.local_path = game_ / "a & calc.exe";
    // The install step checks the name itself. The checks below show that it does so before it
    // asks for an archive or writes a script.
    const auto result = manager->download_and_apply_updates({forged});
    EXPECT_FALSE(result.success);
    ASSERT_EQ(result.report.size(), 1u);
    EXPECT_EQ(result.report[0].Status, "FAILED");
    EXPECT_NE(result.report[0].Reason.find("not allowed"), std::string::npos);
    EXPECT_TRUE(service_.archive_requests().empty());
    EXPECT_FALSE(fs::exists(temp_.path() / "fear_updater.bat"));
}

TEST_F(UpdateManagerTest, LinkedFoldersAndFilesCannotCarryAnUpdateOutsideTheGameFolder) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "making a symbolic link needs a privilege on Windows (Wine has none)";
    const fs::path outside = work_.path() / "outside";
    // Maps exists on the far side of the link, so Linked\Maps leads to a real folder and is
    // refused for where it lies, not for being absent.
    fs::create_directories(outside / "Maps");
    write_text(outside / "elsewhere.dll", "not the game's");
    fs::create_directory_symlink(outside, game_ / "Linked");
    fs::create_symlink(outside / "elsewhere.dll", game_ / "linked.dll");
    fs::create_directories(game_ / "Real" / "Maps");
    service_.set_components({component("in-linked-folder", "a.dll", "2024-03-10", "Linked"),
                             component("below-linked", "b.arch", "2024-03-10", "Linked\\Maps"),
                             component("linked-file", "linked.dll", "2024-03-10"),
                             component("real", "c.arch", "2024-03-10", "Real\\Maps")});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    const auto info = manager->update_info();
    ASSERT_EQ(info.size(), 4u);
    // The first three each pass through a link: a linked folder, a folder below one, and a file
    // that is itself a link.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(info[i].local_path) << info[i].id;
    ASSERT_EQ(available->size(), 1u);
    EXPECT_EQ((*available)[0].id, "real");

    // The folder becomes a link after the check: the install refuses, nothing lands outside.
    fs::remove_all(game_ / "Real");
    // outside also has a Maps folder, so the path checked earlier still resolves. What stops the
    // install is a second look at where it leads.
    fs::create_directory_symlink(outside, game_ / "Real");
    const auto result = manager->download_and_apply_updates(*available);
    EXPECT_FALSE(result.success);
    ASSERT_EQ(result.report.size(), 1u);
    EXPECT_EQ(result.report[0].Status, "FAILED");
    EXPECT_NE(result.report[0].Reason.find("no longer inside the game folder"), std::string::npos)
        << result.report[0].Reason;
    EXPECT_FALSE(fs::exists(outside / "Maps" / "c.arch"));
    EXPECT_EQ(read_text(outside / "elsewhere.dll"), "not the game's");
}

TEST_F(UpdateManagerTest, FailedChecksKeepTheListsAndTellTheUserUnlessSilent) {
    service_.set_components({component("a", "a.dll", "2024-03-10")});
    auto manager = make_manager();
    // Fills both lists once, so that there is something for the failed checks to keep.
    ASSERT_TRUE(manager->check_for_updates());
    ASSERT_EQ(manager->update_info().size(), 1u);

    service_.set_manifest_status(500);
    EXPECT_FALSE(manager->check_for_updates());
    // One request for the good check and five tries for the failed one, with four pauses of two
    // seconds between the five.
    EXPECT_EQ(service_.manifest_requests(), 1u + 5u);
    EXPECT_EQ(sleeper_.pauses, std::vector<std::chrono::milliseconds>(4, std::chrono::seconds(2)));
    EXPECT_TRUE(messages_.empty()) << "message boxes go through the dispatcher";
    dispatcher_.drain();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text, "Could not check for updates.\nError: HTTP 500");
    EXPECT_EQ(messages_[0].caption, "Update Check Failed");
    EXPECT_EQ(messages_[0].icon, MessageIcon::warning);
    EXPECT_EQ(manager->update_info().size(), 1u);
    EXPECT_EQ(manager->updates_available().size(), 1u);

    service_.set_manifest_status(200);
    // A list cut off in the middle. It is tried five times like an HTTP error, whereas well-formed
    // JSON of the wrong shape, further down, gets a single request.
    service_.set_manifest_override("[{\"id\": \"a\", ");
    EXPECT_FALSE(manager->check_for_updates(true));
    EXPECT_EQ(service_.manifest_requests(), 1u + 5u + 5u);
    EXPECT_NE(manager->last_check_error().find("invalid JSON"), std::string::npos);

    // Not a list of entries with an id: refused at once, without retries.
    for (const char* body : {R"([{"name":"no id"}])", R"({"id":"a"})", R"([1])", R"([{"id":5}])"}) {
        SCOPED_TRACE(body);
        service_.set_manifest_override(body);
        const auto before = service_.manifest_requests();
        EXPECT_FALSE(manager->check_for_updates(true));
        EXPECT_EQ(service_.manifest_requests(), before + 1);
        EXPECT_EQ(manager->update_info().size(), 1u);
    }
    dispatcher_.drain();
    EXPECT_EQ(messages_.size(), 1u) << "silent checks show nothing";

    // An empty address gets an error box of its own instead of the warning about a failed check.
    config_->set("Advanced", "update_check_url", "");
    EXPECT_FALSE(manager->check_for_updates());
    dispatcher_.drain();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].text, "Update check URL is not configured.");
    EXPECT_EQ(messages_[1].caption, "Error");
    EXPECT_EQ(messages_[1].icon, MessageIcon::error);
}

TEST_F(UpdateManagerTest, MissingFileIsInstalledNewWithProgressAndThenUpToDate) {
    auto big = component("big", "big.arch", "2024-03-10", "Game");
    big.content = noise(300 * 1024);
    service_.set_components({big});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 1u);
    ASSERT_EQ((*available)[0].status, "Not Found");
    ASSERT_FALSE(fs::exists(game_ / "Game"));

    const auto result = manager->download_and_apply_updates(*available, recorder());
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.message, "Update process started/completed.");
    ASSERT_EQ(result.report.size(), 1u);
    EXPECT_EQ(result.report[0], (UpdateReportEntry{"Component big", "Download/Extract", "Success",
                                                   (game_ / "Game" / "big.arch").string(), "OK"}));
    // The archive's name is made of the file name, an underscore, the date from the list and .zip.
    EXPECT_EQ(service_.archive_requests(), std::vector<std::string>{"big.arch_2024-03-10.zip"});
    EXPECT_EQ(read_text(game_ / "Game" / "big.arch"), big.content);
    EXPECT_TRUE(elevation_.started().empty());
    EXPECT_TRUE(fs::is_empty(temp_.path())) << "the downloads are cleared away";

    EXPECT_TRUE(progress_.empty()) << "progress goes through the dispatcher";
    dispatcher_.drain();
    ASSERT_GE(progress_.size(), 2u);
    EXPECT_EQ(progress_.front().value, 0);
    EXPECT_EQ(progress_.back().value, 100);
    // The values may repeat but not fall, and the first and last are fixed at 0 and 100.
    for (std::size_t i = 0; i < progress_.size(); ++i) {
        EXPECT_EQ(progress_[i].text, "Downloading Component big...");
        if (i > 0) {
            EXPECT_GE(progress_[i].value, progress_[i - 1].value);
        }
    }
    // A direct install moves the files while the program runs, so no close is requested.
    EXPECT_EQ(close_requests_, 0);

    // The new file carries the day of the update, so it now counts as up to date.
    ASSERT_TRUE(manager->check_for_updates());
    EXPECT_EQ(manager->update_info()[0].local_date, today());
    EXPECT_EQ(manager->update_info()[0].status, "Up to date");
}

TEST_F(UpdateManagerTest, EveryDownloadLandsWithItsOwnContent) {
    // a and b have the same file name, so their extracted files would meet in a shared folder; the
    // dates keep only the archive names apart.
    auto a = component("a", "x.dll", "2024-03-10", "a");
    auto b = component("b", "x.dll", "2024-03-11", "b");
    // The archive of d has c's file name.
    auto c = component("c", "y.dll_2024-03-10.zip", "2024-03-10");
    // The archive of d is y.dll_2024-03-10.zip, the very file that c installs. In one common
    // folder, one of the two would overwrite the other.
    auto d = component("d", "y.dll", "2024-03-10");
    a.content = "x from a";
    b.content = "x from b";
    service_.set_components({a, b, c, d});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 4u);

    const auto result = manager->download_and_apply_updates(*available);
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(read_text(game_ / "a" / "x.dll"), "x from a");
    EXPECT_EQ(read_text(game_ / "b" / "x.dll"), "x from b");
    EXPECT_EQ(read_text(game_ / "y.dll_2024-03-10.zip"), c.content);
    EXPECT_EQ(read_text(game_ / "y.dll"), d.content);
    EXPECT_TRUE(fs::is_empty(temp_.path()));
}

// A stand-in for the running program that the elevated script ends.
class RunningStandIn {
  public:
    RunningStandIn() {
        platform::StartOptions options;
        options.program = "/bin/sleep";
        // Long enough to outlast the script, and it ends by itself should nothing stop it.
        options.args = {"60"};
        std::string error;
        process_ = platform::start_process(options, error);
        EXPECT_TRUE(process_) << error;
    }
    // Covers a test that leaves early through a failed ASSERT, before the script has ended the
    // process.
    ~RunningStandIn() {
        if (process_) process_->terminate();
    }
    unsigned long pid() const { return process_ ? process_->pid() : 0; }
    // Waits up to ten seconds, as the process may take a moment to go after the script has ended
    // it. False if it is still there then, or was not started.
    bool ended() { return process_ && process_->wait_for(std::chrono::seconds(10)); }

  private:
    std::unique_ptr<platform::Process> process_;
};

// Folders that do not exist yet are made on the way, directly or by the elevated script; a move
// that fails is reported, never passed over.
TEST_F(UpdateManagerTest, MissingFoldersAreCreatedAndFailedMovesReported) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "runs the shell-script twin with /bin/sh; Windows runs the batch file";
    RunningStandIn program;
    process_id_ = program.pid();
    // A regular file cannot hold a folder, so blocker/sub cannot be made whatever rights the test
    // or the script has.
    write_text(game_ / "blocker", "a file where a folder should be");
    service_.set_components({component("deep", "deep.dll", "2024-03-10", "Custom Maps/New"),
                             component("blocked", "b.dll", "2024-03-10", "blocker/sub")});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 2u);

    // Alone, the first one goes in directly, folders and all.
    auto result = manager->download_and_apply_updates({(*available)[0]});
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(read_text(game_ / "Custom Maps" / "New" / "deep.dll"), "new deep.dll");
    EXPECT_TRUE(elevation_.started().empty());
    fs::remove_all(game_ / "Custom Maps");

    // The second folder cannot be made by us, so the script gets the work; it moves what it can,
    // names what failed and ends with a failure status.
    elevation_.run_scripts(true);
    result = manager->download_and_apply_updates(*available);
    // Success says that the work was handed to the script. What the script could not move shows in
    // its exit status and output, checked below.
    EXPECT_TRUE(result.success) << result.message;
    ASSERT_EQ(elevation_.runs().size(), 1u);
    const platform::ProcessResult run = elevation_.runs()[0];
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("Could not move b.dll."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Some files could not be updated."), std::string::npos);
    EXPECT_EQ(run.output.find("Update complete."), std::string::npos);
    EXPECT_TRUE(program.ended()) << "the script ends the running program";
    EXPECT_EQ(read_text(game_ / "Custom Maps" / "New" / "deep.dll"), "new deep.dll");
    EXPECT_FALSE(fs::exists(game_ / "blocker" / "sub"));
    // The script removed the downloads and itself.
    EXPECT_TRUE(fs::is_empty(temp_.path()));

    // A move that fails in the direct path fails the installation.
    fs::remove(game_ / "blocker");
    // Now the folder can be made, but a folder named b.dll stands where the file should go. The
    // update is tried directly and the move itself fails.
    fs::create_directories(game_ / "blocker" / "sub" / "b.dll");
    const auto again = manager->check_for_updates();
    ASSERT_TRUE(again);
    result = manager->download_and_apply_updates({find(manager->update_info(), "blocked")});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message.rfind("Installation failed: cannot move ", 0), 0u) << result.message;
    // The download's own entry comes first, and the failed move adds one for INSTALLER.
    ASSERT_EQ(result.report.size(), 2u);
    EXPECT_EQ(result.report[1].Component, "INSTALLER");
    EXPECT_TRUE(fs::is_directory(game_ / "blocker" / "sub" / "b.dll"));
    EXPECT_TRUE(fs::is_empty(temp_.path()));
}

// The elevated script starts the program again with its own arguments, and leaves how its moves
// went where the new start reads it: a failed move is a failed update there.
TEST_F(UpdateManagerTest, ElevatedUpdateTellsTheNextStartWhatFailedAndKeepsTheArguments) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "runs the shell-script twin with /bin/sh; Windows runs the batch file";
    RunningStandIn program;
    process_id_ = program.pid();
    // Arguments that are easily damaged on the way through a script: a space, a backslash in the
    // middle and one at the end.
    program_arguments_ = {"--ca-file", work_.path().string() + "/my certs\\ca.pem", "x\\"};
    const fs::path marker = work_.path() / "restarted";
    // The program is replaced by a shell script that writes each argument in brackets. It writes
    // to a .tmp file and renames that, so the marker is complete from the moment it exists.
    write_text(executable_, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" +
                                marker.string() + ".tmp'\nmv '" + marker.string() + ".tmp' '" +
                                marker.string() + "'\n");
    fs::permissions(executable_, fs::perms::owner_all);
    write_text(game_ / "blocker", "a file where a folder should be");
    service_.set_components({component("deep", "deep.dll", "2024-03-10", "Custom Maps/New"),
                             component("blocked", "b.dll", "2024-03-10", "blocker/sub")});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 2u);
    elevation_.run_scripts(true);
    const auto result = manager->download_and_apply_updates(*available);
    EXPECT_TRUE(result.success) << result.message;
    // What restarts is a separate process, so the test waits for the marker instead of reading it
    // at once.
    ASSERT_TRUE(test::wait_for([&] { return fs::exists(marker); }, std::chrono::seconds(15)));
    EXPECT_EQ(read_text(marker), "[--ca-file][" + program_arguments_[1] + "][x\\]");

    const fs::path outcome = config_->data_path / UPDATE_OUTCOME_FILE_NAME;
    const auto taken = take_update_outcome(outcome);
    ASSERT_TRUE(taken);
    // The manager's result above was a success because the script was started. The moves came
    // later, and their failure is known only from the file the script left.
    EXPECT_FALSE(taken->success);
    EXPECT_EQ(taken->message, "Installation failed: 1 of 2 files could not be moved into place");
    EXPECT_EQ(taken->report, (std::vector<UpdateReportEntry>{
                                 {"Component deep", "Apply Updates", "Success",
                                  (game_ / "Custom Maps" / "New" / "deep.dll").string(), "OK"},
                                 {"Component blocked", "Apply Updates", "FAILED",
                                  (game_ / "blocker" / "sub" / "b.dll").string(),
                                  "the new file could not be moved into place"}}));
    // Read once: the next start has nothing to say.
    EXPECT_FALSE(fs::exists(outcome));
    EXPECT_FALSE(take_update_outcome(outcome));
}

// What the next start makes of the outcome file, whatever the script managed to write.
TEST(UpdateOutcome, OnlyAFinishedScriptWithoutFailuresIsASuccess) {
    TempFolder folder;
    const fs::path file = folder.path() / UPDATE_OUTCOME_FILE_NAME;
    struct Case {
        std::string text;
        bool success;
        std::string message;
        std::vector<std::string> statuses;
    };
    // The first line marks the file, and each further line names a component and its target,
    // parted by tabs. The script adds "failed N" for each move that failed and "done" at its end.
    const std::string head = "tarnwick update\nfile\tA\t/g/a\nfile\tB\t/g/b\n";
    // The number counts the file lines from 1, so "failed 2" marks B. In the last case 1 marks A,
    // while 9 is past the two entries and x is no number, so both are passed over. Without "done"
    // the rest is UNKNOWN, not a success. Lines may end with or without a carriage return.
    const Case cases[] = {
        {head + "done\r\n", true, "Update process started/completed.", {"Success", "Success"}},
        {head + "failed 2\r\ndone\r\n",
         false,
         "Installation failed: 1 of 2 files could not be moved into place",
         {"Success", "FAILED"}},
        {head,
         false,
         "Installation failed: the update script did not finish",
         {"UNKNOWN", "UNKNOWN"}},
        {head + "failed 1\nfailed 9\nfailed x\n",
         false,
         "Installation failed: the update script did not finish",
         {"FAILED", "UNKNOWN"}},
    };
    for (const Case& c : cases) {
        // Written anew for each case, because taking the outcome removes the file.
        write_text(file, c.text);
        const auto outcome = take_update_outcome(file);
        ASSERT_TRUE(outcome) << c.text;
        EXPECT_EQ(outcome->success, c.success) << c.text;
        EXPECT_EQ(outcome->message, c.message) << c.text;
        std::vector<std::string> statuses;
        for (const auto& entry : outcome->report) statuses.push_back(entry.Status);
        EXPECT_EQ(statuses, c.statuses) << c.text;
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_FALSE(take_update_outcome(file));
}

// Folders named outside ASCII ("Jürgen", "Лев") are opened as they are, archives included.
TEST_F(UpdateManagerTest, FoldersNamedOutsideAsciiWork) {
    const fs::path user = work_.path() / "J\xC3\xBCrgen" / "\xD0\x9B\xD0\xB5\xD0\xB2";
    use_game_folder(user / "FEAR Combat");
    fs::create_directories(user / "Temp");
    service_.set_components({component("a", "a.dll", "2024-03-10", "Game")});
    // Options of its own instead of make_manager(), to put the temporary folder below the same
    // names. Downloading, unpacking and moving then all pass through them.
    UpdateManagerOptions options;
    options.ca_file = test::TestCertificate::get().cert();
    options.temp_root = user / "Temp";
    UpdateManager manager(*config_, dispatcher_.dispatcher(), options);
    const auto available = manager.check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 1u);
    const auto result = manager.download_and_apply_updates(*available);
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(read_text(game_ / "Game" / "a.dll"), "new a.dll");
    EXPECT_TRUE(fs::is_empty(user / "Temp"));
}

TEST_F(UpdateManagerTest, WithoutContentLengthProgressStaysAtZero) {
    auto big = component("big", "big.arch", "2024-03-10");
    big.content = noise(100 * 1024);
    service_.set_components({big});
    // Without a total there is no percentage to work out. The callback is still called, with 0
    // each time.
    service_.set_no_content_length(true);
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    const auto result = manager->download_and_apply_updates(*available, recorder());
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(read_text(game_ / "big.arch"), big.content);
    dispatcher_.drain();
    ASSERT_FALSE(progress_.empty());
    for (const auto& p : progress_) {
        EXPECT_EQ(p.value, 0);
        EXPECT_EQ(p.text, "Downloading Component big...");
    }
}

TEST_F(UpdateManagerTest, OneFailedDownloadOfTwoAppliesNothing) {
    write_text(game_ / "a.dll", "old a");
    write_text(game_ / "b.dll", "old b");
    set_local_date(game_ / "a.dll", "2024-03-01");
    set_local_date(game_ / "b.dll", "2024-03-01");
    service_.set_components(
        {component("a", "a.dll", "2024-03-10"), component("b", "b.dll", "2024-03-10")});
    // The archive of a arrives, yet its file stays old: nothing is moved until every download has
    // succeeded.
    service_.set_archive_failure("b.dll", true);
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 2u);

    const auto result = manager->download_and_apply_updates(*available);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "One or more components failed to download.");
    ASSERT_EQ(result.report.size(), 2u);
    EXPECT_EQ(result.report[0], (UpdateReportEntry{"Component a", "Download/Extract", "Success",
                                                   (game_ / "a.dll").string(), "OK"}));
    EXPECT_EQ(result.report[1], (UpdateReportEntry{"Component b", "Download", "FAILED",
                                                   (game_ / "b.dll").string(), "HTTP 500"}));
    EXPECT_EQ(read_text(game_ / "a.dll"), "old a");
    EXPECT_EQ(read_text(game_ / "b.dll"), "old b");
    EXPECT_TRUE(elevation_.started().empty());
}

TEST_F(UpdateManagerTest, ArchiveProblemsFailTheComponentWithAClearReason) {
    write_text(game_ / "sum.dll", "old");
    set_local_date(game_ / "sum.dll", "2024-03-01");
    auto wrong_sum = component("sum", "sum.dll", "2024-03-10");
    // The right form but the wrong sum; further down, a text that is no checksum at all is refused
    // too and not ignored.
    wrong_sum.sha256 = std::string(64, 'a');
    auto no_member = component("member", "member.dll", "2024-03-10");
    // Differs from the expected name in one capital letter only, which is enough for the member
    // not to be found.
    no_member.member_name = "Member.dll";
    auto bad_sum_text = component("badsum", "badsum.dll", "2024-03-10");
    bad_sum_text.sha256 = "not a checksum";
    // 64 MiB of zeros pack into about 64 KiB: a small archive that would fill a disk.
    auto bomb = component("bomb", "bomb.dll", "2024-03-10");
    bomb.content = std::string(64u << 20, '\0');
    service_.set_components({wrong_sum, no_member, bad_sum_text, bomb});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 4u);

    const auto result = manager->download_and_apply_updates(*available);
    EXPECT_FALSE(result.success);
    // One failure does not stop the rest: each of the four is tried and reported in the order
    // given.
    ASSERT_EQ(result.report.size(), 4u);
    for (const auto& entry : result.report) EXPECT_EQ(entry.Status, "FAILED");
    EXPECT_EQ(result.report[3].Reason,
              "bomb.dll in the archive unpacks to more than 100 times its packed size; such an "
              "archive is not taken");
    EXPECT_FALSE(fs::exists(game_ / "bomb.dll"));
    EXPECT_NE(result.report[0].Reason.find("SHA-256"), std::string::npos);
    EXPECT_NE(result.report[0].Reason.find("does not match"), std::string::npos);
    EXPECT_NE(result.report[1].Reason.find("no file named member.dll"), std::string::npos);
    EXPECT_NE(result.report[2].Reason.find("SHA-256"), std::string::npos);
    EXPECT_EQ(read_text(game_ / "sum.dll"), "old");

    // The right checksum, in any letter case, lets it through.
    auto right_sum = component("sum", "sum.dll", "2024-03-10");
    std::string upper = sha256_hex(right_sum.content);
    // toupper is undefined for a negative char, hence the cast to unsigned char.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    right_sum.sha256 = upper;
    service_.set_components({right_sum});
    const auto again = manager->check_for_updates();
    ASSERT_TRUE(again);
    const auto installed = manager->download_and_apply_updates(*again);
    EXPECT_TRUE(installed.success) << installed.message;
    EXPECT_EQ(read_text(game_ / "sum.dll"), "new sum.dll");
}

TEST_F(UpdateManagerTest, ArchivesComeOnlyOverVerifiedHttpsOnEveryHop) {
    if (!test::untrusted_certificates_refused()) GTEST_SKIP() << test::NO_CERTIFICATE_REFUSAL;
    write_text(game_ / "a.dll", "old a");
    set_local_date(game_ / "a.dll", "2024-03-01");
    service_.set_components({component("a", "a.dll", "2024-03-10")});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    const std::string archive = "a.dll_2024-03-10.zip";
    // A second site without TLS. Its list of archive requests shows whether the manager got as far
    // as asking it.
    UpdateService plain_service;
    plain_service.set_components({component("a", "a.dll", "2024-03-10")});
    const auto plain = serve(plain_service, test::Scheme::http);

    struct Case {
        const char* what;
        // Run after the archive URL has been set back to the HTTPS site, so each case changes only
        // what it is about.
        std::function<void()> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"plain archive host",
         [&] { config_->set("Advanced", "update_archive_url", plain->base()); }, "HTTPS"},
        {"HTTPS, then HTTP, then HTTPS",
         [&] {
             service_.add_archive_redirect(archive, plain->url("/api/updates/" + archive));
             plain_service.add_archive_redirect(archive, site_->url("/api/updates/" + archive));
         },
         "not HTTPS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config_->set("Advanced", "update_archive_url", site_->base());
        c.arrange();
        const auto result = manager->download_and_apply_updates(*available);
        EXPECT_FALSE(result.success);
        ASSERT_EQ(result.report.size(), 1u);
        EXPECT_EQ(result.report[0].Action, "Download");
        EXPECT_NE(result.report[0].Reason.find(c.reason), std::string::npos)
            << result.report[0].Reason;
        // Empty in both cases: the plain address is refused before a request goes to it, and the
        // hop back to HTTPS does not make up for it.
        EXPECT_TRUE(plain_service.archive_requests().empty());
        EXPECT_EQ(read_text(game_ / "a.dll"), "old a");
    }

    // The site's certificate is not one the system trusts.
    config_->set("Advanced", "update_archive_url", site_->base());
    // Without ca_file the manager falls back to the system's store. The components come from the
    // first manager's check, so only the download is put to the test.
    auto result = make_manager(false)->download_and_apply_updates(*available);
    EXPECT_FALSE(result.success);
    ASSERT_EQ(result.report.size(), 1u);
    EXPECT_EQ(result.report[0].Action, "Download");
    EXPECT_EQ(read_text(game_ / "a.dll"), "old a");

    // Redirects that stay on HTTPS are followed.
    service_.add_archive_redirect(archive, site_->url("/api/updates/" + archive));
    // The redirect leads to the archive's own address, so this succeeds only if the second request
    // there gets the file.
    result = manager->download_and_apply_updates(*available);
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(read_text(game_ / "a.dll"), "new a.dll");
}

TEST_F(UpdateManagerTest, ArchiveOverTheSizeCapIsRefused) {
    write_text(game_ / "big.arch", "old");
    set_local_date(game_ / "big.arch", "2024-03-01");
    auto big = component("big", "big.arch", "2024-03-10");
    big.content = noise(64 * 1024);
    service_.set_components({big});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 1u);

    UpdateManagerOptions options;
    options.ca_file = test::TestCertificate::get().cert();
    options.temp_root = temp_.path();
    // 16 * 1024 is the 16384 in the reason below. The content is 64 KiB of noise that hardly
    // compresses, so its archive stays well above the cap.
    options.archive_max_bytes = 16 * 1024;
    UpdateManager capped(*config_, dispatcher_.dispatcher(), options);
    const auto result = capped.download_and_apply_updates(*available);
    EXPECT_FALSE(result.success);
    ASSERT_EQ(result.report.size(), 1u);
    EXPECT_EQ(result.report[0].Reason, "the file is larger than 16384 bytes");
    EXPECT_EQ(read_text(game_ / "big.arch"), "old");
}

TEST_F(UpdateManagerTest, PlainManifestAddressIsUsedWithAWarning) {
    UpdateService plain_service;
    plain_service.set_components({component("a", "a.dll", "2024-03-10")});
    const auto plain = serve(plain_service, test::Scheme::http);
    config_->set("Advanced", "update_check_url", plain->url("/api/updates.json"));
    auto manager = make_manager();
    // The capture ends before the first ASSERT, so a test that leaves early cannot keep the
    // output. Although the check is silent, the warning still goes to the log.
    testing::internal::CaptureStdout();
    const auto available = manager->check_for_updates(true);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(available);
    EXPECT_EQ(available->size(), 1u);
    EXPECT_NE(log.find("Warning: the update list is fetched without encryption"), std::string::npos)
        << log;
}

TEST_F(UpdateManagerTest, ProgramFilesFolderIsUpdatedThroughTheElevatedScript) {
    // The test can write to this folder, so it is the name that sends the update through the
    // script, and capitals do not hide it.
    use_game_folder(work_.path() / "PROGRAM FILES (x86)" / "Sierra" / "FEAR");
    write_text(game_ / "a.dll", "old a");
    set_local_date(game_ / "a.dll", "2024-03-01");
    service_.set_components({component("a", "a.dll", "2024-03-10")});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);

    const auto result = manager->download_and_apply_updates(*available);
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.message, "Update process started/completed.");
    ASSERT_EQ(elevation_.started().size(), 1u);
    EXPECT_EQ(elevation_.started()[0], temp_.path() / "fear_updater.bat");
    EXPECT_EQ(elevation_.parameters()[0], L"");
    EXPECT_EQ(read_text(game_ / "a.dll"), "old a") << "the script moves the file, not the program";

    // The script moves the extracted file from the fresh temporary folder over the old one.
    const std::string script = read_text(temp_.path() / "fear_updater.bat");
    // The source folder has a name of the manager's choosing, so it is read back from the script:
    // move /Y " is nine characters long, and the path runs from there to the next quote.
    const auto move = script.find("move /Y \"");
    ASSERT_NE(move, std::string::npos);
    const auto source_end = script.find('"', move + 9);
    const fs::path source = script.substr(move + 9, source_end - move - 9);
    // Left for the script, which removes the whole download folder at its end.
    const fs::path downloads = source.parent_path().parent_path();
    // The file lies in a folder of its own inside the download folder, which in turn stands
    // directly in temp_root.
    EXPECT_EQ(downloads.parent_path(), temp_.path());
    EXPECT_EQ(read_text(source), "new a.dll");
    const fs::path outcome = config_->data_path / UPDATE_OUTCOME_FILE_NAME;
    // The same inputs must give the same text to the last character. 4242 is the fixture's
    // process_id_.
    const auto expected = build_updater_batch(4242, {{source, game_ / "a.dll"}}, executable_,
                                              downloads, 0, {{}, outcome});
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(script, expected.text);
    // The shell twin only where it is what runs.
    EXPECT_EQ(fs::exists(temp_.path() / "fear_updater.sh"), !test::ON_WINDOWS);
    // Written before the script runs and without "done", so a script that is cut short reads as an
    // update that did not finish.
    EXPECT_EQ(read_text(outcome),
              "tarnwick update\nfile\tComponent a\t" + (game_ / "a.dll").string() + "\n");

    EXPECT_EQ(close_requests_, 0) << "the close request goes through the dispatcher";
    dispatcher_.drain();
    EXPECT_EQ(close_requests_, 1);
}

TEST_F(UpdateManagerTest, LauncherIsAlwaysInstalledElevatedAndARefusalKeepsTheProgramOpen) {
    // An ordinary game folder, where a.dll alone would be installed directly. The launcher takes
    // the whole batch to the script.
    service_.set_components({component("launcher", "Tarnwick.exe", "2024-03-10"),
                             component("a", "a.dll", "2024-03-10")});
    auto manager = make_manager();
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 2u);

    auto result = manager->download_and_apply_updates(*available);
    EXPECT_TRUE(result.success) << result.message;
    ASSERT_EQ(elevation_.started().size(), 1u);
    EXPECT_EQ(read_text(executable_), "old launcher");
    EXPECT_FALSE(fs::exists(game_ / "a.dll"));
    const std::string script = read_text(temp_.path() / "fear_updater.bat");
    EXPECT_NE(script.find("echo Moving Tarnwick.exe...\r\n"), std::string::npos);
    // The end of a move line: the second quoted path is the running program's own.
    EXPECT_NE(script.find("\" \"" + executable_.string() + "\"\r\n"), std::string::npos);
    EXPECT_NE(script.find("echo Moving a.dll...\r\n"), std::string::npos);
    dispatcher_.drain();
    EXPECT_EQ(close_requests_, 1);

    elevation_.refuse_with("the user refused");
    result = manager->download_and_apply_updates(*available);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Installation failed: the user refused");
    // Both components have their entries, and the refusal adds a third.
    ASSERT_EQ(result.report.size(), 3u);
    EXPECT_EQ(result.report[2], (UpdateReportEntry{"INSTALLER", "Apply Updates", "FAILED", "system",
                                                   "the user refused"}));
    dispatcher_.drain();
    // Still the one request from the first install: a script that did not start asks for no close.
    EXPECT_EQ(close_requests_, 1);
}

TEST_F(UpdateManagerTest, EmptyListAndNamelessComponentAreReportedNotThrown) {
    auto manager = make_manager();
    // Nothing to install counts as a failure, with a report that has no entries.
    auto result = manager->download_and_apply_updates({});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "One or more components failed to download.");
    EXPECT_TRUE(result.report.empty());

    // The entry has no name. The check takes it, and the gap is noticed only at the install, which
    // turns it into a report entry instead of an exception.
    service_.set_manifest_override(R"([{"id":"x","filename":"x.dll","latest_date":"2024-03-10"}])");
    const auto available = manager->check_for_updates();
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 1u);
    result = manager->download_and_apply_updates(*available);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message.rfind("An unexpected error occurred: ", 0), 0u);
    ASSERT_EQ(result.report.size(), 1u);
    EXPECT_EQ(result.report[0].Component, "SYSTEM");
    EXPECT_EQ(result.report[0].Status, "CRITICAL");
    EXPECT_EQ(result.report[0].Path, "N/A");
}

TEST_F(UpdateManagerTest, ReadersSeeOnlyWholeEvaluations) {
    std::vector<SimUpdateComponent> components;
    for (int i = 0; i < 40; ++i)
        components.push_back(
            component("c" + std::to_string(i), "c" + std::to_string(i) + ".dll", "2024-03-10"));
    service_.set_components(components);
    auto manager = make_manager();
    std::atomic<bool> done{false};
    std::thread checker([&] {
        // Five checks run here while the test's thread keeps reading, so reads may fall before,
        // between and during them.
        for (int i = 0; i < 5; ++i) manager->check_for_updates(true);
        done = true;
    });
    while (!done) {
        const auto info = manager->update_info();
        const auto available = manager->updates_available();
        // Either the state before the first check or a whole one; a count in between would be a
        // half-filled list. Each list is judged alone, since a check may finish between the two
        // calls.
        EXPECT_TRUE(info.empty() || info.size() == 40u);
        EXPECT_TRUE(available.empty() || available.size() == 40u);
        for (const auto& c : info) EXPECT_EQ(c.status, "Not Found");
    }
    checker.join();
    EXPECT_EQ(manager->updates_available().size(), 40u);
}

// The demo's scene, served over HTTPS by the simulator's own host, against a game folder laid
// out as scripts/demo lays it out: one update offered, one file up to date, and the update
// installs.
TEST(SimulatedSite, DemoSceneOffersOneUpdateThatInstalls) {
    if (!sim::SimHttp::TLS_AVAILABLE) GTEST_SKIP() << sim::SimHttp::NO_TLS;
    ASSERT_TRUE(test::TestCertificate::get().ok()) << "openssl could not make a certificate";
    std::string error;
    const auto scene = sim::load_scene(
        fs::path(tarnwick::test::source_dir()) / "tools/sim/scenes/demo.json", error);
    ASSERT_TRUE(scene) << error;
    const auto components = UpdateService::components_from_scene(scene->raw.at("updates"), error);
    ASSERT_TRUE(components) << error;
    UpdateService service;
    service.set_components(*components);
    sim::SimHttp https(test::TestCertificate::get().cert(), test::TestCertificate::get().key());
    ASSERT_TRUE(https.valid()) << https.error();
    service.attach(https.server());
    ASSERT_TRUE(https.start());
    ASSERT_TRUE(https.base_url().starts_with("https://"));

    TempPublicFolder public_folder;
    TempFolder work, temp;
    const fs::path game = work.path() / "FEAR Combat";
    write_text(game / "FEARMP.exe", "game");
    write_text(game / "Custom Maps" / "Community_Maps.Arch00", "2024 edition");
    // The old date makes this the one update on offer. FEARMP_patch.dll keeps the time of its
    // writing and so counts as up to date.
    set_local_date(game / "Custom Maps" / "Community_Maps.Arch00", "2024-01-01");
    write_text(game / "FEARMP_patch.dll", "patch");
    ConfigManager config;
    config.set("Game", "game_path", (game / "FEARMP.exe").string());
    config.set("Advanced", "update_check_url", https.base_url() + "/api/updates.json");
    config.set("Advanced", "update_archive_url", https.base_url());

    test::ManualDispatcher dispatcher;
    UpdateManagerOptions options;
    options.ca_file = test::TestCertificate::get().cert();
    options.temp_root = temp.path();
    UpdateManager manager(config, dispatcher.dispatcher(), options);
    const auto available = manager.check_for_updates(true);
    ASSERT_TRUE(available);
    ASSERT_EQ(available->size(), 1u);
    EXPECT_EQ((*available)[0].status, "Update Available");
    std::vector<std::string> statuses;
    for (const auto& c : manager.update_info()) statuses.push_back(c.status.value_or(""));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Update Available", "Up to date"}));

    const auto result = manager.download_and_apply_updates(*available);
    EXPECT_TRUE(result.success) << result.message;
    // The first component of the scene is the map, so its content is what must have replaced "2024
    // edition".
    EXPECT_EQ(read_text(game / "Custom Maps" / "Community_Maps.Arch00"), (*components)[0].content);
    https.stop();
}

// An HTTPS host that cannot be had never listens, and says why: no TLS in this build, or a
// certificate that cannot be loaded.
TEST(SimulatedSite, HttpsHostThatCannotBeMadeSaysWhyAndNeverListens) {
    TempFolder folder;
    sim::SimHttp https(folder.path() / "missing-cert.pem", folder.path() / "missing-key.pem");
    EXPECT_FALSE(https.valid());
    // Without TLS the reason is a fixed text; with TLS it is the certificate that cannot be
    // loaded, and only the presence of a message is checked.
    if (!sim::SimHttp::TLS_AVAILABLE)
        EXPECT_EQ(https.error(), sim::SimHttp::NO_TLS);
    else
        EXPECT_FALSE(https.error().empty());
    EXPECT_FALSE(https.start());
    EXPECT_FALSE(https.running());
}

// The update list decides what is installed: a new settings file names it over HTTPS.
TEST(UpdateDefaults, NewSettingsFetchTheUpdateListOverHttps) {
    TempPublicFolder public_folder;
    // The public folder is new, so the address comes from the defaults and not from an earlier
    // file.
    ConfigManager config;
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config.get("Advanced", "update_check_url"),
              "https://www.tarnwick.net/api/updates.json");
}

TEST(SimulatedSite, RegistrationAndMessageOfTheDayAnswerInPlainText) {
    UpdateService service;
    const auto site = serve(service, test::Scheme::http);
    const net::HttpClient client;
    auto answer = client.post_form(site->base() + UpdateService::REGISTRATION_PATH,
                                   {{"ip", "203.0.113.5"}, {"port", "27888"}});
    ASSERT_TRUE(answer.ok()) << answer.reason();
    EXPECT_EQ(answer.body, "Server 203.0.113.5:27888 has been added to the server list.");
    // The port is no number. The refusal comes as text in the body, which is what has to be read
    // here.
    answer = client.post_form(site->base() + UpdateService::REGISTRATION_PATH,
                              {{"ip", "203.0.113.5"}, {"port", "x"}});
    EXPECT_EQ(answer.body, "Error: invalid server address.");
    // From here on this status and text replace the service's own answer.
    service.set_registration_answer(503, "Try later");
    answer = client.post_form(site->base() + UpdateService::REGISTRATION_PATH, {{"ip", "a"}});
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "Try later");
    const auto registrations = service.registrations();
    // The refused and the 503 posts are recorded as well. A field that was not sent is kept as an
    // empty string.
    ASSERT_EQ(registrations.size(), 3u);
    EXPECT_EQ(registrations[0].port, "27888");
    EXPECT_EQ(registrations[2].port, "");

    const auto motd = client.get(site->base() + UpdateService::MOTD_PATH);
    ASSERT_TRUE(motd.ok()) << motd.reason();
    EXPECT_NE(motd.body.find("<html>"), std::string::npos);
    EXPECT_EQ(service.motd_requests(), 1u);
}

}  // namespace
}  // namespace tarnwick
