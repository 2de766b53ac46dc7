// The update dialog and its report on a real display against the simulated update site (HTTPS on
// loopback): the list with its icons, the selection rule, installing with progress, a failed
// archive's report, and posted work dropped once the dialog is gone. Also writes screenshots.
#include "modules/updates/update_window.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "build_paths.h"
#include "loopback_site.h"
#include "modules/updates/interface_update_manager.h"
#include "modules/updates/update_report_dialog.h"
#include "modules/updates/update_report_text.h"
#include "services/settings/config_manager.h"
#include "stand_ins.h"
#include "test_support.h"
#include "ui_label_fit.h"
#include "ui_pump.h"
#include "ui_screenshot.h"
#include "update_service.h"

namespace tarnwick::ui {
// A namespace of its own: the Windows build compiles test files together, and another
// file has helpers of the same names.
namespace {
namespace update_window_test {

using test::pump_for;
using test::pump_until;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A box as the dialog showed it, with the status line and gauge of that moment.
struct Box {
    // What the dialog passed to its show_message hook. The real box is replaced, so the test goes
    // on without anyone to dismiss it.
    std::string message;
    std::string caption;
    // Read inside the hook. By the time a test looks at the box, the follow-up check may already
    // have changed the dialog's own label.
    std::string label;
    int gauge;
};

// What the dialog passed to its show_report hook. Tests build an UpdateReportDialog from it when
// they want to see the report itself.
struct Report {
    std::string message;
    std::vector<UpdateReportEntry> entries;
};

// One manifest entry. The content is "new " plus the file name, so patch.dll installs as "new
// patch.dll" and a test can tell an installed file from the one SetUp wrote by reading it.
sim::SimUpdateComponent component(std::string id, std::string name, std::string filename,
                                  std::string relative_path, std::string latest_date) {
    sim::SimUpdateComponent c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.filename = std::move(filename);
    c.relative_path = std::move(relative_path);
    c.latest_date = std::move(latest_date);
    c.content = "new " + c.filename;
    return c;
}

// Writes first and sets the time second, because writing would move the time back to now. The age
// is 24 * 365 * 20 = 175200 hours, about 20 years, which puts the file before the 2024-03-10 of
// the manifest and after its 2001-01-01.
void make_old(const fs::path& file, const std::string& content) {
    test::write_text(file, content);
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
}

// The simulated site over HTTPS, a game folder with a patch that is out of date, a file with an
// unreadable date and a missing map pack, and the program itself, up to date.
class UpdateWindowTest : public ::testing::Test {
  protected:
    // A skip or a failed assertion here leaves the later members unset, and TearDown still runs,
    // so it has to cope with a null manager_.
    void SetUp() override {
        if (!test::https_servers()) GTEST_SKIP() << test::NO_HTTPS_SERVERS;
        ASSERT_TRUE(test::TestCertificate::get().ok()) << "openssl could not make a certificate";
        // One component for each status. The launcher's 2001 date is older than the file written
        // below, the patch's date is newer than its 20-year-old file, the map pack has no file,
        // and month 13 of the last entry is no date.
        service_.set_components({
            component("launcher", "Tarnwick Launcher", "tarnwick.exe", "", "2001-01-01"),
            component("patch", "Game Patch", "patch.dll", "", "2024-03-10"),
            component("maps", "Map Pack", "maps.arch00", "Game", "2024-03-10"),
            component("odd", "Odd Dates", "odd.dll", "", "2024-13-01"),
        });
        // The server's handlers refer to service_ through this, so service_ must outlive site_.
        // The order of the members sees to that.
        site_ = std::make_unique<test::LoopbackSite>(
            test::Scheme::https, [this](httplib::Server& server) { service_.attach(server); });
        ASSERT_TRUE(site_->running());

        // The components other than the program are looked for beside this file. The map pack goes
        // into the Game folder below it, which is made here but left empty.
        game_ = game_folder_.path() / "FEARMP.exe";
        test::write_text(game_, "game");
        make_old(game_folder_.path() / "patch.dll", "old patch");
        test::write_text(game_folder_.path() / "odd.dll", "odd");
        fs::create_directories(game_folder_.path() / "Game");
        executable_ = program_folder_.path() / "tarnwick.exe";
        test::write_text(executable_, "program");

        // The configuration is written before ConfigManager is built. The two settings after it
        // are made on the object, and a test may change them again before it calls open().
        test::write_loopback_config(
            public_.data_folder(),
            {{"update_check_url", site_->url(sim::UpdateService::MANIFEST_PATH)}});
        config_ = std::make_shared<ConfigManager>();
        ASSERT_TRUE(config_->ok()) << config_->error();
        config_->set("Advanced", "update_archive_url", site_->base());
        config_->set("Game", "game_path", game_.string());

        UpdateManagerOptions options;
        // Returns at once, so pauses the manager takes through it cost the tests no time.
        options.sleeper = [](std::chrono::milliseconds) {};
        // The manager's own messages are kept apart from the dialog's boxes, so a test can say
        // which of the two spoke.
        options.show_message = [this](const UserMessage& message) {
            manager_messages.push_back(message.text);
        };
        // A request to end the program does nothing here, as the program is the test run itself.
        options.request_close = [] {};
        options.executable_path = executable_;
        options.temp_root = temp_.path();
        // Records starts with raised rights in place of making them. The install test expects
        // none.
        options.start_elevated = elevation_.starter();
        // The site's certificate was made for the tests and no public authority vouches for it, so
        // the client has to be given it to accept the connection.
        options.ca_file = test::TestCertificate::get().cert();
        manager_ = make_interface_update_manager(config_, owner_, options);
    }

