// The settings dialog as a real window under Xvfb: the fields each tab shows and Save writes,
// Close, the friends list, the player name written into the game's profile, the lobby login test
// against the simulated lobby, Browse and the add-on lines.
#include "modules/config_window/config_window.h"

#include <gtest/gtest.h>
#include <wx/progdlg.h>
#include <wx/timer.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "build_paths.h"
#include "config_window_fixture.h"
#include "directx_service.h"
#include "host.h"
#include "loopback_site.h"
#include "services/settings/config_manager.h"
#include "services/settings/player_profile.h"
#include "ui_label_fit.h"
#include "ui_screenshot.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;
namespace cw = config_window;
using namespace std::chrono_literals;

// ---- Tabs, Save and Close ----------------------------------------------------------------------

TEST_F(ConfigWindowTest, FrameTabsAndIcons) {
    open();
    EXPECT_EQ(dialog->GetTitle(), "Settings");
    // 600 wide, or wider where the tab strip needs it.
    EXPECT_GE(dialog->GetSize().x, 600);
    // 500 tall, or taller where a tab's content needs it: the last box of the notifications is
    // not cut off.
    EXPECT_GE(dialog->GetSize().y, 500);
    // Page 4 is the notifications tab, as the list of titles below shows. A child's rectangle is
    // measured from its parent page, so its bottom edge can be compared directly with the height
    // of the page's client area.
    wxWindow* notifications = dialog->notebook->GetPage(4);
    for (wxWindow* child : notifications->GetChildren())
        EXPECT_LE(child->GetRect().GetBottom(), notifications->GetClientSize().y)
            << child->GetClassInfo()->GetClassName();
    EXPECT_TRUE(dialog->HasFlag(wxRESIZE_BORDER));
    ASSERT_EQ(dialog->notebook->GetPageCount(), 6u);
    const char* titles[] = {"Player", "General", "Game", "Friends", "Notifications", "Advanced"};
    // Tab i carries image i, so the order of the image list is tied to the order of the tabs. A
    // tab inserted in the middle needs its icon at the same position.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(dialog->notebook->GetPageText(i), titles[i]);
        EXPECT_EQ(dialog->notebook->GetPageImage(i), static_cast<int>(i));
    }
    for (const auto& file : cw::ICON_FILES) {
        SCOPED_TRACE(std::string(file.file));
        // The lookup by at() below would throw on a missing key, so the key is asserted first.
        // IsOk() is asserted for the same kind of reason: an invalid bitmap must not be asked for
        // its size.
        ASSERT_TRUE(dialog->icons.count(std::string(file.key)));
        const wxBitmap& bitmap = dialog->icons.at(std::string(file.key));
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetSize(), wxSize(16, 16));
    }
    // The stock ids matter beyond the looks: wxDialog treats Escape as a press of the button with
    // wxID_CANCEL. That id would bring the stock label "Cancel", so the label "Close" is checked
    // separately.
    EXPECT_EQ(dialog->save_button->GetId(), wxID_SAVE);
    EXPECT_EQ(dialog->close_button->GetId(), wxID_CANCEL);
    EXPECT_EQ(dialog->close_button->GetLabel(), "Close");
}

// Every tab shows in the strip at once, with no arrow to click, and on every tab each label shows
// its whole text ("Version Check URL:" among the URL labels).
TEST_F(ConfigWindowTest, EveryTabAndEveryLabelShowsWhole) {
    open();
    // An empty answer from notebook_tabs_shown counts as shown, so this turns false only on a real
    // report that differs from a list of true values, one for each page.
    const auto all_shown = [this] {
        const auto tabs = test::notebook_tabs_shown(dialog->notebook);
        return !tabs || *tabs == std::vector<bool>(dialog->notebook->GetPageCount(), true);
    };
    // The result of the wait is not checked here. If it times out, the comparison that follows
    // fails and reports the width of the dialog, which says more than a failed wait.
    pump_until(all_shown, 2s);
    if (const auto tabs = test::notebook_tabs_shown(dialog->notebook)) {
        EXPECT_EQ(*tabs, std::vector<bool>(6, true))
            << "tabs hidden at width " << dialog->GetSize().x;
    }
    for (std::size_t page = 0; page < dialog->notebook->GetPageCount(); ++page) {
        dialog->notebook->SetSelection(page);
        // Selecting a page leaves layout and paint events pending. They have to run before the
        // labels are measured, or the sizes could be those from before the page was laid out.
        wxTheApp->Yield(true);
        const std::string title = dialog->notebook->GetPageText(page).utf8_string();
        for (const std::string& cut : test::cut_labels(dialog))
            ADD_FAILURE() << title << ": " << cut;
        EXPECT_TRUE(all_shown()) << "selecting " << title << " scrolled the strip";
    }
}

// The web addresses' labels share a column that keeps its width and its gap to the fields in
// step with the display's scale, so no label touches its field.
TEST_F(ConfigWindowTest, AdvancedLabelsStandClearOfTheirFieldsAtAnyScale) {
    open();
    dialog->notebook->SetSelection(5);
    wxTheApp->Yield(true);
    const double scale = dialog->GetDPIScaleFactor();
    // When the variable is set, the run is meant for one particular scale, and a display at
    // another scale must fail here instead of passing the checks below for the wrong size. Without
    // the variable, whatever scale the display has is tested.
    if (const char* expected = std::getenv("TARNWICK_TEST_DISPLAY_SCALE")) {
        ASSERT_EQ(scale, std::atof(expected));
    }
    int column = -1;
    for (wxTextCtrl* field : dialog->url_fields) {
        // The label is found by creation order: it has to be the sibling directly before its
        // field. A control created between the two would be measured in place of the label.
        wxWindow* label = field->GetPrevSibling();
        ASSERT_TRUE(label);
        const std::string text = label->GetLabel().utf8_string();
        // GetRight() is the last pixel inside the label, hence the extra 1. A label at x 10 that
        // is 120 wide ends at pixel 129, and a field at x 136 leaves 136 - 129 - 1 = 6 pixels,
        // just enough at scale 1.
        EXPECT_GE(field->GetPosition().x - label->GetRect().GetRight() - 1, dialog->FromDIP(6))
            << text << " at scale " << scale;
        EXPECT_GE(label->GetSize().x, dialog->FromDIP(120)) << text << " at scale " << scale;
        // The first field sets the column and the others must match it. Screen coordinates make
        // the comparison hold even if the fields do not share a parent window.
        if (column < 0) column = field->GetScreenPosition().x;
        EXPECT_EQ(field->GetScreenPosition().x, column) << text;
    }
    // The scale goes into the file name as a percentage, so a run at 1.5 writes
    // settings_advanced_at_150.png and does not overwrite the picture from another scale.
    EXPECT_TRUE(test::save_window_screenshot(
        dialog, fs::path(tarnwick::test::binary_dir()) / "screenshots" /
                    ("settings_advanced_at_" + std::to_string(wxRound(scale * 100)) + ".png")));
}

