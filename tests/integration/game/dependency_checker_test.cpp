// The game add-ons against real files, archives and the simulator's DirectX endpoint on loopback.
#include "services/game/dependency_checker.h"

#include <gtest/gtest.h>
#include <httplib.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "directx_service.h"
#include "host.h"
#include "loopback_site.h"
#include "services/game/addon_archive.h"
#include "services/game/files_op_script.h"
#include "stand_ins.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real dist/tools of the source tree, read by NoStandInIsShipped alone. The checkers in these
// tests get a temporary tools folder instead, so what lies here does not change their results.
const fs::path SOURCE_TOOLS = fs::path(tarnwick::test::source_dir()) / "dist" / "tools";
// 1 June 2010, 00:00 UTC.
constexpr std::time_t JUNE_2010 = 1275350400;

using test::FakeWine;
using test::ScopedEnv;

// Gives each test a checker whose tools, system root, temporary and download folders are empty
// temporary ones. Tests change the configuration after the checker exists and expect the next call
// to follow, so the checker has to read its settings at each call and not once at construction.
class DependencyCheckerTest : public ::testing::Test {
  protected:
    // A failed assertion here returns before make_checker(), but googletest then leaves out the
    // test body, so a test of this fixture does not meet a null checker_.
    void SetUp() override {
        config_ = std::make_unique<ConfigManager>();
        ASSERT_TRUE(config_->ok()) << config_->error();
        make_checker();
    }
    // Replaces the current checker, so a test can switch options half-way while the folders and
    // the configuration stay as they are.
    void make_checker(DependencyOptions options = {}) {
        // Set after the caller's options and over them: whatever a test passes in, a checker made
        // here asks the scripted elevation and not the system's.
        options.start_elevated = elevation_.starter();
        checker_ = std::make_unique<DependencyChecker>(
            *config_,
            DependencyPaths{tools_.path(), system_root_.path(), temp_.path(), downloads_.path()},
            options);
    }

    // Takes the path of the game's executable, not of its folder. The fix goes into the folder
    // part of this path.
    void set_game_path(const fs::path& path) { config_->set("Game", "game_path", path.string()); }
    // A stand-in for an archive a player would put into the tools folder, with the real one's
    // layout; it lives only in this test's folder.
    void ship(std::string_view archive) {
        // The fix's library sits two folders deep and carries a 2010 time stamp because the
        // install test checks both the extracted folders and the date of the installed file. The
        // web installer has to be at the top level of its archive to be found.
        if (archive == HID_FIX_ARCHIVE)
            write_archive(archive,
                          {{"HIDFIX/readme.txt", "FPS HID Fix stand-in"},
                           {"HIDFIX/x86/dinput8.dll", "MZ stand-in dinput8.dll"}},
                          JUNE_2010);
        else
            write_archive(archive, {{"dxwebsetup.exe", "MZ stand-in dxwebsetup.exe"}});
    }
    void write_archive(std::string_view name,
                       const std::vector<std::pair<std::string, std::string>>& members,
                       std::optional<std::time_t> modified = std::nullopt) {
        // Empty bytes mean that the archive could not be built. The assertion leaves only this
        // helper, which is why it has to return void.
        std::string bytes = sim::DirectxService::build_archive(members, modified);
        ASSERT_FALSE(bytes.empty());
        test::write_text(tools_.path() / name, bytes);
    }
    fs::path game_exe() const { return game_.path() / "FEARMP.exe"; }

    // Members are destroyed in reverse order, so the folders and the scripted elevation declared
    // here outlive the checker and the configuration that use them. Keep checker_ last.
    test::TempPublicFolder public_;
    test::TempFolder tools_, system_root_, temp_, game_, downloads_;
    test::ScriptedElevation elevation_;
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<DependencyChecker> checker_;
};

// ---- DirectX check ----

TEST_F(DependencyCheckerTest, DirectxCheckLooksInOneFolderOnly) {
    // One state of the system root and the answer expected for it.
    struct Case {
        std::vector<std::string> wow64;  // absent when empty and !has_wow64
        bool has_wow64;
        std::vector<std::string> system32;
        bool installed;
        std::string message;
    };
    // With a SysWOW64 folder only that folder counts, even when it is empty: in the first row
    // System32 holds both libraries, yet d3dx9_27.dll is reported because SysWOW64 has only
    // d3dx9_43.dll. Without SysWOW64, System32 is used. Missing libraries are listed by name as
    // soon as one d3dx9 library is there (d3dx9_30.dll is enough); d3dx10_43.dll and d3dx9.txt do
    // not count as one, so that row reads "missing entirely".
    const Case cases[] = {
        {{"d3dx9_43.dll"},
         true,
         {"d3dx9_27.dll", "d3dx9_43.dll"},
         false,
         "Missing critical DirectX 9 DLLs: d3dx9_27.dll"},
        {{"d3dx9_30.dll"},
         true,
         {},
         false,
         "Missing critical DirectX 9 DLLs: d3dx9_27.dll, d3dx9_43.dll"},
        {{},
         true,
         {"d3dx9_27.dll", "d3dx9_43.dll"},
         false,
         "DirectX 9.0c Runtime libraries appear to be missing entirely."},
        {{"d3dx9_27.dll", "d3dx9_43.dll", "other.dll"},
         true,
         {},
         true,
         "DirectX 9.0c appears to be installed."},
        {{},
         false,
         {"d3dx9_27.dll", "d3dx9_43.dll"},
         true,
         "DirectX 9.0c appears to be installed."},
        {{},
         false,
         {"d3dx10_43.dll", "d3dx9.txt"},
         false,
         "DirectX 9.0c Runtime libraries appear to be missing entirely."},
        {{}, false, {}, false, "DirectX 9.0c Runtime libraries appear to be missing entirely."},
    };
    for (const Case& c : cases) {
        // A new root for each row, so that libraries of an earlier row cannot satisfy a later one.
        test::TempFolder root;
        // Made even when it gets no files, because an empty SysWOW64 and an absent one give
        // different answers. In the last row neither system folder exists.
        if (c.has_wow64) fs::create_directories(root.path() / "SysWOW64");
        for (const auto& name : c.wow64) test::write_text(root.path() / "SysWOW64" / name, "x");
        for (const auto& name : c.system32) test::write_text(root.path() / "System32" / name, "x");
        DependencyChecker checker(*config_, {tools_.path(), root.path(), temp_.path()});
        OpResult result = checker.check_directx9();
        EXPECT_EQ(result.success, c.installed) << c.message;
        EXPECT_EQ(result.message, c.message);
    }
}