    // Order matters: the dialog goes first, then the workers end, then the last events run. All of
    // it happens while the members the hooks and workers use still exist.
    void TearDown() override {
        if (dialog) {
            dialog->Destroy();
            dialog = nullptr;
        }
        // Workers still holding the manager end before the site and folders go.
        if (manager_) pump_until([this] { return manager_.use_count() == 1; });
        // Destroy only schedules a top-level window for deletion. This turn of the event loop
        // carries it out, along with anything still posted.
        wxTheApp->Yield(true);
    }

    // Opens the dialog with both hooks in place before it is shown, so that no modal box can block
    // the test. The toolkit deletes the window, hence the plain pointer.
    UpdateWindow* open() {
        dialog = new UpdateWindow(nullptr, manager_);
        dialog->show_message = [this](const std::string& message, const std::string& caption,
                                      long) {
            boxes.push_back({message, caption, dialog->status_label->GetLabel().utf8_string(),
                             dialog->gauge->GetValue()});
        };
        dialog->show_report = [this](const std::string& message,
                                     const std::vector<UpdateReportEntry>& entries) {
            reports.push_back({message, entries});
        };
        dialog->Show();
        return dialog;
    }

    // Waits for the running check or installation to end. False means it was still busy when the
    // wait gave up, so callers assert on it.
    bool idle() {
        return pump_until([this] { return !dialog->busy(); });
    }