TEST_F(ConfigWindowTest, FieldsShowTheStoredSettings) {
    {
        // The values are stored before the dialog is created, because the test checks what it
        // shows on opening. They are deliberately untidy: mixed case in the style, a period that
        // is not on offer, blank friend names and "no" as a switch value.
        ConfigManager config;
        config.set("General", "ui_style", "LeGaCy");
        config.set("General", "update_frequency", "45");
        config.set("General", "minimize_to_tray", "False");
        // Splitting at the commas gives five parts, two of them blank or empty. Those two are
        // dropped and the others trimmed, which leaves Ember, Ghost and Halcyon in their stored
        // order.
        config.set("Friends", "friend_names", "  Ember , ,Ghost,, Halcyon ");
        config.set("Notifications", "notify_friend_leave", "False");
        config.set("Notifications", "notify_lobby_join", "no");
        config.set("Advanced", "server_list_url_2", "http://mirror.example/list");
    }
    open();
    EXPECT_TRUE(dialog->native_style_radio->GetValue());
    EXPECT_FALSE(dialog->fear_style_radio->GetValue());
    EXPECT_EQ(dialog->update_frequency_choice->GetStringSelection(), "45");
    // A stored period of 45 is not one of the periods normally offered, yet it must show as
    // selected. The eight entries therefore include one for the stored value itself.
    EXPECT_EQ(dialog->update_frequency_choice->GetCount(), 8u);
    EXPECT_FALSE(dialog->minimize_to_tray_check->GetValue());
    EXPECT_EQ(friends(), (std::vector<std::string>{"Ember", "Ghost", "Halcyon"}));
    // The two switches stored as off are at positions 1 and 4, and "no" has to count as off just
    // like "False". The other five are not set by this test and show as on.
    const bool notifications[] = {true, false, true, true, false, true, true};
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(dialog->notification_checks[i]->GetValue(), notifications[i]) << i;
    EXPECT_EQ(dialog->url_fields[1]->GetValue(), "http://mirror.example/list");
    EXPECT_EQ(dialog->url_fields[4]->GetValue(), lobby_url());
}

TEST_F(ConfigWindowTest, SaveWritesEveryKeyOfTheTable) {
    open();
    // Pins the starting value, so that "modern" after the save proves that the style was rewritten
    // and not merely left alone.
    ASSERT_EQ(setting("General", "ui_style"), "FEAR");
    dialog->save_settings();
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_FALSE(dialog->IsShown());
    // Untouched fields are written back; "FEAR" becomes "modern".
    EXPECT_EQ(setting("General", "ui_style"), "modern");
    EXPECT_EQ(setting("General", "update_frequency"), "0");
    EXPECT_EQ(setting("General", "minimize_to_tray"), "True");
    EXPECT_EQ(setting("Notifications", "notify_friend_join"), "True");

    // The second round opens a new dialog on the settings the first one saved and edits controls
    // on several tabs, so that one save has to carry them all.
    open();
    dialog->native_style_radio->SetValue(true);
    dialog->update_frequency_choice->SetStringSelection("30");
    dialog->minimize_to_tray_check->SetValue(false);
    dialog->friend_field->SetValue("Ember");
    dialog->add_friend();
    dialog->friend_field->SetValue(" Ghost ");
    dialog->add_friend();
    // The switches alternate between on and off, so a switch written under its neighbour's key
    // would show up as a wrong value below.
    for (std::size_t i = 0; i < 7; ++i) dialog->notification_checks[i]->SetValue(i % 2 == 0);
    // The addresses cover different rules: blanks around the text, an emptied field, and plain
    // http in more than one field. The emptied field must be stored as empty and not fall back to
    // a default.
    const std::string urls[] = {" http://primary.example/list ", "", "http://motd.example/page",
                                "http://updates.example/u.json", lobby_url()};
    for (std::size_t i = 0; i < 5; ++i) dialog->url_fields[i]->SetValue(urls[i]);
    dialog->save_settings();

    EXPECT_EQ(setting("General", "ui_style"), "legacy");
    EXPECT_EQ(setting("General", "update_frequency"), "30");
    EXPECT_EQ(setting("General", "minimize_to_tray"), "False");
    EXPECT_EQ(setting("Friends", "friend_names"), "Ember,Ghost");
    // The key is taken from the table by the same index as the check box, so notification_checks
    // and NOTIFICATION_SWITCHES must keep the same order.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(setting("Notifications", std::string(cw::NOTIFICATION_SWITCHES[i].key)),
                  i % 2 == 0 ? "True" : "False")
            << i;
    EXPECT_EQ(setting("Advanced", "server_list_url"), urls[0]);  // not trimmed
    EXPECT_EQ(setting("Advanced", "server_list_url_2"), "");
    // Saving turned http into https for this address. The server list and update addresses were
    // typed with http as well and are stored unchanged, so the rewrite must stay limited to this
    // field.
    EXPECT_EQ(setting("Advanced", "motd_url"), "https://motd.example/page");
    EXPECT_EQ(setting("Advanced", "update_check_url"), urls[3]);
    // Not Save's business: the profile choice and the executable path stay as they were.
    EXPECT_EQ(setting("Player", "selected_profile"), "Profile000.gdb");
    EXPECT_EQ(setting("Game", "game_path"), DEFAULT_GAME_PATH);

    // A stored period outside the list goes back unchanged.
    {
        ConfigManager config;
        // This replaces the 30 saved above, while the style stays "legacy". The save that follows
        // touches no control, so both values must survive being loaded into the dialog and written
        // back.
        config.set("General", "update_frequency", "45");
    }
    open();
    dialog->save_settings();
    EXPECT_EQ(setting("General", "update_frequency"), "45");
    EXPECT_EQ(setting("General", "ui_style"), "legacy");
}

TEST_F(ConfigWindowTest, ExecutablePathTypedByHandIsSaved) {
    open();
    // Unlike the server list address in the test above, the executable path is trimmed when it is
    // saved.
    dialog->game_path_field->SetValue("  /games/fear/FEARMP.exe ");
    dialog->save_settings();
    EXPECT_EQ(setting("Game", "game_path"), "/games/fear/FEARMP.exe");
}

TEST_F(ConfigWindowTest, CloseWritesNothing) {
    open();
    // The file is read after the dialog has opened, so anything written while opening is already
    // part of the comparison. From here on, the content must stay identical to the byte.
    const std::string before = test::read_text(settings_file());
    dialog->native_style_radio->SetValue(true);
    dialog->update_frequency_choice->SetStringSelection("60");
    dialog->friend_field->SetValue("Ember");
    // Adding a friend changes the list in the dialog only. The name must not reach the file unless
    // Save runs.
    dialog->add_friend();
    dialog->notification_checks[0]->SetValue(false);
    dialog->url_fields[4]->SetValue("");
    dialog->game_path_field->SetValue("/elsewhere/FEARMP.exe");
    dialog->on_cancel();
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(test::read_text(settings_file()), before);

    // The close box ends it the same way.
    open();
    dialog->url_fields[0]->SetValue("x");
    dialog->Close();
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    EXPECT_EQ(test::read_text(settings_file()), before);
}