// ---- DirectX web installer ----

// The program comes without the archives; each add-on is then unavailable, not installable.
TEST_F(DependencyCheckerTest, WithoutTheArchivesTheAddOnsAreUnavailable) {
    // The game path has to be valid here: with an empty one the fix would stop at "Game path not
    // set." and the missing archive would not be reached.
    test::write_text(game_exe(), "game");
    set_game_path(game_exe());
    EXPECT_FALSE(checker_->web_installer_available());
    EXPECT_FALSE(checker_->fps_hid_fix_available());
    OpResult web = checker_->install_directx_web();
    EXPECT_FALSE(web.success);
    EXPECT_EQ(web.message, "dxwebsetup.zip not found in dist/tools.");
    OpResult fix = checker_->install_fps_hid_fix();
    EXPECT_FALSE(fix.success);
    EXPECT_EQ(fix.message, "HIDFIX.zip not found.");
    EXPECT_FALSE(fs::exists(game_.path() / "dinput8.dll"));

    ship(DX_WEB_ARCHIVE);
    ship(HID_FIX_ARCHIVE);
    // The same checker now finds both, so availability is looked up on disk at each call and not
    // remembered from the first answer.
    EXPECT_TRUE(checker_->web_installer_available());
    EXPECT_TRUE(checker_->fps_hid_fix_available());
}

// Whatever lies in the source tree's tools folder is installed with the program: no stand-in of
// Microsoft's installers or of the fix's library may be there. A real one is a Windows program
// or library, which starts with "MZ"; the game would not start with anything else as its
// dinput8.dll.
TEST(ShippedAddOns, NoStandInIsShipped) {
    // With the error_code forms a missing tools folder ends the loop at once instead of throwing,
    // and the test passes with nothing to look at.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(SOURCE_TOOLS, ec), end; !ec && it != end;
         it.increment(ec)) {
        // The redistributable is downloaded there by a run from the build tree, never installed.
        if (it->path().extension() != ".zip" || it->path().filename() == DX_OFFLINE_ARCHIVE)
            continue;
        SCOPED_TRACE(it->path().string());
        test::TempFolder unpacked;
        // Unpacked into a temporary folder of its own, which keeps the source tree as it was and
        // the members of one archive apart from the next.
        const ArchiveExtraction extraction = extract_all_members(it->path(), unpacked.path());
        ASSERT_TRUE(extraction.ok) << extraction.error;
        for (const auto& file : fs::recursive_directory_iterator(unpacked.path())) {
            std::string ext = file.path().extension().string();
            // The cast to unsigned char is needed: std::tolower is undefined for a negative value,
            // which a plain char outside ASCII can be.
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!file.is_regular_file() || (ext != ".exe" && ext != ".dll")) continue;
            EXPECT_TRUE(test::read_text(file.path()).starts_with("MZ")) << file.path();
        }
    }
}

TEST_F(DependencyCheckerTest, WebInstallerIsUnpackedAndStartedThroughWine) {
    if (test::ON_WINDOWS) GTEST_SKIP() << test::NO_SIGNED_STAND_IN;
    ship(DX_WEB_ARCHIVE);
    FakeWine wine;
    OpResult result = checker_->install_directx_web();
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.message, "DirectX Installer launched.");
    auto started = wine.started();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->filename(), "dxwebsetup.exe");
    EXPECT_EQ(started->parent_path().parent_path(), temp_.path());  // a fresh folder of its own
    EXPECT_EQ(test::read_text(*started), "MZ stand-in dxwebsetup.exe");
}