    std::string cell(long row, int column) const {
        return dialog->list->GetItemText(row, column).utf8_string();
    }
    int image(long row) const {
        wxListItem item;
        item.SetId(row);
        // GetItem fills in just the fields named in the mask. Without this the image index would
        // not be read.
        item.SetMask(wxLIST_MASK_IMAGE);
        dialog->list->GetItem(item);
        // No image: -1, or on Windows the list's own "none" (-2).
        return std::max(item.GetImage(), -1);
    }
    // The third argument of SetItemState is a mask: the selected bit changes and the other state
    // bits stay. The yield lets the dialog react before the caller looks at its buttons.
    void select(long row) {
        dialog->list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxTheApp->Yield(true);
    }
    void deselect(long row) {
        // State 0 under the selected mask clears that one bit.
        dialog->list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
        wxTheApp->Yield(true);
    }
    // Runs the button's handler before returning, so a test can check its immediate effects on the
    // next line. The event also gets through to a disabled button, which is why IsEnabled is
    // checked separately.
    void press(wxButton* button) {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    std::string label() const { return dialog->status_label->GetLabel().utf8_string(); }

    // Members are destroyed in reverse order: the manager before the settings and owner it was
    // given, the site before the service it serves, and the folders last.
    test::TempPublicFolder public_;
    test::TempFolder game_folder_;
    test::TempFolder program_folder_;
    test::TempFolder temp_;
    sim::UpdateService service_;
    std::unique_ptr<test::LoopbackSite> site_;
    fs::path game_;
    fs::path executable_;
    std::shared_ptr<ConfigManager> config_;
    test::ScriptedElevation elevation_;
    Lifetime owner_;
    std::shared_ptr<UpdateManager> manager_;

    // Null before open() and again once a test has closed the dialog itself, so that TearDown does
    // not destroy it a second time.
    UpdateWindow* dialog = nullptr;
    std::vector<std::string> manager_messages;
    std::vector<Box> boxes;
    std::vector<Report> reports;
};

TEST_F(UpdateWindowTest, ListsTheManifestWithItsIconsAndOffersOnlyWhatCanBeInstalled) {
    open();
    EXPECT_EQ(dialog->GetTitle(), "Update Manager");
    // Checked before any wait: the check runs in the background, and its result cannot reach the
    // dialog until events are pumped.
    EXPECT_EQ(label(), "Checking for updates...");
    EXPECT_FALSE(dialog->refresh_button->IsEnabled());
    EXPECT_FALSE(dialog->update_all_button->IsEnabled());
    EXPECT_TRUE(dialog->close_button->IsEnabled());
    ASSERT_TRUE(idle());

    // The two are Game Patch, which is out of date, and Map Pack, which is missing. A row with a
    // date error is listed but not counted.
    EXPECT_EQ(label(), "Found 2 update(s).");
    ASSERT_EQ(dialog->list->GetItemCount(), 4);
    struct Row {
        std::string name, installed, latest, status;
        int image;  // the status icons in the order they are loaded; -1: none
    };
    // Installed dates come from file times that move with the day of the run, so those three cells
    // are taken from the list itself. A missing file has a fixed text instead.
    const std::vector<Row> rows{
        {"Tarnwick Launcher", cell(0, 1), "2001-01-01", "Up to date", 0},
        {"Game Patch", cell(1, 1), "2024-03-10", "Update Available", 1},
        {"Map Pack", "Not Found", "2024-03-10", "Not Found", 2},
        {"Odd Dates", cell(3, 1), "2024-13-01", "Date Error", -1},
    };
    for (long i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(cell(i, 0), rows[i].name);
        EXPECT_EQ(cell(i, 1), rows[i].installed);
        EXPECT_EQ(cell(i, 2), rows[i].latest);
        EXPECT_EQ(cell(i, 3), rows[i].status);
        EXPECT_EQ(image(i), rows[i].image);
    }
    EXPECT_EQ(cell(1, 1).size(), 10u) << "a YYYY-MM-DD date";

    // Refresh and Update All are on; Update Selected only for a row that can be installed.
    EXPECT_TRUE(dialog->refresh_button->IsEnabled());
    EXPECT_TRUE(dialog->update_all_button->IsEnabled());
    EXPECT_FALSE(dialog->update_selected_button->IsEnabled());
    // The order makes the button change at every step after the first: off, on, off, on. A state
    // left over from the row before would show.
    const std::vector<std::pair<long, bool>> selections{
        {0, false}, {1, true}, {3, false}, {2, true}};
    for (const auto& [row, enabled] : selections) {
        select(row);
        EXPECT_EQ(dialog->update_selected_button->IsEnabled(), enabled) << "row " << row;
    }
    // Row 2 was selected last and had the button on, so clearing it must turn the button off.
    deselect(2);
    EXPECT_FALSE(dialog->update_selected_button->IsEnabled());
    EXPECT_TRUE(manager_messages.empty());
}

// A name from the list is one row's text: no line that fakes a row, no reversed text.
TEST_F(UpdateWindowTest, NamesFromTheListAreOneCleanLine) {
    // The list is replaced before open(), since the dialog's check reads it from the site.
    service_.set_components({
        component("patch", "Game Patch\nFAKE ROW\u202Eexe.dll", "patch.dll", "", "2024-03-10"),
    });
    open();
    ASSERT_TRUE(idle());
    ASSERT_EQ(dialog->list->GetItemCount(), 1);
    // The line break has become one space, while the direction mark U+202E is gone with nothing in
    // its place, so "ROW" and "exe" touch.
    EXPECT_EQ(cell(0, 0), "Game Patch FAKE ROWexe.dll");
}

TEST_F(UpdateWindowTest, WithoutAGameOnlyTheProgramIsEvaluated) {
    config_->set("Game", "game_path", "");
    open();
    ASSERT_TRUE(idle());
    ASSERT_EQ(dialog->list->GetItemCount(), 4);
    EXPECT_EQ(cell(0, 3), "Up to date");
    // The three game components keep their names, but nothing is known of their files: no
    // installed date, no status, no icon, and selecting them offers nothing.
    for (long row = 1; row < 4; ++row) {
        EXPECT_FALSE(cell(row, 0).empty());
        EXPECT_EQ(cell(row, 1), "");
        EXPECT_EQ(cell(row, 3), "");
        EXPECT_EQ(image(row), -1);
        select(row);
        EXPECT_FALSE(dialog->update_selected_button->IsEnabled());
    }
    EXPECT_EQ(label(), "Found 0 update(s).");
}

TEST_F(UpdateWindowTest, InstallsTheSelectedComponentIntoTheGameFolderWithProgress) {
    open();
    ASSERT_TRUE(idle());
    select(2);
    press(dialog->update_selected_button);
    // The handler has already run, so the dialog must be busy and its buttons off before the first
    // event is pumped. This is what stops a second start.
    EXPECT_TRUE(dialog->busy());
    EXPECT_FALSE(dialog->update_selected_button->IsEnabled());
    EXPECT_FALSE(dialog->refresh_button->IsEnabled());
    EXPECT_EQ(label(), "Starting update for 1 component(s)...");
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));