TEST_F(ConfigWindowTest, SaveThatCannotWriteKeepsTheDialogOpen) {
    if (!test::FileSizeLimit::SUPPORTED) GTEST_SKIP() << test::FileSizeLimit::UNSUPPORTED_REASON;
    open();
    dialog->native_style_radio->SetValue(true);
    {
        // No file may grow past a few bytes, so the settings cannot be written; root too.
        test::FileSizeLimit limit(16);
        // The save runs while the limit is in force. The inner scope ends right after it, so the
        // limit no longer applies when the checks below run or the test framework writes its own
        // output.
        dialog->save_settings();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_NE(boxes[0].message.find("Your changes were not saved."), std::string::npos);
    EXPECT_TRUE(dialog->IsShown());
    // The edit is still in the control, so the user can correct the cause and save again without
    // repeating it.
    EXPECT_TRUE(dialog->native_style_radio->GetValue());
    // The old value is still readable, which means that a failed save must not truncate or replace
    // the existing settings file.
    EXPECT_EQ(setting("General", "ui_style"), "FEAR");
}

// ---- Friends
// -------------------------------------------------------------------------------------

TEST_F(ConfigWindowTest, FriendsAddAndRemove) {
    {
        ConfigManager config;
        config.set("Friends", "friend_names", " Ember ,, Ghost ");
    }
    open();
    ASSERT_EQ(friends(), (std::vector<std::string>{"Ember", "Ghost"}));

    // The steps run in order on one dialog, so each expected list builds on the one before. The
    // field afterwards tells the outcomes apart: it is emptied when the name was added and keeps
    // the text as typed when it was not.
    struct Step {
        const char* typed;
        std::vector<std::string> list;
        const char* field_after;
    } steps[] = {
        {"Ghost", {"Ember", "Ghost"}, "Ghost"},                 // already there: nothing changes
        {"   ", {"Ember", "Ghost"}, "   "},                     // blanks only
        {"  Halcyon ", {"Ember", "Ghost", "Halcyon"}, ""},      // trimmed, appended, field emptied
        {"ghost", {"Ember", "Ghost", "Halcyon", "ghost"}, ""},  // exact comparison
        {"Ash,Birch", {"Ember", "Ghost", "Halcyon", "ghost"}, "Ash,Birch"},  // would split
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        dialog->friend_field->SetValue(step.typed);
        dialog->add_friend();
        EXPECT_EQ(friends(), step.list);
        EXPECT_EQ(dialog->friend_field->GetValue(), step.field_after);
    }

    // Only the name with a comma was refused with a word, over the dialog.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, cw::FRIEND_COMMA_TEXT);
    EXPECT_EQ(boxes[0].caption, "Info");

    dialog->friends_list->SetSelection(wxNOT_FOUND);
    dialog->remove_friend();  // nothing selected
    EXPECT_EQ(friends().size(), 4u);
    // Index 1 is "Ghost". Its lower-case twin at index 3 must stay, so the removal may not compare
    // names without regard to case.
    dialog->friends_list->SetSelection(1);
    dialog->remove_friend();
    EXPECT_EQ(friends(), (std::vector<std::string>{"Ember", "Halcyon", "ghost"}));
    dialog->save_settings();
    EXPECT_EQ(setting("Friends", "friend_names"), "Ember,Halcyon,ghost");
}

// ---- Player tab
// ----------------------------------------------------------------------------------

TEST_F(ConfigWindowTest, ProfileBoxOnlyWithTwoOrMoreProfiles) {
    // Here stored is the choice written to the settings before opening, and shown is the profile
    // the box must select. In the last row the stored Profile000.gdb does not exist, so the
    // selection falls back to Profile001.gdb, the first one present.
    struct Case {
        const char* what;
        std::vector<std::string> profiles;
        std::string stored;
        std::optional<std::string> shown;  // none: no box
    } cases[] = {
        {"one profile", {"Profile000.gdb"}, "", std::nullopt},
        {"two, stored choice",
         {"Profile000.gdb", "Profile001.gdb"},
         "Profile001.gdb",
         "Profile001.gdb"},
        {"two, stored choice gone",
         {"Profile001.gdb", "Profile002.gdb"},
         "Profile000.gdb",
         "Profile001.gdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Profiles left from the previous row would change the count. In the last row, a leftover
        // Profile000.gdb would even turn the missing choice into a valid one.
        fs::remove_all(profiles_folder());
        for (const auto& name : c.profiles) write_profile(name, test::profile_bytes(LOBBY_PLAYER));
        {
            ConfigManager config;
            config.set("Player", "selected_profile", c.stored);
        }
        open();
        if (!c.shown) {
            // Without a second profile the box is not created at all and its pointer stays null,
            // so code that uses profile_choice has to check it first.
            EXPECT_EQ(dialog->profile_choice, nullptr);
        } else {
            ASSERT_NE(dialog->profile_choice, nullptr);
            EXPECT_EQ(dialog->profile_choice->GetCount(), c.profiles.size());
            EXPECT_EQ(dialog->profile_choice->GetStringSelection(), *c.shown);
            EXPECT_TRUE(dialog->profile_choice->IsShownOnScreen());
        }
        // The profiles all hold the same player name, so this shows that a name was read. Which
        // file was picked is checked by the selection above.
        EXPECT_EQ(dialog->player_name_field->GetValue(), LOBBY_PLAYER);
        EXPECT_FALSE(dialog->profile_missing);
    }
}

TEST_F(ConfigWindowTest, NoProfileOpensWithTheQuestionAndDisabledName) {
    fs::remove_all(profiles_folder());
    open();
    // The question about launching the game arrives through the event loop after the dialog shows,
    // so events have to be pumped before it can be counted.
    ASSERT_TRUE(pump_until([&] { return launch_questions == 1; }));
    EXPECT_EQ(dialog->profile_choice, nullptr);
    EXPECT_TRUE(dialog->profile_missing);
    // The text in the field is a placeholder and not a name. The field and both buttons are
    // disabled with it, so it can be neither saved into a profile nor sent to the lobby.
    EXPECT_EQ(dialog->player_name_field->GetValue(), "No profile found");
    EXPECT_FALSE(dialog->player_name_field->IsEnabled());
    EXPECT_FALSE(dialog->save_name_button->IsEnabled());
    EXPECT_FALSE(dialog->verify_button->IsEnabled());
    EXPECT_EQ(dialog->verify_button->GetToolTipText(), "Save changes to enable verification");
    // Answered "Cancel" (the fixture's default).
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message,
              "You will need to run the game and set your player name before joining servers.");
    EXPECT_EQ(boxes[0].caption, "Information");
    EXPECT_TRUE(boxes[0].style & wxICON_INFORMATION);
}

TEST_F(ConfigWindowTest, NoProfileLaunchGameAnswers) {
    fs::remove_all(profiles_folder());
    const fs::path game = game_.path() / "FEARMP.exe";
    // In the first two rows the path leads to no file, so the dialog must complain before it tries
    // to start anything. Their message differs from that of a failed start, which is how the test
    // tells the two apart.
    struct Case {
        const char* what;
        std::string game_path;
        bool starts;
        std::string message, caption;
    } cases[] = {
        {"no executable", (game_.path() / "missing" / "FEARMP.exe").string(), false,
         "Game executable not found. Please set the correct path in the Game tab.",
         "Game Not Found"},
        {"empty path", "", false,
         "Game executable not found. Please set the correct path in the Game tab.",
         "Game Not Found"},
        {"start fails", game.string(), false, "Failed to launch game: no wine here", "Error"},
        {"started", game.string(), true, "", ""},
    };
    // The start itself is replaced below, so a file that merely exists is enough for the rows that
    // use the real path.
    test::write_text(game, "MZ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            ConfigManager config;
            config.set("Game", "game_path", c.game_path);
        }
        launch_answer = true;
        // The dialog is created without being shown, to leave room for replacing start_game. The
        // launch question follows once it shows, and a yes leads straight to that call.
        create(default_options());
        std::vector<std::string> started;
        // The error text is filled in even when the start succeeds, so the "started" row also
        // proves that the text is ignored after a success. The function refers to variables of
        // this loop round and must not be called after it.
        dialog->start_game = [&](const std::string& path, std::string& error) {
            started.push_back(path);
            error = "no wine here";
            return c.starts;
        };
        dialog->Show();
        ASSERT_TRUE(pump_until([&] { return launch_questions == 1; }));
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(started, std::vector<std::string>{game.string()});
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].message, c.message);
            EXPECT_EQ(boxes[0].caption, c.caption);
            EXPECT_TRUE(boxes[0].style & wxICON_ERROR);
        }
        // The profile is not read again after the start.
        EXPECT_TRUE(dialog->profile_missing);
    }
}