// The steps share one checker and one archive name. Each overwrites the archive of the step
// before, so the message belongs to the archive written last.
TEST_F(DependencyCheckerTest, WebInstallerErrors) {
    // No wine to start a Windows program with; on Windows, the stand-in has no signature.
    ship(DX_WEB_ARCHIVE);
    {
        // With no usable PATH wine cannot be found. The block ends the override before the later
        // steps, which fail on the archive itself.
        ScopedEnv path("PATH", "/nonexistent");
        OpResult result = checker_->install_directx_web();
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.message.starts_with("Error launching DirectX web installer: "))
            << result.message;
        EXPECT_NE(result.message.find(test::ON_WINDOWS ? "not signed" : "wine"), std::string::npos)
            << result.message;
    }
    // The installer only in a sub-folder, or under another letter case, is not the installer.
    write_archive(DX_WEB_ARCHIVE, {{"setup/dxwebsetup.exe", "x"}, {"DXWEBSETUP.EXE", "x"}});
    // A missing installer has its own message, without the "Error launching" prefix that the other
    // failures here carry. The name has to match exactly, including letter case and the absence of
    // a folder.
    OpResult missing = checker_->install_directx_web();
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.message, "dxwebsetup.exe not found in archive.");

    // A member Windows would take for a device is not written anywhere.
    write_archive(DX_WEB_ARCHIVE, {{"dxwebsetup.exe", "x"}, {"nul.txt", "x"}});
    // The installer itself is present and well named this time; one bad member is enough to refuse
    // the whole archive.
    OpResult device = checker_->install_directx_web();
    EXPECT_FALSE(device.success);
    EXPECT_EQ(device.message,
              "Error launching DirectX web installer: unsafe member name in archive: nul.txt");

    test::write_text(tools_.path() / DX_WEB_ARCHIVE, "this is not a zip archive");
    OpResult damaged = checker_->install_directx_web();
    EXPECT_FALSE(damaged.success);
    EXPECT_TRUE(damaged.message.starts_with("Error launching DirectX web installer: "));
    EXPECT_TRUE(fs::exists(tools_.path() / DX_WEB_ARCHIVE));  // shipped: left alone
}

// ---- DirectX offline installer ----

class DirectxOfflineTest : public DependencyCheckerTest {
  protected:
    // Puts the simulator's download service behind HTTPS and points the configured address at it.
    // The checker made by the base class does not trust the test certificate, so it is replaced at
    // the end. A skip or a failed assertion returns early, and googletest then leaves out the test
    // body.
    void SetUp() override {
        DependencyCheckerTest::SetUp();
        if (!test::https_servers()) GTEST_SKIP() << test::NO_HTTPS_SERVERS;
        ASSERT_TRUE(test::TestCertificate::get().ok()) << "openssl could not make a certificate";
        site_ = serve(service_, test::Scheme::https);
        // Checked before the address is used: the next line stores the site's base address in the
        // configuration.
        ASSERT_TRUE(site_->running());
        config_->set("Advanced", "directx_url", site_->base());
        make_checker(trusting());
    }
    // The handler keeps a reference to the service, so the service has to outlive the returned
    // site.
    static std::unique_ptr<test::LoopbackSite> serve(sim::DirectxService& service,
                                                     test::Scheme scheme) {
        return std::make_unique<test::LoopbackSite>(
            scheme, [&service](httplib::Server& server) { service.attach(server); });
    }
    // The test certificate trusted instead of the system's store.
    static DependencyOptions trusting() {
        DependencyOptions options;
        options.ca_file = test::TestCertificate::get().cert();
        return options;
    }
    // File names only. The tests expect an empty list after each download attempt, which covers
    // the finished archive as well as a partial file under another name.
    std::vector<fs::path> tools_content() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(tools_.path()))
            files.push_back(entry.path().filename());
        return files;
    }

    // Declared before site_, whose handlers refer to it, so that the site is destroyed first.
    sim::DirectxService service_;
    std::unique_ptr<test::LoopbackSite> site_;
};