    // At the moment of the message the status line still shows the download.
    EXPECT_EQ(boxes[0].message, "Update process started/completed.");
    EXPECT_EQ(boxes[0].caption, "Update Complete");
    EXPECT_EQ(boxes[0].label, "Downloading Map Pack...");
    // The site sent the archive's length, so progress could be worked out up to 100. Without a
    // length the gauge stays at 0, as a later test shows.
    EXPECT_EQ(boxes[0].gauge, 100);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(test::read_text(game_folder_.path() / "Game" / "maps.arch00"), "new maps.arch00");
    // The patch is out of date too, but it was not selected and must stay as it was.
    EXPECT_EQ(test::read_text(game_folder_.path() / "patch.dll"), "old patch");
    // An archive is named from the file name and the latest date: maps.arch00 and 2024-03-10 give
    // maps.arch00_2024-03-10.zip.
    EXPECT_EQ(service_.archive_requests(), std::vector<std::string>{"maps.arch00_2024-03-10.zip"});
    EXPECT_TRUE(elevation_.started().empty());

    // A new check follows and shows the installed file.
    ASSERT_TRUE(idle());
    EXPECT_EQ(cell(2, 3), "Up to date");
    EXPECT_EQ(label(), "Found 1 update(s).");
    // One request when the dialog opened and one for the check after the installation.
    EXPECT_EQ(service_.manifest_requests(), 2u);
}

TEST_F(UpdateWindowTest, AFailedArchiveShowsTheReportAndReplacesNothing) {
    // Only the map pack's archive fails. The patch downloads well, which makes it possible to see
    // that nothing is installed by halves.
    service_.set_archive_failure("maps.arch00", true);
    open();
    ASSERT_TRUE(idle());
    press(dialog->update_all_button);
    EXPECT_EQ(label(), "Starting update for 2 component(s)...");
    ASSERT_TRUE(pump_until([&] { return !reports.empty(); }));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(reports[0].message, "One or more components failed to download.");
    // Both components are reported, the patch as a success, yet its old file stays: one failed
    // download keeps the whole set from being moved into place.
    ASSERT_EQ(reports[0].entries.size(), 2u);
    EXPECT_EQ(test::read_text(game_folder_.path() / "patch.dll"), "old patch");
    EXPECT_FALSE(fs::exists(game_folder_.path() / "Game" / "maps.arch00"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(label(), "Found 2 update(s).");
    EXPECT_EQ(service_.manifest_requests(), 2u);

    // Built directly from the captured report and not shown, so its texts can be read without a
    // modal loop.
    UpdateReportDialog report(dialog, reports[0].message, reports[0].entries);
    EXPECT_EQ(report.GetTitle(), "Update Process Report");
    EXPECT_EQ(report.message_label->GetLabel(), "One or more components failed to download.");
    const std::string text = report.log_ctrl->GetValue().utf8_string();
    const std::string patch = (game_folder_.path() / "patch.dll").string();
    const std::string maps = (game_folder_.path() / "Game" / "maps.arch00").string();
    // Everything from the first line break on. The timestamp line before it changes with each run
    // and is checked just by its start.
    const std::string expected_body = "\n" + std::string(60, '=') + "\n\n" +
                                      "[OK] Component: Game Patch\n"
                                      "    Action:  Download/Extract\n"
                                      "    Status:  Success\n"
                                      "    Path:    " +
                                      patch +
                                      "\n"
                                      "    Reason:  OK\n" +
                                      std::string(60, '-') + "\n\n" +
                                      "[!!] Component: Map Pack\n"
                                      "    Action:  Download\n"
                                      "    Status:  FAILED\n"
                                      "    Path:    " +
                                      maps +
                                      "\n"
                                      "    Reason:  " +
                                      reports[0].entries[1].Reason + "\n" + std::string(60, '-') +
                                      "\n";
    ASSERT_TRUE(text.starts_with("Timestamp: ")) << text;
    EXPECT_EQ(text.substr(text.find('\n')), expected_body);
    // The reason's full wording is taken from the entry above. What must be in it is the status
    // the site answered with.
    EXPECT_NE(reports[0].entries[1].Reason.find("500"), std::string::npos);

    // The whole text is green on black.
    wxTextAttr style;
    ASSERT_TRUE(report.log_ctrl->GetStyle(text.size() / 2, style));
    EXPECT_EQ(style.GetTextColour(), wxColour(0, 255, 0));

    std::vector<std::pair<std::string, std::string>> copied_boxes;
    // Replaced before the button is pressed, or the confirmation would open as a real box and
    // wait.
    report.show_message = [&](const std::string& m, const std::string& c, long) {
        copied_boxes.emplace_back(m, c);
    };
    press(report.copy_button);
    ASSERT_EQ(copied_boxes.size(), 1u);
    EXPECT_EQ(copied_boxes[0].first, "Log copied to clipboard successfully!");
    EXPECT_EQ(copied_boxes[0].second, "Success");
}

TEST_F(UpdateWindowTest, NothingToInstallAndFailedChecks) {
    // The patch file is about 20 years old, which is still later than 2001-01-01, so it counts as
    // up to date.
    service_.set_components({component("patch", "Game Patch", "patch.dll", "", "2001-01-01")});
    open();
    ASSERT_TRUE(idle());
    EXPECT_EQ(label(), "Found 0 update(s).");
    press(dialog->update_all_button);
    // No pumping is needed: with nothing to install, the box comes from within the button's
    // handler and no work starts.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "All components are up to date.");
    EXPECT_EQ(boxes[0].caption, "No Updates");
    EXPECT_FALSE(dialog->busy());
    EXPECT_TRUE(service_.archive_requests().empty());

    // A check that fails keeps the earlier list, after the manager's own message.
    service_.set_manifest_status(500);
    press(dialog->refresh_button);
    ASSERT_TRUE(idle());
    ASSERT_EQ(manager_messages.size(), 1u);
    EXPECT_TRUE(manager_messages[0].starts_with("Could not check for updates.\nError: "));
    // The failed check must not empty the list that the first, successful one filled.
    ASSERT_EQ(dialog->list->GetItemCount(), 1);
    EXPECT_EQ(cell(0, 0), "Game Patch");
    EXPECT_TRUE(dialog->refresh_button->IsEnabled());
}

TEST_F(UpdateWindowTest, NoListAtAllSaysSoAndLeavesTheButtonsUsable) {
    // Points the check away from the simulated site before the first one runs, so there is no
    // earlier list to fall back on.
    config_->set("Advanced", "update_check_url", "http://127.0.0.1:9/api/updates.json");
    open();
    ASSERT_TRUE(idle());
    EXPECT_EQ(label(), "Could not retrieve update information.");
    EXPECT_EQ(dialog->list->GetItemCount(), 0);
    EXPECT_TRUE(dialog->refresh_button->IsEnabled());
    // Update All stays on even with an empty list. Update Selected needs a row that can be
    // installed.
    EXPECT_TRUE(dialog->update_all_button->IsEnabled());
    EXPECT_FALSE(dialog->update_selected_button->IsEnabled());
    EXPECT_EQ(manager_messages.size(), 1u);
}

TEST_F(UpdateWindowTest, ADownloadWithoutLengthKeepsTheGaugeAtZero) {
    // Without a length there is no total to measure progress against. The download must still
    // arrive whole, which the file's content shows at the end.
    service_.set_no_content_length(true);
    open();
    ASSERT_TRUE(idle());
    select(2);
    press(dialog->update_selected_button);
    ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0].label, "Downloading Map Pack...");
    EXPECT_EQ(boxes[0].gauge, 0);
    EXPECT_EQ(test::read_text(game_folder_.path() / "Game" / "maps.arch00"), "new maps.arch00");
}

TEST_F(UpdateWindowTest, ResultsArrivingAfterTheDialogClosedAreDropped) {
    open();
    ASSERT_TRUE(idle());
    press(dialog->update_all_button);
    // Closed while the installation runs: it goes on, but nothing reaches the gone dialog.
    press(dialog->close_button);
    // The dialog is on its way out after its close button, so the fixture must forget it before
    // events run.
    dialog = nullptr;
    wxTheApp->Yield(true);
    // The worker holds the manager while it installs. A count of 1 means that just the fixture is
    // left and the installation is over.
    ASSERT_TRUE(pump_until([&] { return manager_.use_count() == 1; }));
    // Runs whatever the worker posted at its very end. Without it, the empty boxes and reports
    // below would prove nothing about late results.
    wxTheApp->Yield(true);
    EXPECT_EQ(test::read_text(game_folder_.path() / "patch.dll"), "new patch.dll");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(service_.manifest_requests(), 1u) << "no follow-up check for a closed dialog";
}

TEST_F(UpdateWindowTest, Screenshots) {
    // A failed archive is what brings up the report for the second picture.
    service_.set_archive_failure("maps.arch00", true);
    open();
    ASSERT_TRUE(idle());
    select(1);
    const fs::path folder = fs::path(tarnwick::test::binary_dir()) / "screenshots";
    EXPECT_TRUE(test::save_window_screenshot(dialog, folder / "update_window.png"));
    press(dialog->update_all_button);
    ASSERT_TRUE(pump_until([&] { return !reports.empty(); }));
    // The follow-up check has to end first, so that the report is not opened over a dialog that is
    // still changing.
    ASSERT_TRUE(idle());
    UpdateReportDialog report(dialog, reports[0].message, reports[0].entries);
    // Show and not ShowModal, which would wait here for someone to close it.
    report.Show();
    EXPECT_TRUE(test::save_window_screenshot(&report, folder / "update_report.png"));
}

// A long failure in the report's header wraps to the dialog's width, a long path included, and
// nothing of it is lost; the update dialog's own labels show whole too.
TEST_F(UpdateWindowTest, LongFailureWrapsInTheReportHeader) {
    open();
    ASSERT_TRUE(idle());
    // Each label that is cut off adds a failure of its own, and the loop goes on, so one run names
    // them all.
    for (const std::string& cut : test::cut_labels(dialog))
        ADD_FAILURE() << "update dialog: " << cut;
    // The first message has spaces to break at. The second holds a run of 40 + 1 + 120 = 161
    // characters without one, so it fits only if the wrapping also breaks inside a word.
    const std::vector<std::string> messages{
        "Installation failed: cannot move /tmp/tarnwick-update-5f2c91/Custom Maps/"
        "Community_Maps.Arch00 to C:\\Program Files (x86)\\Sierra\\FEAR Combat (SEC2)\\Custom "
        "Maps\\Community_Maps.Arch00: Permission denied",
        "Installation failed: " + std::string(40, 'x') + "/" + std::string(120, 'y'),
    };
    for (const std::string& message : messages) {
        UpdateReportDialog report(dialog, message, {});
        report.Show();
        // The wrapping depends on the dialog's real width, so the labels are measured once it is
        // on screen.
        ASSERT_TRUE(pump_until([&] { return report.IsShownOnScreen(); }));
        wxTheApp->Yield(true);
        for (const std::string& cut : test::cut_labels(&report)) ADD_FAILURE() << cut;
        // Wrapping may put a line break in place of a space or in the middle of a word. Taking
        // both out of the label, and the spaces out of the message, leaves the characters that
        // must all be there.
        wxString shown = report.message_label->GetLabelText();
        shown.Replace("\n", "");
        shown.Replace(" ", "");
        wxString whole = wxString::FromUTF8(message);
        whole.Replace(" ", "");
        EXPECT_EQ(shown, whole);
        // The number in the name is the message's index, found from its address in the vector, so
        // the two pictures end in 0 and 1.
        EXPECT_TRUE(test::save_window_screenshot(
            &report,
            fs::path(tarnwick::test::binary_dir()) / "screenshots" /
                ("update_report_long_" + std::to_string(&message - &messages[0]) + ".png")));
    }
}

TEST(UpdateReportText, EntriesWithoutAReasonPrintNoReasonLine) {
    std::tm moment{};
    // std::tm counts years from 1900 and months from 0, so 124 and 2 stand for March 2024.
    moment.tm_year = 2024 - 1900;
    moment.tm_mon = 2;
    moment.tm_mday = 10;
    moment.tm_hour = 14;
    moment.tm_min = 5;
    moment.tm_sec = 9;
    // Lets mktime decide whether summer time applies. As mktime reads the fields as local time,
    // the expected 14:05:09 does not depend on the machine's time zone.
    moment.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&moment));
    const std::string text =
        format_update_report({{"INSTALLER", "Apply Updates", "FAILED", "system", ""}}, when);
    EXPECT_EQ(text, "Timestamp: 2024-03-10T14:05:09\n" + std::string(60, '=') +
                        "\n\n[!!] Component: INSTALLER\n    Action:  Apply Updates\n"
                        "    Status:  FAILED\n    Path:    system\n" +
                        std::string(60, '-') + "\n");
}