TEST_F(ConfigWindowTest, NameFieldStatesAsTypedRestoredAndSaved) {
    open();
    // Saving and verifying exclude each other in these states. The login test takes the name from
    // the profile file, so it is offered only while the field agrees with that file, and the
    // tooltip explains why it is not.
    auto expect_state = [&](bool save, bool verify) {
        EXPECT_EQ(dialog->save_name_button->IsEnabled(), save);
        EXPECT_EQ(dialog->verify_button->IsEnabled(), verify);
        EXPECT_EQ(dialog->verify_button->GetToolTipText(),
                  verify ? "Verify login with Lobby" : "Save changes to enable verification");
    };
    EXPECT_EQ(dialog->player_name_field->GetValue(), LOBBY_PLAYER);
    expect_state(false, true);
    // SetValue sends the text event just as typing does, so the buttons update without another
    // call. ChangeValue would not send it.
    dialog->player_name_field->SetValue("Wraith2");
    expect_state(true, false);
    // The comparison ignores blanks at the ends: "  Wraith " equals the stored name, so there is
    // nothing to save and verifying is allowed again.
    dialog->player_name_field->SetValue("  Wraith ");
    expect_state(false, true);

    // Blanks only: refused, nothing written.
    const std::string profile_before = test::read_text(profile_file());
    dialog->player_name_field->SetValue("   ");
    dialog->on_update_player_name();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Player Name cannot be empty.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(test::read_text(profile_file()), profile_before);
    // The refusal is removed from the record, so the count of one below is about the successful
    // save alone.
    boxes.clear();

    dialog->player_name_field->SetValue(" Specter ");
    expect_state(true, false);
    dialog->on_update_player_name();
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Player Name saved successfully!");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Player Name saved: Specter");
    EXPECT_EQ(boxes[0].caption, "Success");
    EXPECT_TRUE(boxes[0].style & wxICON_INFORMATION);
    // Once saved, the new name is the one on disk. The field no longer counts as changed, and the
    // buttons swap back.
    expect_state(false, true);
    // A new PlayerProfile reads the file again, so this checks what was written and not what the
    // dialog remembers.
    EXPECT_EQ(PlayerProfile(public_.data_folder()).get_player_name(), "Specter");
}

TEST_F(ConfigWindowTest, NameSaveFailureIsShown) {
    open();
    // The profile vanished after the dialog read it.
    fs::remove(profile_file());
    dialog->player_name_field->SetValue("Specter");
    dialog->on_update_player_name();
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Error saving Player Name.");
    ASSERT_EQ(boxes.size(), 1u);
    // The box gives the reason while the status line above stays general. The failure has to be
    // reported in both places.
    EXPECT_EQ(boxes[0].message, "Failed to save Name: Profile file not found.");
    EXPECT_EQ(boxes[0].caption, "Error");
}

TEST_F(ConfigWindowTest, SwitchingProfilesWithAndWithoutAName) {
    // The file exists but no name can be read from it. The dialog treats this like a missing
    // profile, with the same placeholder and the same disabled controls.
    write_profile("Profile001.gdb", "no name in here, just bytes");
    open();
    ASSERT_NE(dialog->profile_choice, nullptr);
    dialog->profile_choice->SetStringSelection("Profile001.gdb");
    // Changing the selection from code sends no event in wxWidgets, so the handler is called by
    // hand.
    dialog->on_profile_changed();
    // The choice of profile is stored as soon as it changes, without Save, and even when the
    // chosen profile has no readable name.
    EXPECT_EQ(setting("Player", "selected_profile"), "Profile001.gdb");
    EXPECT_TRUE(dialog->profile_missing);
    EXPECT_EQ(dialog->player_name_field->GetValue(), "No profile found");
    EXPECT_FALSE(dialog->player_name_field->IsEnabled());
    EXPECT_FALSE(dialog->save_name_button->IsEnabled());
    EXPECT_FALSE(dialog->verify_button->IsEnabled());

    // Switching back must undo everything the unreadable profile did: the field is enabled again,
    // the stored name replaces the placeholder, and verifying is possible.
    dialog->profile_choice->SetStringSelection("Profile000.gdb");
    dialog->on_profile_changed();
    EXPECT_EQ(setting("Player", "selected_profile"), "Profile000.gdb");
    EXPECT_FALSE(dialog->profile_missing);
    EXPECT_TRUE(dialog->player_name_field->IsEnabled());
    EXPECT_EQ(dialog->player_name_field->GetValue(), LOBBY_PLAYER);
    EXPECT_FALSE(dialog->save_name_button->IsEnabled());
    EXPECT_TRUE(dialog->verify_button->IsEnabled());
}

// A game-sized profile: a small header, the key at 16, the name at 28, then words of which many
// point into the rest of the file (offsets the game follows).
std::string le32(std::uint32_t v) {
    // Writes the lowest byte first whatever the byte order of the machine: 3 becomes 03 00 00 00,
    // and 0x01020304 becomes 04 03 02 01.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return bytes;
}

// The inverse of le32: it starts at the highest byte and shifts the others in below it. The cast
// to unsigned char is needed because a negative char would be sign-extended and overwrite the
// higher bits. The caller must make sure that four bytes exist at the given position.
std::uint32_t read_le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