// Whatever refuses the download leaves the tools folder as it was and sends nothing over HTTP.
TEST_F(DirectxOfflineTest, DownloadIsRefusedUnlessEveryHopIsVerifiedHttps) {
    if (!test::untrusted_certificates_refused()) GTEST_SKIP() << test::NO_CERTIFICATE_REFUSAL;
    // Declared before the site that serves it, for the same lifetime reason as the fixture's pair.
    // Its request count shows whether a plain address was contacted at all.
    sim::DirectxService plain_service;
    const auto plain = serve(plain_service, test::Scheme::http);
    const std::string path = sim::DirectxService::ARCHIVE_PATH;
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // Each row spoils one thing in a set-up that otherwise works. The redirect row ends on HTTPS
    // again, so looking only at the first and last address would let it through. The certificate
    // row uses default options, without the test certificate. The last row still trusts the
    // certificate, so the limit of 64 * 1024 = 65536 bytes is the only reason left to refuse.
    const Case cases[] = {
        {"plain address", [&] { config_->set("Advanced", "directx_url", plain->base()); }},
        {"HTTPS, then HTTP, then HTTPS",
         [&] {
             service_.add_redirect(plain->url(path));
             // Would lead back to HTTPS if the plain hop were followed. It stays unused, since the
             // plain service is expected to receive no request.
             plain_service.add_redirect(site_->url(path));
         }},
        {"certificate the system does not trust", [&] { make_checker(); }},
        {"larger than the cap",
         [&] {
             DependencyOptions options = trusting();
             options.download_max_bytes = 64 * 1024;
             make_checker(options);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Address and checker are put back before arrange(), because rows change one or the other.
        // After it, this would undo what the row has just set up.
        config_->set("Advanced", "directx_url", site_->base());
        make_checker(trusting());
        c.arrange();
        // With a working wine in place, a download wrongly accepted would end in a launch and show
        // up as success instead of hiding behind a missing wine.
        FakeWine wine;
        testing::internal::CaptureStdout();
        OpResult result = checker_->install_directx_offline();
        // Captured output has to be fetched before the assertions. The message shown to the player
        // is the same for every row, so the log line is what shows that the download itself
        // failed.
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "Failed to download offline installer.");
        EXPECT_NE(log.find("Download Error: "), std::string::npos) << log;
        EXPECT_TRUE(tools_content().empty());
        EXPECT_EQ(plain_service.requests(), 0u);
    }
    // The same archive over HTTPS, redirects included, is taken.
    make_checker(trusting());
    // A redirect to the very same address works only because each one is used for a single
    // request; otherwise this would go round for ever. The address in the configuration is already
    // right, as the last row of the loop left it alone.
    service_.add_redirect(site_->url(path));
    FakeWine wine;
    EXPECT_EQ(checker_->install_directx_offline().message, "DirectX Installer launched.");
    EXPECT_EQ(test::read_text(downloads_.path() / DX_OFFLINE_ARCHIVE), service_.archive());
    EXPECT_TRUE(tools_content().empty());
}

// The override replaces only the scheme and host; the path behind it is the same for both. An
// empty override counts as none. Only the address is worked out here, so the built-in host is not
// contacted.
TEST_F(DirectxOfflineTest, UrlUsesTheOverrideOrTheBuiltInHost) {
    EXPECT_EQ(checker_->offline_installer_url(),
              site_->url("/api/dist/directx_Jun2010_redist.zip"));
    config_->set("Advanced", "directx_url", "");
    EXPECT_EQ(checker_->offline_installer_url(),
              "https://www.tarnwick.net/api/dist/directx_Jun2010_redist.zip");
}

TEST_F(DirectxOfflineTest, CancelAt40PercentLeavesNothingAndTheNextAttemptStartsOver) {
    if (test::ON_WINDOWS) GTEST_SKIP() << test::NO_SIGNED_STAND_IN;
    // Slowed down so that progress arrives in steps and the cancellation comes while data is still
    // on its way.
    service_.set_slow(true, 4096, 2ms);
    std::vector<int> seen;
    OpResult cancelled = checker_->install_directx_offline([&](int percent) {
        seen.push_back(percent);
        // Returning false stops the download: 39 goes on, 40 or the first higher value ends it.
        return percent < 40;
    });
    EXPECT_FALSE(cancelled.success);
    EXPECT_EQ(cancelled.message, "Failed to download offline installer.");
    ASSERT_FALSE(seen.empty());
    // Not exactly 40, because progress may jump over a value. Staying below 100 shows that the
    // transfer did not run to its end after the refusal.
    EXPECT_GE(seen.back(), 40);
    EXPECT_LT(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(tools_content().empty());  // neither the archive nor a partial file

    service_.set_slow(false);
    FakeWine wine;
    std::vector<int> second;
    OpResult done = checker_->install_directx_offline([&](int percent) {
        second.push_back(percent);
        return true;
    });
    EXPECT_TRUE(done.success) << done.message;
    EXPECT_EQ(done.message, "DirectX Installer launched.");
    // One request for the cancelled attempt and one for this one: the second try fetches the
    // archive in a single request.
    EXPECT_EQ(service_.requests(), 2u);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.back(), 100);
    // Downloaded where the player can write; the program's folder (Program Files on Windows,
    // not writable without elevation) is left as it was.
    EXPECT_EQ(test::read_text(downloads_.path() / DX_OFFLINE_ARCHIVE), service_.archive());
    EXPECT_TRUE(tools_content().empty());
    auto started = wine.started();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->filename(), "DXSETUP.exe");
    EXPECT_EQ(test::read_text(*started), sim::DirectxService::INSTALLER_CONTENT);
}

// Shipped with the program or downloaded earlier: used without a download.
TEST_F(DirectxOfflineTest, ArchiveAlreadyThereIsUsedWithoutDownload) {
    if (test::ON_WINDOWS) GTEST_SKIP() << test::NO_SIGNED_STAND_IN;
    for (const fs::path& folder : {tools_.path(), downloads_.path()}) {
        test::write_text(folder / DX_OFFLINE_ARCHIVE, service_.archive());
        // Made anew in each round, so that a launch from the first folder cannot stand in for one
        // from the second.
        FakeWine wine;
        int calls = 0;
        OpResult result = checker_->install_directx_offline([&](int) {
            ++calls;
            return true;
        });
        EXPECT_TRUE(result.success) << result.message;
        // The callback belongs to the download alone, so an archive already on disk leaves it
        // uncalled.
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(service_.requests(), 0u);
        EXPECT_TRUE(fs::exists(folder / DX_OFFLINE_ARCHIVE));
        // Without this the second round would still find the copy in the tools folder, and the
        // downloads folder would go untested.
        fs::remove(folder / DX_OFFLINE_ARCHIVE);
    }
}