// The start after an elevated update whose script could not move a file: the report says so.
TEST(UpdateOutcomeAtStart, AFailedMoveShowsTheReportAndASuccessNothing) {
    test::TempFolder folder;
    const fs::path file = folder.path() / UPDATE_OUTCOME_FILE_NAME;
    // The record has one entry per line with tabs between its fields. The last two lines end in CR
    // LF and the others in LF, so both endings have to be read.
    test::write_text(file, "tarnwick update\nfile\tPatch\t/g/patch.dll\nfailed 1\r\ndone\r\n");
    std::string shown_message, shown_log;
    // show_update_outcome does not return while its report is open, so the report has to be read
    // and closed from inside its modal loop. This timer does that.
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* report = dynamic_cast<UpdateReportDialog*>(window);
            // A report may exist a moment before its modal loop starts, and EndModal is valid only
            // within one. Such a window is left for the next tick, 50 ms later.
            if (!report || !report->IsModal()) continue;
            // Copied out before EndModal, because the dialog is not there to ask once
            // show_update_outcome has returned.
            shown_message = report->message_label->GetLabel().utf8_string();
            shown_log = report->log_ctrl->GetValue().utf8_string();
            report->EndModal(wxID_OK);
        }
    });
    closer.Start(50);
    EXPECT_TRUE(show_update_outcome(nullptr, file));
    closer.Stop();
    EXPECT_NE(shown_message.find("Installation failed: 1 of 1 files could not be moved"),
              std::string::npos)
        << shown_message;
    EXPECT_NE(shown_log.find("[!!] Component: Patch"), std::string::npos) << shown_log;
    // The record is used up by reading it, so the same failure is not reported at the next start.
    EXPECT_FALSE(fs::exists(file));

    // The same record without its failed line: nothing is shown, and the file is removed all the
    // same. No timer runs now, so a report opened by mistake would hang the test.
    test::write_text(file, "tarnwick update\nfile\tPatch\t/g/patch.dll\ndone\n");
    EXPECT_FALSE(show_update_outcome(nullptr, file));
    EXPECT_FALSE(fs::exists(file));
    // With the file gone, a further start finds no record and shows nothing.
    EXPECT_FALSE(show_update_outcome(nullptr, file));
}

}  // namespace update_window_test
}  // namespace
}  // namespace tarnwick::ui