std::string game_profile(const std::string& name, std::size_t size) {
    // Four 4-byte pieces make up the 16-byte header, and the key fills the next 12 bytes. The
    // explicit length of 12 keeps the two zero bytes, which a plain C string would drop.
    std::string bytes = "GDB\x01" + le32(3) + le32(2) + le32(0) + std::string("PlayerName\0\0", 12);
    // The name is stored as UTF-16 with a two-byte terminator and then padded with zeros to a
    // multiple of four, which keeps the words that follow aligned. The length of the name
    // therefore decides where they begin.
    std::string field = utf16(name) + std::string(2, '\0');
    while (field.size() % 4) field += '\0';
    bytes += field;
    // This is the first byte after the name field. Offsets from here on are the ones that must
    // move when a rename changes the length of the field.
    const std::size_t p = bytes.size();
    // The seed is fixed and the sequence of mt19937 is set by the C++ standard, so the same
    // profile is built on each run and platform.
    std::mt19937 random(4242);
    while (bytes.size() < size) {
        std::uint32_t word = static_cast<std::uint32_t>(random());
        switch (random() % 4) {
            case 0:
            case 1:
                // The word is folded into the range from p up to size. With p = 44 and size =
                // 6144, a draw of 10000 becomes 44 + 10000 % 6100 = 3944. The divisor cannot be
                // zero, because the loop runs only while size is greater than p.
                word = static_cast<std::uint32_t>(p + word % (size - p));  // into the rest
                break;
            case 2:
                // These small values mostly lie below p and must survive a rename. With p = 44,
                // the values 44 to 63 still count as offsets into the rest, and the rename test
                // judges them by their value, not by how they were made.
                word %= 64;  // small numbers
                break;
            default:
                break;
        }
        bytes += le32(word);
    }
    return bytes;
}

TEST_F(ConfigWindowTest, RenameThroughTheDialogKeepsAGameSizedProfileIntact) {
    // The name field starts after the 16-byte header and the 12-byte key.
    constexpr std::size_t S = 28;
    // With "Wraith" the random part begins at byte 44, so 6144 bytes leave room for 1525 words,
    // enough to meet each kind many times.
    const std::string before = game_profile(LOBBY_PLAYER, 6 * 1024);
    write_profile("Profile000.gdb", before);
    open();
    ASSERT_EQ(dialog->player_name_field->GetValue(), LOBBY_PLAYER);
    dialog->player_name_field->SetValue("Specter of Wraith");
    dialog->on_update_player_name();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(boxes[0].caption, "Success") << boxes[0].message;

    const std::string after = test::read_text(profile_file());
    EXPECT_EQ(PlayerProfile(public_.data_folder()).get_player_name(), "Specter of Wraith");
    // Every byte before the field is as it was.
    EXPECT_EQ(after.substr(0, S), before.substr(0, S));
    // "Wraith" takes 6 * 2 + 2 = 14 bytes, padded to 16. The new name has 17 characters and takes
    // 17 * 2 + 2 = 36 bytes, which needs no padding. The rest of the file therefore moves by 20
    // bytes.
    const std::size_t old_field = 16, new_field = 36;  // "Wraith" and the new name, padded
    EXPECT_EQ(after.substr(S, new_field), utf16("Specter of Wraith") + std::string(2, '\0'));
    // Signed arithmetic keeps this difference meaningful for a shorter new name too, where an
    // unsigned subtraction would wrap around.
    const std::int64_t shift = static_cast<std::int64_t>(new_field - old_field);
    ASSERT_EQ(static_cast<std::int64_t>(after.size()) - static_cast<std::int64_t>(before.size()),
              shift);
    // Every later word is unchanged, or moved by exactly the shift when it pointed into the rest.
    const std::size_t p = S + old_field;
    std::size_t moved = 0;
    // The index i runs over the new file, and i - shift is the place of the same word in the old
    // one. The loop starts at 28 + 36 = 64, which matches byte 44 of the old file.
    for (std::size_t i = S + new_field; i + 4 <= after.size(); i += 4) {
        const std::uint32_t old_word = read_le32(before, i - shift);
        // This is false for the word that ends exactly at the end of the file. That last word is
        // expected to stay as it was, even if its value looks like an offset.
        const bool examined = i + 4 < after.size();
        // The old value is compared with the old layout: from p inclusive up to the old size
        // exclusive. An offset of 3944 qualifies and becomes 3964, while a value equal to the old
        // file size stays as it is.
        const bool points_into_rest = old_word >= p && old_word < before.size();
        const std::uint32_t want =
            examined && points_into_rest ? static_cast<std::uint32_t>(old_word + shift) : old_word;
        ASSERT_EQ(read_le32(after, i), want) << "word at " << i;
        moved += want != old_word;
    }
    // Guards against a loop that passes because nothing had to move. About half of the 1525 words
    // were built as offsets, so far more than 100 must have changed.
    EXPECT_GT(moved, 100u);
    // The backup holds the old file.
    EXPECT_EQ(test::read_text(profile_file().string() + ".bak"), before);
}

// ---- Lobby login test
// ----------------------------------------------------------------------------

TEST_F(ConfigWindowTest, VerifySucceedsAgainstTheLobby) {
    open();
    verify_and_wait();
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Verification successful.");
    // The result was about the name as it was: editing the name takes it away.
    dialog->player_name_field->SetValue("Wraith2");
    EXPECT_EQ(dialog->verify_status->GetLabel(), "");
    dialog->player_name_field->SetValue(LOBBY_PLAYER);
    // A success appears in the status line alone. Boxes are kept for outcomes the user has to act
    // on.
    EXPECT_TRUE(boxes.empty());
    // The recorded result tells what the lobby said about the name and key: "success" here and
    // "auth_failed" after a refusal. Server errors and failed connections prove nothing about
    // them, and the tests below expect no entry for those.
    EXPECT_EQ(credentials, std::vector<std::string>{"success"});
    const auto logins = lobby_->requests("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].field("username"), LOBBY_PLAYER);
    EXPECT_EQ(logins[0].field("cdkey"), LOBBY_CD_KEY);
    // The lobby's state is the lobby's: the dialog only tested the login.
    EXPECT_TRUE(dialog->notebook->IsEnabled());
    EXPECT_TRUE(dialog->save_button->IsEnabled());
}

TEST_F(ConfigWindowTest, VerifyRefusals) {
    // The status line and the box can differ. A 401 puts its reason, or "HTTP 401" when there is
    // no JSON, into both, while a refusal inside a normal answer leaves the status line general
    // and gives the reason in the box.
    struct Case {
        const char* what;
        std::function<void(sim::LobbyService&)> arrange;
        std::string status, box;
    } cases[] = {
        {"401 with JSON",
         [](sim::LobbyService& lobby) {
             lobby.set_refusal_style(sim::LobbyRefusalStyle::http_401, "Key and name differ.");
         },
         "Verification failed: Key and name differ.", "Lobby Login Failed: Key and name differ."},
        {"401 without JSON",
         [](sim::LobbyService& lobby) {
             lobby.set_fault("login", sim::LobbyFault::answer(401, "<h1>Unauthorized</h1>"));
         },
         "Verification failed: HTTP 401", "Lobby Login Failed: HTTP 401"},
        {"refused status",
         [](sim::LobbyService& lobby) {
             lobby.set_refusal_style(sim::LobbyRefusalStyle::status_200, "You are banned.");
         },
         "Verification failed.", "Lobby Login Failed: You are banned."},
    };
    set_cd_key("WRONG-KEY");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fault set by the second row would otherwise still answer the login of the third,
        // which is meant to meet the refusal it arranges itself.
        lobby_->clear_faults();
        c.arrange(*lobby_);
        open();
        verify_and_wait();
        EXPECT_EQ(dialog->verify_status->GetLabel(), c.status);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].message, c.box);
        EXPECT_EQ(boxes[0].caption, "Authentication Error");
        EXPECT_TRUE(boxes[0].style & wxICON_ERROR);
        EXPECT_EQ(credentials, std::vector<std::string>{"auth_failed"});
    }
}