// No attempt gets as far as starting an installer, so this runs without wine and on Windows too.
TEST_F(DirectxOfflineTest, DownloadFailuresAndBadArchives) {
    service_.set_failure(true);
    OpResult failed = checker_->install_directx_offline();
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, "Failed to download offline installer.");
    EXPECT_TRUE(tools_content().empty());

    // Served, but without the installer.
    service_.set_failure(false);
    service_.set_archive(sim::DirectxService::build_archive({{"readme.txt", "x"}}));
    OpResult missing = checker_->install_directx_offline();
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.message, "DXSETUP.exe not found in archive.");

    // A damaged download is dropped, so the next attempt downloads a good one.
    test::write_text(downloads_.path() / DX_OFFLINE_ARCHIVE, "PK\x03\x04 broken");
    // The file opens with the signature of a zip entry but has nothing valid behind it, so it is
    // taken as present and fails only when it is opened. It is removed from the downloads folder
    // because it would otherwise be picked up again at each attempt.
    OpResult damaged = checker_->install_directx_offline();
    EXPECT_FALSE(damaged.success);
    EXPECT_TRUE(damaged.message.starts_with("Error launching DirectX offline installer: "))
        << damaged.message;
    EXPECT_FALSE(fs::exists(downloads_.path() / DX_OFFLINE_ARCHIVE));
    // A damaged copy shipped with the program is reported, and the program's folder not touched.
    test::write_text(tools_.path() / DX_OFFLINE_ARCHIVE, "PK\x03\x04 broken");
    // Same bytes, other folder, opposite treatment: the contents are compared afterwards to show
    // that this copy was neither deleted nor replaced.
    EXPECT_FALSE(checker_->install_directx_offline().success);
    EXPECT_EQ(test::read_text(tools_.path() / DX_OFFLINE_ARCHIVE), "PK\x03\x04 broken");
}

TEST_F(DirectxOfflineTest, OnlyAnArchiveWithTheInstallerIsUnpackedAndNothingIsLeftBehind) {
    // Lists the top level of the temporary folder, where each attempt unpacks into a folder of its
    // own. An empty list means that nothing was left behind.
    auto unpacked = [&] {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(temp_.path()))
            folders.push_back(entry.path());
        return folders;
    };
    // Without DXSETUP.exe nothing is unpacked at all, however much it holds.
    test::write_text(tools_.path() / DX_OFFLINE_ARCHIVE,
                     sim::DirectxService::build_archive(
                         {{"padding-1.bin", std::string(1 << 20, '\0')}, {"readme.txt", "x"}}));
    // The padding is 1 << 20 bytes, 1 MiB. An empty temporary folder afterwards shows that the
    // member list is searched for the installer before anything is written.
    OpResult missing = checker_->install_directx_offline();
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.message, "DXSETUP.exe not found in archive.");
    EXPECT_TRUE(unpacked().empty());

    // An installer that cannot start: its folder goes again.
    test::write_text(tools_.path() / DX_OFFLINE_ARCHIVE, service_.archive());
    {
        // The archive is complete, so unpacking succeeds and the start fails: for want of wine
        // here, for want of a signature on Windows.
        ScopedEnv path("PATH", "/nonexistent");
        EXPECT_FALSE(checker_->install_directx_offline().success);
    }
    EXPECT_TRUE(unpacked().empty());

    // Started installers: each attempt removes the folder of the one before, and the unpacking
    // reports its progress apart from the download's.
    if (test::ON_WINDOWS) GTEST_SKIP() << test::NO_SIGNED_STAND_IN;
    FakeWine wine;
    std::vector<int> downloads, unpacking;
    // Three attempts that each kept their folder would leave three; the check below expects one,
    // that of the last started installer, whose files may still be in use.
    for (int attempt = 0; attempt < 3; ++attempt) {
        OpResult result = checker_->install_directx_offline(
            [&](int p) {
                downloads.push_back(p);
                return true;
            },
            [&](int p) {
                unpacking.push_back(p);
                return true;
            });
        EXPECT_TRUE(result.success) << result.message;
    }
    // Fatal on purpose, since front() is called on this list further down.
    ASSERT_EQ(unpacked().size(), 1u);
    // The archive lies in the tools folder, so the first callback, for the download, has nothing
    // to report.
    EXPECT_TRUE(downloads.empty());
    ASSERT_FALSE(unpacking.empty());
    EXPECT_EQ(unpacking.back(), 100);

    // Stopping the unpacking leaves nothing either.
    fs::remove_all(unpacked().front());
    // The folder of the last attempt was removed just before, so one found now could only come
    // from this call. The download callback is left empty; the unpacking one refuses at its first
    // report.
    OpResult stopped = checker_->install_directx_offline({}, [](int) { return false; });
    EXPECT_FALSE(stopped.success);
    EXPECT_TRUE(unpacked().empty());
}

// ---- FPS HID Fix ----