TEST_F(ConfigWindowTest, VerifyReportsAServerError) {
    lobby_->set_fault("login", sim::LobbyFault::answer(500, "{\"status\":\"error\"}"));
    open();
    verify_and_wait();
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Verification failed: HTTP 500");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(credentials.empty());
    // An answer with status 500 still means that the lobby was reached, so there is a single
    // request. Repeated attempts are for failed connections.
    EXPECT_EQ(lobby_->requests("login").size(), 1u);
}

TEST_F(ConfigWindowTest, VerifyGivesUpAfterFiveUnreachableAttempts) {
    open();
    // Nothing is expected to listen on this loopback port, so each attempt fails at the
    // connection. The address is typed into the field and not saved, which is enough for the login
    // test to use it.
    dialog->url_fields[cw::LOBBY_URL_FIELD]->SetValue("http://127.0.0.1:9/api/lobby.php");
    verify_and_wait();
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Verification failed: Connection error.");
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix. The text after "Error: " comes from the network layer and is not compared.
    EXPECT_EQ(boxes[0].message.rfind("Could not connect to the lobby server after 5 attempts.\n"
                                     "Error: ",
                                     0),
              0u)
        << boxes[0].message;
    EXPECT_EQ(boxes[0].caption, "Connection Error");
    EXPECT_TRUE(boxes[0].style & wxICON_WARNING);
    // Four 1-second pauses between the five attempts, through the sleeper.
    EXPECT_EQ(sleeper_.pauses, std::vector<std::chrono::milliseconds>(4, 1000ms));
    EXPECT_TRUE(credentials.empty());
    EXPECT_TRUE(lobby_->requests("login").empty());
}

TEST_F(ConfigWindowTest, VerifyUsesTheLobbyFieldAsTyped) {
    // The stored endpoint is a closed port; the field, not saved, names the lobby.
    {
        ConfigManager config;
        config.set("Advanced", "lobby_url", "http://127.0.0.1:9/api/lobby.php");
    }
    open();
    // The blanks around the address must be removed before the request is made. The stored address
    // leads nowhere, so a success proves that the field was used.
    dialog->url_fields[cw::LOBBY_URL_FIELD]->SetValue("  " + lobby_url() + " ");
    verify_and_wait();
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Verification successful.");
    EXPECT_EQ(lobby_->requests("login").size(), 1u);

    // Emptied but not saved: the stored endpoint is not used either.
    dialog->url_fields[cw::LOBBY_URL_FIELD]->SetValue(" ");
    // The first part of the test left a login in the record. Clearing it lets the check below
    // prove that the emptied field caused no request.
    lobby_->clear_requests();
    // The handler is called directly because no test should start. With the address missing it has
    // to give up before any worker runs, so there is nothing to wait for and verifying() is
    // already false.
    dialog->on_verify_player_cdkey();
    EXPECT_FALSE(dialog->verifying());
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Lobby Error: Lobby URL not configured.");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(lobby_->requests().empty());
    EXPECT_EQ(setting("Advanced", "lobby_url"), "http://127.0.0.1:9/api/lobby.php");
}

TEST_F(ConfigWindowTest, VerifyRequestFailureIsNotRetried) {
    open();
    // Without a scheme the address is not usable for a request. Trying again could not change
    // that, so the test ends after one attempt and the sleeper records no pauses.
    dialog->url_fields[cw::LOBBY_URL_FIELD]->SetValue("lobby.example/api/lobby.php");
    verify_and_wait();
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Verification failed.");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message.rfind("Request failed: ", 0), 0u) << boxes[0].message;
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_TRUE(sleeper_.pauses.empty());
}

TEST_F(ConfigWindowTest, VerifyWithoutNameOrKey) {
    set_cd_key("");
    open();
    dialog->on_verify_player_cdkey();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "CD-Key Missing");
    EXPECT_TRUE(boxes[0].style & wxICON_ERROR);
    EXPECT_FALSE(dialog->verifying());
    // The missing key is noticed before anything is sent. An empty key must not reach the lobby as
    // a login attempt.
    EXPECT_TRUE(lobby_->requests().empty());

    boxes.clear();
    set_cd_key(LOBBY_CD_KEY);
    // The profile is overwritten while the dialog is open and its field still shows the old name.
    // The failure below shows that the name is read from the file at the moment of the test and
    // not taken from the field.
    write_profile("Profile000.gdb", "no name here");
    dialog->on_verify_player_cdkey();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Could not read Player Name from game profile.");
    EXPECT_EQ(boxes[0].caption, "Player Name Missing");
    EXPECT_TRUE(boxes[0].style & wxICON_WARNING);
    EXPECT_TRUE(lobby_->requests().empty());
}

// Five time-outs in a row: the request runs on a worker, the controls wait disabled, and the
// dialog's event loop keeps turning (a timer keeps firing, each failed attempt shows).
TEST_F(ConfigWindowTest, SlowLobbyNeverFreezesTheDialog) {
    // The answer takes far longer than the 600 ms allowed for an attempt, so all five time out.
    // Together with four pauses of 20 ms that makes about 3.1 seconds, well inside the 20 seconds
    // the test waits.
    lobby_->set_fault("login", sim::LobbyFault::delayed(5s));
    ConfigWindowOptions options = default_options();
    // Long enough that each attempt's text is seen even when the machine is busy.
    options.login_test.timeout = 600ms;
    options.login_test.pause = 20ms;
    // This test needs pauses that really pass, so that the status texts between the attempts can
    // be seen. The sleeper used by the other tests is replaced for that reason.
    options.login_test.sleeper = real_sleeper();
    open(options);

    int ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    timer.Start(20);

    dialog->on_verify_player_cdkey();
    // The handler has already returned while the test is still running, which is the first sign
    // that the request is not made on the dialog's own thread.
    ASSERT_TRUE(dialog->verifying());
    EXPECT_EQ(dialog->verify_status->GetLabel(), "Verifying...");
    EXPECT_FALSE(dialog->notebook->IsEnabled());
    EXPECT_FALSE(dialog->save_button->IsEnabled());
    // Close stays available during the test, so the user does not have to wait for a slow lobby
    // before leaving.
    EXPECT_TRUE(dialog->close_button->IsEnabled());

    std::vector<std::string> seen;
    ASSERT_TRUE(pump_until(
        [&] {
            const std::string label = dialog->verify_status->GetLabel().utf8_string();
            // Only changes are recorded. The label is read over and over while events are pumped,
            // and without this check the list would fill with repeats of the same text.
            if (seen.empty() || seen.back() != label) seen.push_back(label);
            return !dialog->verifying();
        },
        20s));
    timer.Stop();
    // About 3.1 seconds of a 20 ms timer would give some 150 ticks on an idle machine. Asking for
    // 25 leaves room for a busy one and still fails if the loop is blocked by the requests.
    EXPECT_GE(ticks, 25) << "the event loop stood still";
    EXPECT_EQ(seen.back(), "Verification failed: Connection error.");
    // The loop stops at 4 because the fifth failure ends the test, and its text is the final
    // "Connection error." and not another attempt message.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        const std::string text = "Connection attempt " + std::to_string(attempt) + "/5 failed.";
        EXPECT_NE(std::find(seen.begin(), seen.end(), text), seen.end()) << text;
    }
    EXPECT_TRUE(dialog->notebook->IsEnabled());
    EXPECT_TRUE(dialog->save_button->IsEnabled());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Connection Error");
    EXPECT_NE(boxes[0].message.find("Error: "), std::string::npos);
}

// Closing the dialog while the lobby is slow drops the late outcome.
TEST_F(ConfigWindowTest, ClosingDuringTheTestDropsItsOutcome) {
    lobby_->set_fault("login", sim::LobbyFault::delayed(400ms));
    open();
    dialog->on_verify_player_cdkey();
    ASSERT_TRUE(dialog->verifying());
    dialog->on_cancel();
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    // Destroying a top-level window in wxWidgets is deferred until the event loop is idle. The
    // pointer is cleared at once, so that nothing uses the dialog while it waits for deletion or
    // afterwards.
    dialog->Destroy();
    dialog = nullptr;
    // Waiting until the lobby has the login makes sure that a request was really under way when
    // the dialog closed. Otherwise the empty records below would prove nothing.
    ASSERT_TRUE(pump_until([&] { return lobby_->requests("login").size() == 1; }));
    // Long enough for the answer to come back and be dropped.
    pump_until([] { return false; }, 800ms);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(credentials.empty());
}

// ---- Game tab
// ------------------------------------------------------------------------------------

TEST_F(ConfigWindowTest, BrowseStoresThePathAndAsksForARestart) {
    open();
    dialog->friend_field->SetValue("Ember");
    dialog->add_friend();  // not saved: Browse ends the dialog without Save

    // No path stands for a cancelled file chooser. The dialog must stay open and ask for no
    // reload.
    chosen_path = std::nullopt;
    dialog->on_browse_game_path();
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(reloads, 0);

    chosen_path = "/games/FEAR Combat/FEARMP.exe";
    dialog->on_browse_game_path();
    EXPECT_EQ(dialog->game_path_field->GetValue(), *chosen_path);
    // The path is stored immediately, without Save. The dialog then ends with wxID_OK, but this
    // does not mean that its other edits were written, as the friend added above shows.
    EXPECT_EQ(setting("Game", "game_path"), *chosen_path);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(setting("Friends", "friend_names"), "");
}

TEST_F(ConfigWindowTest, MouseFixStatusAndToggle) {
    const fs::path game = game_.path() / "FEARMP.exe";
    test::write_text(game, "MZ");
    {
        ConfigManager config;
        config.set("Game", "game_path", game.string());
    }
    // Without the archive the fix cannot be installed.
    open();
    EXPECT_EQ(dialog->hid_fix_status->GetLabel(), "FPS Fix: Not Available");
    EXPECT_FALSE(dialog->hid_fix_button->IsEnabled());

    test::write_text(tools_.path() / "HIDFIX.zip",
                     sim::DirectxService::build_archive({{"HIDFIX/x86/dinput8.dll", "MZ fix"}}));
    // The archive was added after the first dialog had been built, so a new one is opened to look
    // for it again.
    open();
    EXPECT_EQ(dialog->hid_fix_status->GetLabel(), "FPS Fix: Not Installed");
    EXPECT_EQ(dialog->hid_fix_status->GetForegroundColour(), wxColour(100, 0, 0));
    EXPECT_EQ(dialog->hid_fix_button->GetLabel(), "Install");
    EXPECT_TRUE(dialog->hid_fix_button->IsEnabled());

    // The first answer is no. The question must have been asked, but no file may be written and no
    // result shown.
    yes_answer = false;
    dialog->on_toggle_hid_fix();
    EXPECT_EQ(questions, std::vector<std::string>{"Install FPS HID Fix? (Requires Admin)"});
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(fs::exists(game_.path() / "dinput8.dll"));

    yes_answer = true;
    dialog->on_toggle_hid_fix();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "FPS HID Fix installed successfully.");
    EXPECT_EQ(boxes[0].caption, "Info");
    EXPECT_TRUE(boxes[0].style & wxICON_INFORMATION);
    // The file lands next to the game's executable under its bare name, without the HIDFIX/x86
    // folders it has inside the archive.
    EXPECT_EQ(test::read_text(game_.path() / "dinput8.dll"), "MZ fix");
    // The same dialog has to refresh its status, colour and button after the installation, without
    // being opened again.
    EXPECT_EQ(dialog->hid_fix_status->GetLabel(), "FPS Fix: Installed");
    EXPECT_EQ(dialog->hid_fix_status->GetForegroundColour(), wxColour(0, 100, 0));
    EXPECT_EQ(dialog->hid_fix_button->GetLabel(), "Uninstall");

    boxes.clear();
    // The same handler installs or removes depending on the current state. The fix is installed
    // now, so this call asks about removal, and the answer is still set to yes.
    dialog->on_toggle_hid_fix();
    EXPECT_EQ(questions.back(), "Uninstall FPS HID Fix (dinput8.dll)?");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "FPS HID Fix uninstalled.");
    EXPECT_FALSE(fs::exists(game_.path() / "dinput8.dll"));
    EXPECT_EQ(dialog->hid_fix_status->GetLabel(), "FPS Fix: Not Installed");
}

TEST_F(ConfigWindowTest, DirectxStatus) {
    open();
    EXPECT_EQ(dialog->dx9_status->GetLabel(),
              "DirectX 9: Not Found (no web installer: Install downloads it)");
    EXPECT_EQ(dialog->dx9_status->GetForegroundColour(), wxColour(100, 0, 0));
    EXPECT_EQ(dialog->dx9_button->GetLabel(), "Install");
    EXPECT_TRUE(dialog->dx9_button->IsEnabled());

    // Both files go into both system folders, so the result does not depend on which of the two
    // folders is examined.
    for (const char* dll : {"d3dx9_27.dll", "d3dx9_43.dll"})
        test::write_text(system_.path() / "SysWOW64" / dll, "MZ");
    for (const char* dll : {"d3dx9_27.dll", "d3dx9_43.dll"})
        test::write_text(system_.path() / "System32" / dll, "MZ");
    open();
    EXPECT_EQ(dialog->dx9_status->GetLabel(), "DirectX 9: Installed");
    EXPECT_EQ(dialog->dx9_status->GetForegroundColour(), wxColour(0, 100, 0));
    EXPECT_EQ(dialog->dx9_button->GetLabel(), "Installed");
    EXPECT_FALSE(dialog->dx9_button->IsEnabled());
}