TEST_F(DependencyCheckerTest, FixArchiveWithTheDllInASubFolderInstallsAndRemoves) {
    ship(HID_FIX_ARCHIVE);
    test::write_text(game_exe(), "game");
    set_game_path(game_exe());

    EXPECT_EQ(checker_->check_fps_hid_fix().message, "FPS HID Fix (dinput8.dll) not found.");
    OpResult installed = checker_->install_fps_hid_fix();
    EXPECT_TRUE(installed.success);
    EXPECT_EQ(installed.message, "FPS HID Fix installed successfully.");
    const fs::path dll = game_.path() / "dinput8.dll";
    EXPECT_EQ(test::read_text(dll), "MZ stand-in dinput8.dll");
    // The archive's time stamp (June 2010) came along.
    const auto written = fs::file_time_type::clock::to_sys(fs::last_write_time(dll));
    // Only the year is bounded: a zip time stamp has no time zone and counts in steps of two
    // seconds, so the exact moment may shift. A copy without the archive's stamp would carry
    // today's date and fail.
    EXPECT_LT(written, std::chrono::sys_days{std::chrono::year{2011} / 1 / 1});
    // Extracted with its folders into a fresh folder, nowhere else.
    bool found_extracted = false;
    // Looks for <fresh folder>/HIDFIX/x86/dinput8.dll. The unpacked files are thus still in the
    // temporary folder after a successful install.
    for (const auto& entry : fs::recursive_directory_iterator(temp_.path()))
        if (entry.path().filename() == "dinput8.dll")
            found_extracted = entry.path().parent_path().filename() == "x86" &&
                              entry.path().parent_path().parent_path().filename() == "HIDFIX";
    EXPECT_TRUE(found_extracted);

    OpResult check = checker_->check_fps_hid_fix();
    EXPECT_TRUE(check.success);
    EXPECT_EQ(check.message, "FPS HID Fix (dinput8.dll) found.");

    OpResult again = checker_->install_fps_hid_fix();  // replaces the existing file
    EXPECT_EQ(again.message, "FPS HID Fix installed successfully.");

    OpResult removed = checker_->uninstall_fps_hid_fix();
    EXPECT_TRUE(removed.success);
    EXPECT_EQ(removed.message, "FPS HID Fix uninstalled.");
    EXPECT_FALSE(fs::exists(dll));
    EXPECT_TRUE(fs::exists(game_exe()));

    // Removing what is not there counts as success, with its own message, so a second removal is
    // harmless.
    OpResult not_there = checker_->uninstall_fps_hid_fix();
    EXPECT_TRUE(not_there.success);
    EXPECT_EQ(not_there.message, "FPS HID Fix is not installed.");
}

// Folders named outside ASCII ("Jürgen", "Лев") are opened as they are, archives included.
TEST_F(DependencyCheckerTest, FoldersNamedOutsideAsciiWork) {
    // Written as UTF-8 bytes, so the names do not depend on how the compiler reads the source. The
    // escape \xBC ends there because "r" is not a hex digit; a following letter from a to f would
    // be swallowed by it.
    const fs::path user = game_.path() / "J\xC3\xBCrgen" / "\xD0\x9B\xD0\xB5\xD0\xB2";
    const fs::path tools = user / "dist" / "tools";
    const fs::path temp = user / "Temp";
    const fs::path game = user / "FEAR Combat";
    fs::create_directories(tools);
    fs::create_directories(temp);
    test::write_text(game / "FEARMP.exe", "game");
    set_game_path(game / "FEARMP.exe");
    test::write_text(tools / HID_FIX_ARCHIVE,
                     sim::DirectxService::build_archive({{"x86/dinput8.dll", "MZ fix"}}));
    test::write_text(tools / DX_WEB_ARCHIVE,
                     sim::DirectxService::build_archive({{"dxwebsetup.exe", "MZ web"}}));
    // Made directly because the tools and temporary folders differ from the fixture's. It has no
    // scripted elevation, so the game folder has to stay writable for this test.
    DependencyChecker checker(*config_, {tools, system_root_.path(), temp});

    EXPECT_EQ(checker.install_fps_hid_fix().message, "FPS HID Fix installed successfully.");
    EXPECT_EQ(test::read_text(game / "dinput8.dll"), "MZ fix");
    if (test::ON_WINDOWS) {
        // Unpacked there, then refused: Windows starts only a signed installer.
        EXPECT_EQ(checker.install_directx_web().message,
                  "Error launching DirectX web installer: dxwebsetup.exe: the file is not signed");
        return;
    }
    FakeWine wine;
    EXPECT_EQ(checker.install_directx_web().message, "DirectX Installer launched.");
    const auto started = wine.started();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->parent_path().parent_path(), temp);
}

// A dinput8.dll in the game folder that links to a file elsewhere: the install replaces the
// link and leaves that file as it was.
TEST_F(DependencyCheckerTest, FixInstallNeverWritesThroughALink) {
    ship(HID_FIX_ARCHIVE);
    test::write_text(game_exe(), "game");
    set_game_path(game_exe());
    const fs::path dll = game_.path() / "dinput8.dll";
    const fs::path outside = temp_.path() / "outside.dll";
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing. Failure comes back
        // in ec so that the loop can decide what to do.
        void (*make)(const fs::path& target, const fs::path& link, std::error_code& ec);
    };
    const Case cases[] = {
        {"symbolic link", [](const fs::path& target, const fs::path& link,
                             std::error_code& ec) { fs::create_symlink(target, link, ec); }},
        {"hard link", [](const fs::path& target, const fs::path& link,
                         std::error_code& ec) { fs::create_hard_link(target, link, ec); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // fs::remove takes away a link and not its target. After the first round the name is a
        // regular file, which would also stop the next link from being made.
        fs::remove(dll, ec);
        test::write_text(outside, "someone else's file");
        c.make(outside, dll, ec);
        // Some file systems and accounts cannot make such links. That kind is then passed over
        // with a note instead of failing the test.
        if (ec) {
            std::cout << "no " << c.name << " here: " << ec.message() << "\n";
            continue;
        }
        OpResult installed = checker_->install_fps_hid_fix();
        EXPECT_EQ(installed.message, "FPS HID Fix installed successfully.");
        EXPECT_EQ(test::read_text(outside), "someone else's file");
        // symlink_status looks at the link itself, where status would follow it. For the hard link
        // this says nothing; there the unchanged outside file is the proof, since writing in place
        // would have changed both names.
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dll)));
        EXPECT_EQ(test::read_text(dll), "MZ stand-in dinput8.dll");
    }
}

// The check needs the game's executable to exist, while install and removal need only a path whose
// folder part can be used. The same setting is therefore "invalid" to one and good enough for the
// others.
TEST_F(DependencyCheckerTest, FixMessagesWithoutGamePathOrArchive) {
    set_game_path("");
    EXPECT_EQ(checker_->install_fps_hid_fix().message, "Game path not set.");
    EXPECT_EQ(checker_->uninstall_fps_hid_fix().message, "Game path not set.");
    EXPECT_FALSE(checker_->uninstall_fps_hid_fix().success);
    EXPECT_EQ(checker_->check_fps_hid_fix().message, "Game path not configured or invalid.");

    // A game path naming a missing file: the check says invalid, install and removal use the
    // folder part.
    set_game_path(game_exe());
    OpResult no_archive = checker_->install_fps_hid_fix();
    EXPECT_FALSE(no_archive.success);
    EXPECT_EQ(no_archive.message, "HIDFIX.zip not found.");
    ship(HID_FIX_ARCHIVE);
    EXPECT_EQ(checker_->check_fps_hid_fix().message, "Game path not configured or invalid.");
    EXPECT_EQ(checker_->install_fps_hid_fix().message, "FPS HID Fix installed successfully.");
    EXPECT_TRUE(fs::exists(game_.path() / "dinput8.dll"));
    EXPECT_EQ(checker_->uninstall_fps_hid_fix().message, "FPS HID Fix uninstalled.");
}

TEST_F(DependencyCheckerTest, FixArchiveContents) {
    test::write_text(game_exe(), "game");
    set_game_path(game_exe());
    const fs::path dll = game_.path() / "dinput8.dll";

    // "dinput8.dll.bak" contains the name but does not end in it, so it is not taken for the
    // library.
    write_archive(HID_FIX_ARCHIVE, {{"readme.txt", "x"}, {"dinput8.dll.bak", "x"}});
    OpResult none = checker_->install_fps_hid_fix();
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.message, "dinput8.dll not found in HIDFIX.zip");

    // The first member whose lower-cased name ends in dinput8.dll wins.
    write_archive(
        HID_FIX_ARCHIVE,
        {{"readme.txt", "x"}, {"Win32/DINPUT8.DLL", "first"}, {"x64/dinput8.dll", "second"}});
    EXPECT_EQ(checker_->install_fps_hid_fix().message, "FPS HID Fix installed successfully.");
    // The member was called DINPUT8.DLL in the archive; the installed file has the lower-case name
    // all the same, which matters on file systems that tell the two apart.
    EXPECT_EQ(test::read_text(dll), "first");

    // A member that would climb out of the temporary folder is refused; nothing lands anywhere.
    fs::remove(dll);
    write_archive(HID_FIX_ARCHIVE, {{"../../../escaped/dinput8.dll", "evil"}});
    // The name does end in dinput8.dll, so the refusal comes from its path and not from a failed
    // search, as the message prefix shows.
    OpResult escaped = checker_->install_fps_hid_fix();
    EXPECT_FALSE(escaped.success);
    EXPECT_TRUE(escaped.message.starts_with("Error installing HID Fix: ")) << escaped.message;
    EXPECT_FALSE(fs::exists(dll));
    // From <temp>/<fresh folder>, the first ".." leads to the temporary folder, the second to its
    // parent and the third to the parent above that, which is where "escaped" would have appeared.
    EXPECT_FALSE(fs::exists(temp_.path().parent_path().parent_path() / "escaped"));

    test::write_text(tools_.path() / HID_FIX_ARCHIVE, "not a zip");
    OpResult damaged = checker_->install_fps_hid_fix();
    EXPECT_FALSE(damaged.success);
    EXPECT_TRUE(damaged.message.starts_with("Error installing HID Fix: ")) << damaged.message;
}