TEST_F(ConfigWindowTest, DirectxWebInstallerOfferedOnlyWhenItShips) {
    open();
    dx9_choice = std::nullopt;  // cancelled: nothing else happens
    dialog->on_install_dx9();
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(dx9_questions.size(), 1u);
    // This is a reference into the record of questions, which starts afresh when the next dialog
    // opens, so it is used only before that.
    const cw::Dx9Question& without = dx9_questions[0];
    ASSERT_EQ(without.choices.size(), 1u);
    EXPECT_EQ(without.choices[0].label, "Offline Installer (Download)");
    EXPECT_NE(without.message.find("Web Installer - not available"), std::string::npos);

    // An archive without the installer in it: offered, and its failure is shown.
    test::write_text(tools_.path() / "dxwebsetup.zip",
                     sim::DirectxService::build_archive({{"readme.txt", "no installer"}}));
    open();
    // The archive's presence alone makes the web installer an option. Its content is looked at
    // when the installer is chosen, and that is where this archive fails.
    dx9_choice = cw::Dx9Method::web;
    dialog->on_install_dx9();
    ASSERT_EQ(dx9_questions.size(), 1u);
    EXPECT_EQ(dx9_questions[0].message,
              "Selected Install Method:\n"
              "\n"
              "1. Web Installer (Approx 300KB) - Recommended\n"
              "   Runs the official Microsoft Web Setup.\n"
              "\n"
              "2. Offline Installer (82MB) - Fallback\n"
              "   Downloads the full redistributable suitable for offline installs.");
    ASSERT_EQ(dx9_questions[0].choices.size(), 2u);
    EXPECT_EQ(dx9_questions[0].choices[0].label, "Web Installer (Recommended)");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Failed: dxwebsetup.exe not found in archive.");
    EXPECT_EQ(boxes[0].caption, "Error");
    // The hint about the missing web installer is gone because an archive now exists, although
    // running it failed and DirectX is still not found.
    EXPECT_EQ(dialog->dx9_status->GetLabel(), "DirectX 9: Not Found");
}

// The offline download against the simulator over HTTPS, through the progress dialog.
class ConfigWindowDirectxTest : public ConfigWindowTest {
  protected:
    // The base fixture has to run first, because the settings written at the end depend on it. A
    // skip or a failed assertion in here makes GoogleTest leave out the test body, so the tests
    // can rely on a running site.
    void SetUp() override {
        ConfigWindowTest::SetUp();
        if (!test::https_servers()) GTEST_SKIP() << test::NO_HTTPS_SERVERS;
        ASSERT_TRUE(test::TestCertificate::get().ok());
        directx_site_ = std::make_unique<test::LoopbackSite>(
            test::Scheme::https, [this](httplib::Server& server) { directx_.attach(server); });
        ASSERT_TRUE(directx_site_->running());
        ConfigManager config;
        // The download address is read from the settings, so storing the simulator's address sends
        // the dialog there instead of to the real server.
        config.set("Advanced", "directx_url", directx_site_->base());
    }
    // The simulator's certificate comes from the test itself and is not known to the system.
    // Passing it as the certificate authority file lets the HTTPS download succeed with
    // certificate checking still in effect.
    void open_trusting() {
        ConfigWindowOptions options = default_options();
        options.dependency_options.ca_file = test::TestCertificate::get().cert();
        open(options);
    }
    sim::DirectxService directx_;
    // Declared after directx_ on purpose: members are destroyed in reverse order, so the site goes
    // away before the service whose handlers it calls.
    std::unique_ptr<test::LoopbackSite> directx_site_;
};

TEST_F(ConfigWindowDirectxTest, OfflineInstallDownloadsAndStartsTheInstaller) {
    if (test::ON_WINDOWS) GTEST_SKIP() << test::NO_SIGNED_STAND_IN;
    // Stands in for wine and has to exist before the installation begins, since the installer is
    // started inside that call.
    test::FakeWine wine;
    open_trusting();
    dx9_choice = cw::Dx9Method::offline;
    dialog->on_install_dx9();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "DirectX Installer launched.");
    EXPECT_EQ(boxes[0].caption, "Install Launched");
    EXPECT_TRUE(boxes[0].style & wxICON_INFORMATION);
    // Kept in the data folder; the program's own folder is not written.
    EXPECT_TRUE(fs::exists(public_.data_folder() / DX_OFFLINE_ARCHIVE));
    EXPECT_TRUE(fs::is_empty(tools_.path()));
    // The progress dialog is gone again.
    for (wxWindow* window : wxTopLevelWindows)
        EXPECT_FALSE(dynamic_cast<wxGenericProgressDialog*>(window) && window->IsShown());
}

TEST_F(ConfigWindowDirectxTest, AbortEndsTheDownload) {
    if (test::ON_WINDOWS)
        GTEST_SKIP() << "Windows shows its own progress dialog (a task dialog on a thread of its "
                        "own), which has no button this test can press";
    // Slow enough that the abort always comes before the last byte, even on a busy machine.
    directx_.set_slow(true, 16, 20ms);
    open_trusting();
    // Presses the progress dialog's abort button as soon as it shows.
    bool pressed = false;
    wxTimer presser;
    // The call to on_install_dx9() below does not return before the download ends, so the press
    // has to come from a timer that fires while the progress dialog processes events. It must be
    // started before that call.
    presser.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* progress = dynamic_cast<wxGenericProgressDialog*>(window);
            wxWindow* abort = progress ? progress->FindWindow(wxID_CANCEL) : nullptr;
            // Skips windows without an abort button and makes sure that the press happens once,
            // even if the timer fires again before the dialog closes.
            if (!abort || pressed) continue;
            wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
            click.SetEventObject(abort);
            // The event is processed on the spot, as if the button had been clicked, so the abort
            // is registered before the timer handler returns.
            abort->GetEventHandler()->ProcessEvent(click);
            pressed = true;
        }
    });
    presser.Start(50);
    dx9_choice = cw::Dx9Method::offline;
    dialog->on_install_dx9();
    presser.Stop();
    // Without this check, a download that failed for another reason would give the same message
    // and pass as an abort.
    EXPECT_TRUE(pressed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Failed: Failed to download offline installer.");
    EXPECT_EQ(boxes[0].caption, "Error");
    // An aborted download must not leave an archive under the final name, where it could later be
    // taken for a complete one.
    EXPECT_FALSE(fs::exists(public_.data_folder() / DX_OFFLINE_ARCHIVE));
    EXPECT_TRUE(fs::is_empty(tools_.path()));
    EXPECT_EQ(dialog->dx9_status->GetLabel(),
              "DirectX 9: Not Found (no web installer: Install downloads it)");
}

}  // namespace
}  // namespace tarnwick::ui