// A game folder the program cannot write to: the job goes to files_op.bat, whose POSIX twin runs
// (as this user here: never through pkexec in tests, so the move itself may fail).
TEST_F(DependencyCheckerTest, UnwritableGameFolderHandsTheCopyToTheElevatedScript) {
    fs::path folder;
#ifdef _WIN32
    GTEST_SKIP() << "a folder's permission bits do not stop writes on Windows, and the script's "
                    "shell twin runs only on POSIX";
#else
    // Taking away the write permission stops an ordinary user but not root, so root needs a place
    // that refuses new files by itself.
    if (geteuid() != 0) {
        folder = game_.path() / "Program Files";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    } else if (access("/sys", W_OK) != 0 || !fs::exists("/sys/kernel")) {
        GTEST_SKIP() << "no folder here refuses writes to root";
    } else {
        folder = "/sys";  // read-only file system even for root
        // Actually creating a file is the deciding test: access() can report a folder as writable
        // although the file system behind it takes no new files.
        std::FILE* probe = std::fopen("/sys/tarnwick-probe", "wb");
        if (probe) {
            std::fclose(probe);
            GTEST_SKIP() << "/sys is writable here";
        }
    }
#endif
    // From here the scripted elevation really runs the script it is handed, instead of only noting
    // that it was asked.
    elevation_.run_scripts(true);
    ship(HID_FIX_ARCHIVE);
    set_game_path(folder / "FEARMP.exe");
    // Success means that the request was handed over, not that the library has arrived; the copy
    // happens later, in the script.
    OpResult result = checker_->install_fps_hid_fix();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Requesting Admin permissions to copy file...");
    EXPECT_EQ(elevation_.started(), std::vector<fs::path>{temp_.path() / FILES_OP_SCRIPT_NAME});
    // The script ran and removed itself and its batch twin.
    EXPECT_TRUE(test::wait_for([&] {
        return !fs::exists(temp_.path() / FILES_OP_SCRIPT_NAME) &&
               !fs::exists(temp_.path() / FILES_OP_SHELL_NAME);
    }));
    // The permissions are given back so that the temporary folder can be deleted when the fixture
    // goes. /sys is not the test's to change.
    if (folder.string() != "/sys") fs::permissions(folder, fs::perms::owner_all);
}

// ---- Archive member names ----

TEST(AddonArchive, AnArchiveDeclaringMoreThanTheLimitWritesNothing) {
    test::TempFolder folder, out;
    const fs::path archive = folder.path() / "big.zip";
    test::write_text(archive,
                     sim::DirectxService::build_archive({{"a.bin", std::string(1000, 'a')},
                                                         {"b.bin", std::string(1000, 'b')},
                                                         {"c.bin", std::string(1000, 'c')}}));
    // Three members of 1000 bytes make 3000, over the limit of 2500. The first two would have
    // fitted, yet the folder stays empty, so the total is taken before the first write. A limit of
    // exactly 3000 is accepted below.
    ArchiveExtraction refused = extract_all_members(archive, out.path(), 2500);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("unpacks to more than"), std::string::npos) << refused.error;
    EXPECT_TRUE(fs::is_empty(out.path()));
    ArchiveExtraction taken = extract_all_members(archive, out.path(), 3000);
    EXPECT_TRUE(taken.ok) << taken.error;
    EXPECT_EQ(test::read_text(out.path() / "c.bin"), std::string(1000, 'c'));
}

TEST(AddonArchive, MemberNamesThatCouldLeaveTheFolderOrNameADeviceAreRefused) {
    // Each row is a member name and the relative path it becomes, with an empty path for a
    // refusal. Backslashes count as separators and a closing slash is dropped. A part ending in a
    // dot or a space is refused, as Windows would strip it and open another name: ".. " would
    // become "..". A device name counts in any letter case and up to the first dot, so
    // "lpt9.tar.gz" and "PRN .txt" fall under it, while "CONSOLE" and "con2.dll" are ordinary
    // names.
    const std::pair<std::string, std::string> cases[] = {
        {"dinput8.dll", "dinput8.dll"},
        {"HIDFIX/x86/dinput8.dll", "HIDFIX/x86/dinput8.dll"},
        {"HIDFIX\\x86\\dinput8.dll", "HIDFIX/x86/dinput8.dll"},
        {"folder/", "folder"},
        {"../dinput8.dll", ""},
        {"a/../../dinput8.dll", ""},
        {"a\\..\\..\\dinput8.dll", ""},
        {"/etc/dinput8.dll", ""},
        {"\\Windows\\dinput8.dll", ""},
        {"C:/Windows/dinput8.dll", ""},
        {"C:dinput8.dll", ""},
        {"a//dinput8.dll", ""},
        {"./dinput8.dll", ""},
        {".../dinput8.dll", ""},
        {".. /dinput8.dll", ""},
        {"dinput8.dll:stream", ""},
        {"a/dinput8.dll\n", ""},
        {"", ""},
        {"Custom Maps/dinput8.dll", "Custom Maps/dinput8.dll"},
        {"CONSOLE/con2.dll", "CONSOLE/con2.dll"},
        {"CON", ""},
        {"nul.txt", ""},
        {"x.", ""},
        {"x ", ""},
        {"HIDFIX/aux/dinput8.dll", ""},
        {"HIDFIX/Com1.dll", ""},
        {"lpt9.tar.gz", ""},
        {"PRN .txt", ""},
    };
    // generic_string() writes forward slashes on each platform, so one table of expected paths
    // serves Windows and POSIX.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(safe_member_path(name).generic_string(), expected) << name;
}

}  // namespace
}  // namespace tarnwick
