/*
 * Runs ConfigManager against real files in a temporary public folder, from creating and completing
 * the settings file to typed reads, profiles, the CD key and failed writes. A store takes no path
 * and finds the file by itself, so constructing another ConfigManager inside a test acts as a new
 * start of the program, while stores made earlier keep their own copy in memory. That difference
 * is how the tests tell what reached the disk from what is merely remembered. Expected text is
 * built from new_file_text and compared through file_text, which hides the system's line ending.
 * Tests that need a failing write put a FileSizeLimit around it and are skipped where that is not
 * supported.
 */
#include "services/settings/config_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "platform/line_ending.h"
#include "services/settings/ini_document.h"
#include "test_support.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The whole text of a fresh settings file, in the order the store writes it: sections and keys in
// a fixed order and a blank line after each section, the last one included. The addresses come
// from the DEFAULT_ constants and follow them, while the other values are spelled out, so changing
// one of those defaults needs a change here as well.
std::string new_file_text() {
    return "[General]\n"
           "ui_style = FEAR\n"
           "update_frequency = 0\n"
           "minimize_to_tray = True\n"
           "\n"
           "[Player]\n"
           "player_name = YourPlayerName\n"
           "selected_profile = \n"
           "\n"
           "[Friends]\n"
           "friend_names = \n"
           "\n"
           "[Favorites]\n"
           "server_list = \n"
           "\n"
           "[Notifications]\n"
           "notify_friend_join = True\n"
           "notify_friend_leave = True\n"
           "notify_favorite_join = True\n"
           "notify_favorite_leave = True\n"
           "notify_lobby_join = True\n"
           "notify_lobby_leave = True\n"
           "suppress_ingame = True\n"
           "\n"
           "[Game]\n"
           "game_path = C:\\Program Files (x86)\\Sierra\\FEAR Combat (SEC2)\\FEARMP.exe\n"
           "\n"
           "[Advanced]\n"
           "server_list_url = " +
           std::string(DEFAULT_SERVER_LIST_URL) +
           "\n"
           "server_list_url_2 = " +
           std::string(DEFAULT_SERVER_LIST_URL_2) +
           "\n"
           "motd_url = " +
           std::string(DEFAULT_MOTD_URL) +
           "\n"
           "update_check_url = " +
           std::string(DEFAULT_UPDATE_CHECK_URL) +
           "\n"
           "lobby_url = " +
           std::string(DEFAULT_LOBBY_URL) +
           "\n"
           "\n";
}

// The default settings with one key left out, as an older version of the file would hold them.
std::string defaults_without(std::string_view section, std::string_view key) {
    IniDocument doc;
    // A setting is left out only if both section and key match, so a key of the same name in
    // another section would stay.
    for (const auto& d : DEFAULT_SETTINGS)
        if (!(d.section == section && d.key == key))
            doc.set(d.section, d.key, std::string(d.value));
    return doc.serialize("\n");
}

// public_folder has to come before file, whose initialiser asks it for the data folder. The first
// test checks that a store built without arguments uses this same path.
struct ConfigTest : ::testing::Test {
    test::TempPublicFolder public_folder;
    fs::path file = public_folder.data_folder() / "launcher_config.ini";

    void write_file(const std::string& text) { test::write_text(file, text); }
    // The file's text with the system's line ending ("\r\n" on Windows) shown as "\n".
    std::string file_text() const {
        std::string text = test::read_text(file);
        const std::string_view ending = platform::TEXT_LINE_ENDING;
        if (ending == "\n") return text;
        std::string out;
        // Replaces each whole ending by one line feed and copies other bytes singly. With "\r\n",
        // the text "a\r\nb" gives 'a' at 0, a line feed at 1 with a jump to 3, then 'b'. A lone
        // "\r" does not match and stays in the result, so a stray one can still be noticed.
        for (std::size_t i = 0; i < text.size();) {
            bool at_ending = text.compare(i, ending.size(), ending) == 0;
            out += at_ending ? '\n' : text[i];
            i += at_ending ? ending.size() : 1;
        }
        return out;
    }
};

TEST_F(ConfigTest, FirstStoreCreatesTheDefaultFileSecondFindsIt) {
    ConfigManager first;
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first.is_new_config);
    EXPECT_EQ(first.config_filename, file);
    EXPECT_EQ(file_text(), new_file_text());
    std::string native = new_file_text();
    // Rebuilds the expected text with the system's ending. The step is the length of that ending:
    // after "\r\n" is put in at 9 the search goes on at 11, whereas a step of 0 would find the
    // same line feed again at 10 and never finish.
    for (std::size_t at = 0; (at = native.find('\n', at)) != std::string::npos;
         at += platform::TEXT_LINE_ENDING.size())
        native.replace(at, 1, platform::TEXT_LINE_ENDING);
    EXPECT_EQ(test::read_text(file), native) << "every line ends as the system's text files do";

    // The second store finds the file written by the first, so it must neither call it new nor
    // alter its text.
    ConfigManager second;
    EXPECT_TRUE(second.ok());
    EXPECT_FALSE(second.is_new_config);
    EXPECT_EQ(file_text(), new_file_text()) << "a complete file is rewritten unchanged";
    EXPECT_EQ(second.get("Game", "game_path"), std::string(DEFAULT_GAME_PATH));
}

TEST_F(ConfigTest, MissingKeysAndSectionsAreCompletedAndOthersKept) {
    std::string text = defaults_without("Notifications", "suppress_ingame");
    // A user value, a key the table does not know, and no Advanced section at all.
    text.replace(text.find("ui_style = FEAR"), 15, "ui_style = legacy\ncustom_key = 42");
    // Advanced is the last section of the defaults, so erasing to the end removes it and nothing
    // else.
    text.erase(text.find("[Advanced]"));
    text += "[Extra]\nthing = kept\n";
    write_file(text);

    ConfigManager config;
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_FALSE(config.is_new_config);
    std::string expected = new_file_text();
    expected.replace(expected.find("ui_style = FEAR"), 15, "ui_style = legacy\ncustom_key = 42");
    std::string advanced = expected.substr(expected.find("[Advanced]"));
    expected.erase(expected.find("[Advanced]"));
    // A missing section is appended after those already in the file, so Advanced now follows
    // Extra. The missing suppress_ingame goes to the end of its own section, which is where the
    // default file has it anyway.
    expected += "[Extra]\nthing = kept\n\n" + advanced;
    // Completed keys go through set, which upgrades the message-of-the-day address.
    expected.replace(expected.find("motd_url = http://"), 18, "motd_url = https://");
    EXPECT_EQ(file_text(), expected);
}

TEST_F(ConfigTest, MotdAddressIsUpgradedToHttpsOnlyForThatKey) {
    ConfigManager config;
    EXPECT_EQ(config.get("Advanced", "motd_url"),
              "https://" + std::string(DEFAULT_MOTD_URL).substr(7));
    // Reading upgrades just the value handed out; the file changes when the key is set, as the
    // next lines show.
    EXPECT_NE(file_text().find("motd_url = http://"), std::string::npos) << "file keeps its text";

    config.set("Advanced", "motd_url", "http://example.test/motd");
    EXPECT_NE(file_text().find("motd_url = https://example.test/motd\n"), std::string::npos);
    // The rule goes by the key's name, whatever its section or letter case, and it covers the
    // caller's fallback too.
    EXPECT_EQ(config.get("Other", "MOTD_URL", "http://fallback.test"), "https://fallback.test");

    config.set("Advanced", "server_list_url", "http://example.test/list");
    // Other addresses keep plain http, even when they are set through the same call.
    EXPECT_EQ(config.get("Advanced", "server_list_url"), "http://example.test/list");
    EXPECT_EQ(config.get_server_list_urls()[0], "http://example.test/list");
}

TEST_F(ConfigTest, ServerListUrlsSkipEmptyValuesAndKeepFileOrder) {
    std::string text = new_file_text();
    // The length is that of "server_list_url = ", 18, plus the default address, so the key stays
    // in the file with an empty value. The search text includes " = " and so cannot match
    // server_list_url_2.
    text.replace(text.find("server_list_url = "), 18 + DEFAULT_SERVER_LIST_URL.size(),
                 "server_list_url = ");
    // Replacing zero characters inserts the line before lobby_url. The extra key is accepted
    // because of how its name begins, and it comes second in the result because it stands later in
    // the file.
    text.replace(text.find("lobby_url"), 0, "server_list_url_extra = http://third.test/list\n");
    write_file(text);
    ConfigManager config;
    EXPECT_EQ(config.get_server_list_urls(),
              (std::vector<std::string>{std::string(DEFAULT_SERVER_LIST_URL_2),
                                        "http://third.test/list"}));
}

TEST_F(ConfigTest, FavouritesAreExactEntriesWrittenWithoutBlanks) {
    ConfigManager config;
    EXPECT_TRUE(config.add_favorite_server("10.0.0.1", 27888));
    // Adding an entry that is already there reports false and leaves the list as it was.
    EXPECT_FALSE(config.add_favorite_server("10.0.0.1", 27888));
    EXPECT_TRUE(config.add_favorite_server("10.0.0.2", 27889));
    EXPECT_EQ(config.get("Favorites", "server_list"), "10.0.0.1:27888,10.0.0.2:27889");
    EXPECT_TRUE(config.is_favorite_server("10.0.0.2", 27889));
    // 2788 is the beginning of the stored port 27889; a search for the text inside the list would
    // wrongly find it.
    EXPECT_FALSE(config.is_favorite_server("10.0.0.2", 2788));

    // Blanks around entries and empty entries, as hand editing leaves them, are skipped on
    // reading. They vanish from the file once a removal writes the list again.
    config.set("Favorites", "server_list", " 1.2.3.4:5 , ,6.7.8.9:10 ,");
    EXPECT_EQ(config.get_favorite_servers(), (std::vector<std::string>{"1.2.3.4:5", "6.7.8.9:10"}));
    EXPECT_TRUE(config.remove_favorite_server("1.2.3.4", 5));
    EXPECT_FALSE(config.remove_favorite_server("1.2.3.4", 5));
    EXPECT_NE(file_text().find("server_list = 6.7.8.9:10\n"), std::string::npos);
}

TEST_F(ConfigTest, BooleansAndIntegersFallBackToTheDefaultWhenUnreadable) {
    ConfigManager config;
    struct BoolCase {
        const char* text;
        bool when_default_false;
        bool when_default_true;
    };
    // The words are matched without regard to case. For a recognised word both columns agree,
    // because the default plays no part; for "maybe" and the empty text the result is simply the
    // default passed in.
    for (const BoolCase& c : std::vector<BoolCase>{{"1", true, true},
                                                   {"YES", true, true},
                                                   {"True", true, true},
                                                   {"on", true, true},
                                                   {"0", false, false},
                                                   {"No", false, false},
                                                   {"FALSE", false, false},
                                                   {"off", false, false},
                                                   {"maybe", false, true},
                                                   {"", false, true}}) {
        config.set("Test", "flag", c.text);
        EXPECT_EQ(config.get_boolean("Test", "flag"), c.when_default_false) << c.text;
        EXPECT_EQ(config.get_boolean("Test", "flag", true), c.when_default_true) << c.text;
    }
    EXPECT_TRUE(config.get_boolean("Test", "missing", true));
    config.set("Test", "flag", false);
    EXPECT_EQ(config.get("Test", "flag"), "False");

    struct IntCase {
        const char* text;
        int expected;
    };
    // Blanks around the number and a single sign are accepted. A fraction, trailing letters, a
    // second sign, an empty text or a number too large for an int gives the default, here -1, and
    // not a partly read value such as 12 for "12abc".
    for (const IntCase& c : std::vector<IntCase>{{"42", 42},
                                                 {"-7", -7},
                                                 {"+3", 3},
                                                 {" 15 ", 15},
                                                 {"4.5", -1},
                                                 {"12abc", -1},
                                                 {"+-3", -1},
                                                 {"", -1},
                                                 {"99999999999", -1}}) {
        config.set("Test", "number", c.text);
        EXPECT_EQ(config.get_int("Test", "number", -1), c.expected) << c.text;
    }
    config.set("Test", "number", 60);
    EXPECT_EQ(config.get_int("Test", "number"), 60);
    EXPECT_EQ(config.get_int("Test", "missing"), 0);
}

TEST_F(ConfigTest, EveryValueReadsBackAsSetAndPlainOnesAreWrittenLiterally) {
    // The position in this list becomes the key, v0 to v18, and the checks at the end name v0, v2,
    // v12 and v18, so a new value belongs at the end. The nul entry needs its s suffix, without
    // which the string would stop at the zero byte.
    const std::vector<std::string> values = {
        "100%",
        "%(name)s %%",
        "C:\\Program Files (x86)\\new\\tab\\FEARMP.exe",
        "line one\nline two",
        "cr\rlf\r\n",
        "  leading and trailing  ",
        "\ttab",
        "\"quoted\"",
        "\"C:\\Games\\x.exe\"",
        "\"",
        "ends with backslash\\",
        "\\\"",
        "a = b ; # [x]",
        "[not a section]",
        "#not a comment",
        "junk \xFF\xFE bytes \xC3",
        "caf\xC3\xA9 \xE4\xB8\x80",
        "nul\0inside"s,
        "",
    };
    {
        // The writer is gone before the reader is built, so the values can come from the file
        // alone.
        ConfigManager writer;
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_TRUE(writer.set("Values", "v" + std::to_string(i), values[i]));
    }
    ConfigManager reader;
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(reader.get("Values", "v" + std::to_string(i)), values[i]) << i;

    // Ordinary text goes into the file as it is: percent signs and backslashes are not doubled,
    // and "=", ";" and "#" inside a value need no quoting. An empty value still has the blank
    // after its equals sign.
    std::string text = file_text();
    EXPECT_NE(text.find("v0 = 100%\n"), std::string::npos);
    EXPECT_NE(text.find("v2 = C:\\Program Files (x86)\\new\\tab\\FEARMP.exe\n"), std::string::npos);
    EXPECT_NE(text.find("v12 = a = b ; # [x]\n"), std::string::npos);
    EXPECT_NE(text.find("v18 = \n"), std::string::npos);
}

TEST_F(ConfigTest, HandEditedFileIsReadLenientlyAndNothingIsLost) {
    // Several kinds of damage at once. The second [General] is merged with the first and its later
    // value wins, 10 over 5. "[broken" has no closing bracket and opens no section, so
    // selected_profile still belongs to Player, and the last line ends in a lone "\r".
    write_file(
        "\xEF\xBB\xBF"
        "orphan = above every section\r\n"
        "[General]\r\n"
        "; a comment\r\n"
        "  UI_Style   =   legacy  \r\n"
        "this line has no equals sign\r\n"
        "update_frequency = 5\r\n"
        "[Game]\r\n"
        "game_path = \"D:\\Games\\FEAR\\FEARMP.exe\"\r\n"
        "[General]\r\n"
        "update_frequency = 10\r\n"
        "[Player]\r\n"
        "player_name = Caf\xE9\r\n"  // Windows-1252, as an ANSI editor saves it
        "[broken\r\n"
        "selected_profile = Profile001.gdb\r");
    ConfigManager config;
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config.get("General", "ui_style"), "legacy");
    EXPECT_EQ(config.get_int("General", "update_frequency"), 10);
    // Quotes typed by hand are part of the value and are handed out with it.
    EXPECT_EQ(config.get("Game", "game_path"), "\"D:\\Games\\FEAR\\FEARMP.exe\"");
    // The single byte E9 is read as Windows-1252 and handed out as the UTF-8 pair C3 A9.
    EXPECT_EQ(config.get("Player", "player_name"), "Caf\xC3\xA9");
    EXPECT_EQ(config.get("Player", "selected_profile"), "Profile001.gdb");

    // The first store has already rewritten the file, so this one checks that the cleaned-up text
    // still reads the same.
    ConfigManager again;
    EXPECT_EQ(again.get("Game", "game_path"), "\"D:\\Games\\FEAR\\FEARMP.exe\"");
    EXPECT_EQ(again.get("Player", "player_name"), "Caf\xC3\xA9");
    std::string text = file_text();
    // The editor's byte-order mark and its Windows-1252 bytes are kept.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF"
                         "orphan = above every section\n\n[General]\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("player_name = Caf\xE9\n"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(ConfigTest, ReloadTakesTheFileOverMemoryAndKeepsKeysOnlyInMemory) {
    ConfigManager window;
    ConfigManager dialog;
    window.set("General", "ui_style", "legacy");    // window writes first
    dialog.set("General", "update_frequency", 15);  // dialog's older copy wins in the file
    // Each save writes the store's whole copy. The dialog was loaded before the window's change,
    // so saving its own key put ui_style back to FEAR.
    EXPECT_EQ(ConfigManager().get("General", "ui_style"), "FEAR");

    window.reload();
    EXPECT_EQ(window.get_int("General", "update_frequency"), 15);
    EXPECT_EQ(window.get("General", "ui_style"), "FEAR");

    // This set also writes the file, but the next line replaces it with one that has no Memory
    // section. After the reload the key exists nowhere but in memory, and it must not be dropped.
    window.set("Memory", "only", "here");
    write_file("[General]\nui_style = modern\n");
    window.reload();
    EXPECT_EQ(window.get("General", "ui_style"), "modern");
    EXPECT_EQ(window.get("Memory", "only"), "here");

    // With no file to read, a reload keeps the values it has and does not go back to the defaults.
    fs::remove(file);
    window.reload();
    EXPECT_EQ(window.get("General", "ui_style"), "modern");
}

TEST_F(ConfigTest, TypedReadsGiveWhatIsStoredAndANewFilesDefaults) {
    struct Case {
        const char* key;
        const char* stored;  // null: as a new file has it
        std::string (*read)(const ConfigManager&);
        std::string expected;
    };
    // These lambdas capture nothing, which lets them convert to the plain function pointer in Case
    // beside the settings functions.
    auto minutes = [](const ConfigManager& c) {
        return std::to_string(settings::update_frequency_minutes(c));
    };
    auto tray = [](const ConfigManager& c) {
        return std::string(settings::minimize_to_tray(c) ? "on" : "off");
    };
    const std::string https_motd = "https://" + std::string(DEFAULT_MOTD_URL).substr(7);
    // An unreadable value does not always end as a new file's default: "maybe" turns the tray off
    // although a new file has it on. "soon" stays as text in update_frequency but counts as 0
    // minutes.
    const std::vector<Case> cases{
        {"ui_style", nullptr, settings::ui_style, "FEAR"},
        {"ui_style", "legacy", settings::ui_style, "legacy"},
        {"update_frequency", nullptr, settings::update_frequency, "0"},
        {"update_frequency", "soon", settings::update_frequency, "soon"},
        {"update_frequency", nullptr, minutes, "0"},
        {"update_frequency", "15", minutes, "15"},
        {"update_frequency", "soon", minutes, "0"},
        {"minimize_to_tray", nullptr, tray, "on"},
        {"minimize_to_tray", "off", tray, "off"},
        {"minimize_to_tray", "maybe", tray, "off"},
        {"game_path", nullptr, settings::game_path, std::string(DEFAULT_GAME_PATH)},
        {"motd_url", nullptr, settings::motd_url, https_motd},
        {"motd_url", "http://motd.test/x", settings::motd_url, "https://motd.test/x"},
    };
    for (const Case& c : cases) {
        // Without this the store would find the file of the case before. Where stored is null no
        // file is written, so the store creates one with the defaults.
        fs::remove(file);
        if (c.stored) {
            std::string section;
            // The section is looked up in the defaults table, so a case needs to name just its
            // key.
            for (const auto& d : DEFAULT_SETTINGS)
                if (d.key == c.key) section = d.section;
            write_file("[" + section + "]\n" + c.key + " = " + c.stored + "\n");
        }
        ConfigManager config;
        EXPECT_EQ(c.read(config), c.expected) << c.key << " = " << (c.stored ? c.stored : "new");
    }

    ConfigManager config;
    EXPECT_TRUE(settings::set_game_path(config, "D:\\FEAR\\FEARMP.exe"));
    EXPECT_EQ(ConfigManager().get("Game", "game_path"), "D:\\FEAR\\FEARMP.exe");
}

TEST_F(ConfigTest, ProfileSelectionPrefersProfile000ThenTheFirstByName) {
    ConfigManager config;
    // Without any profile there is no name, and asking for it leaves the selection empty.
    EXPECT_EQ(config.get_ingame_player_name(), std::nullopt);
    EXPECT_EQ(config.get("Player", "selected_profile"), "");

    fs::path profiles = public_folder.data_folder() / "Profiles";
    test::write_text(profiles / "Zulu.gdb", "no name here");
    test::write_text(profiles / "Alpha.gdb", "no name here");
    // The files hold no name, so the result is still none, yet the call has a side effect: it
    // chooses a profile and stores it. Alpha comes before Zulu by name.
    EXPECT_EQ(config.get_ingame_player_name(), std::nullopt);
    EXPECT_EQ(config.get("Player", "selected_profile"), "Alpha.gdb");

    test::write_text(profiles / "Profile000.gdb", "no name here");
    // The selected file does not exist, so the next read chooses again. Profile000.gdb now goes
    // ahead of Alpha.gdb, which the order by name would have picked.
    config.set_selected_profile("Gone.gdb");
    config.get_ingame_player_name();
    EXPECT_EQ(config.get("Player", "selected_profile"), "Profile000.gdb");
    EXPECT_EQ(config.get_available_profiles(),
              (std::vector<std::string>{"Alpha.gdb", "Profile000.gdb", "Zulu.gdb"}));

    // A selection whose file exists is respected even with Profile000.gdb present, and the new
    // store shows that it was saved.
    config.set_selected_profile("Zulu.gdb");
    config.get_ingame_player_name();
    EXPECT_EQ(ConfigManager().get("Player", "selected_profile"), "Zulu.gdb");
}

TEST_F(ConfigTest, PlayerNameGoesThroughTheSelectedProfile) {
    ConfigManager config;
    OpResult none = config.set_ingame_player_name("Eve");
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.message, "No profile selected or found.");

    fs::path profile = public_folder.data_folder() / "Profiles" / "Profile000.gdb";
    // The name follows the text PlayerName and two zero bytes, two bytes to a letter with the low
    // byte first, and a zero pair ends it. The s suffixes keep the zero bytes, at which an
    // ordinary literal would be cut short.
    test::write_text(profile, "HDR\x01PlayerName\0\0"s + "B\0o\0b\0\0\0"s + "rest");
    EXPECT_EQ(config.get_ingame_player_name(), "Bob");
    // The new name is longer than the old one, five letters against three, so writing it cannot be
    // a plain overwrite in place.
    OpResult renamed = config.set_ingame_player_name("Alice");
    EXPECT_TRUE(renamed.success) << renamed.message;
    EXPECT_EQ(config.get_ingame_player_name(), "Alice");

    // A selection is still stored but its file is gone, which gives a different message from
    // having no profile at all.
    fs::remove(profile);
    OpResult gone = config.set_ingame_player_name("Eve");
    EXPECT_FALSE(gone.success);
    EXPECT_EQ(gone.message, "Profile file not found.");
}

// Sets an environment variable for the length of a scope and then restores it. The constructor
// copies the old text, since the pointer from getenv may stop being valid once the variable is
// set. An empty old_ means the variable did not exist, so the destructor removes it instead of
// leaving it empty. name_ keeps just the pointer, so the name passed in has to outlive the object;
// a literal does.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        test::set_env(name, value);
    }
    ~ScopedEnv() {
        if (old_)
            test::set_env(name_, *old_);
        else
            test::unset_env(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(ConfigTest, CdKeyComesFromTheGamesRegistryValue) {
    test::TempFolder prefix;
    // Declared after prefix, so the variable is put back before the folder it points to is
    // destroyed.
    ScopedEnv wine("WINEPREFIX", prefix.path().string());
    ConfigManager config;
    EXPECT_EQ(config.get_cd_key(), std::nullopt);

    test::give_cd_key(prefix.path(), "ABCD-EFGH-IJKL-MNOP");
    EXPECT_EQ(config.get_cd_key(), "ABCD-EFGH-IJKL-MNOP");
    // A value that is present but empty counts as no key, just like a missing one.
    test::give_cd_key(prefix.path(), "");
    EXPECT_EQ(config.get_cd_key(), std::nullopt);
    test::take_cd_key(prefix.path());
    EXPECT_EQ(config.get_cd_key(), std::nullopt);
}

TEST(ConfigFailure, UnusableDataFolderIsReportedNotFatal) {
    test::TempPublicFolder public_folder;
    // With a file in the place of Documents, the folders beneath it cannot be created.
    test::write_text(public_folder.root() / "Documents", "a file where a folder belongs");
    ConfigManager config;
    EXPECT_FALSE(config.ok());
    EXPECT_NE(config.error().find("data folder"), std::string::npos) << config.error();
    // The store still answers with the defaults, so the program can run, but a set reports that
    // nothing was saved.
    EXPECT_EQ(config.get("General", "ui_style"), "FEAR");
    EXPECT_FALSE(config.set("General", "ui_style", "legacy"));
}

TEST_F(ConfigTest, UnreadableFileIsReportedAndNeverReplaced) {
    // Too large to be a settings file: refused as unreadable, even for root.
    std::string huge = "[General]\nui_style = legacy\n" + std::string(5u << 20, '#');
    write_file(huge);
    ConfigManager config;
    EXPECT_FALSE(config.ok());
    // Says why: not a damaged file, but one larger than a settings file may be.
    EXPECT_EQ(config.error(), "The settings file " + file.string() +
                                  " is larger than 4 MB, the most a settings file may be, so it "
                                  "is not read. It is left as it is.");
    EXPECT_FALSE(config.set("General", "ui_style", "modern"));
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 5 MB.
    EXPECT_TRUE(file_text() == huge);

    fs::remove(file);
    fs::create_directories(file);  // a folder in the file's place
    EXPECT_FALSE(ConfigManager().ok());
}

TEST_F(ConfigTest, ReadOnlyFileIsLeftAsItIsAndSaidSo) {
    write_file("[General]\nui_style = legacy\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        ConfigManager config;
        // A read-only file is no error: the store works, and the restriction is told through
        // notice().
        EXPECT_TRUE(config.ok()) << config.error();
        EXPECT_NE(config.notice().find("read-only"), std::string::npos) << config.notice();
        EXPECT_EQ(config.get("General", "ui_style"), "legacy");
        EXPECT_TRUE(config.get("General", "minimize_to_tray"));  // defaults in memory
        // False means that the value was not saved. It is still taken into memory, as the next
        // line shows, so a caller must not read false as "nothing changed".
        EXPECT_FALSE(config.set("General", "ui_style", "FEAR"));
        EXPECT_EQ(config.get("General", "ui_style"), "FEAR");
    }
    EXPECT_EQ(file_text(), "[General]\nui_style = legacy\n");
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::owner_write), fs::perms::none);
    // Write permission is given back because Windows does not delete a read-only file, and the
    // folder still has to be cleared.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(ConfigTest, JunkFileIsReplacedWithACopyKeptBeside) {
    // The length 16 is given because the text holds two zero bytes, which would otherwise end it
    // after eight. The line "=oops" has an equals sign but no key, so it is no usable setting
    // either.
    const std::string junk = std::string("\x89PNG\r\n\x1a\n\0\0binary", 16) + "\n=oops\n";
    write_file(junk);
    ConfigManager config;
    EXPECT_TRUE(config.ok()) << config.error();
    const fs::path kept = file.string() + ".unreadable";
    EXPECT_EQ(test::read_text(kept), junk);
    EXPECT_NE(config.notice().find(kept.string()), std::string::npos) << config.notice();
    EXPECT_EQ(config.get("General", "ui_style"), "FEAR");
    // The settings start again from the defaults, yet the store is not new, because a file was
    // there.
    EXPECT_TRUE(config.is_new_config == false);

    // A file that only needed a repair is not copied.
    fs::remove(kept);
    // One stray line among readable settings is merely a repair, so there is neither a copy nor a
    // notice.
    write_file("stray line\n[General]\nui_style = legacy\n");
    ConfigManager repaired;
    EXPECT_EQ(repaired.notice(), "");
    EXPECT_FALSE(fs::exists(kept));
}

TEST_F(ConfigTest, FailedWriteLeavesTheFileIntact) {
    if (!test::FileSizeLimit::SUPPORTED) GTEST_SKIP() << test::FileSizeLimit::UNSUPPORTED_REASON;
    ConfigManager config;
    std::string before = file_text();
    bool stored;
    {
        // The limit equals the present size, so the file with 200 more characters cannot be
        // written out. The result is kept in stored and checked after the block, when the limit no
        // longer applies to the test's own output.
        test::FileSizeLimit limit(before.size());
        stored = config.set("Friends", "friend_names", std::string(200, 'x'));
    }
    EXPECT_FALSE(stored);
    EXPECT_EQ(file_text(), before);
    // Counts the entries in the data folder; the settings file must be the single one.
    EXPECT_EQ(std::distance(fs::directory_iterator(public_folder.data_folder()), {}), 1)
        << "no temporary file left behind";
    EXPECT_EQ(config.get("Friends", "friend_names"), std::string(200, 'x')) << "kept in memory";
    // Once writing works again the same store saves without being rebuilt, so one failure does not
    // turn saving off.
    EXPECT_TRUE(config.set("Friends", "friend_names", "Ann"));
}

// A full disk at start-up: the store works from memory and says the settings cannot be saved.
TEST_F(ConfigTest, SettingsThatCannotBeWrittenAtStartAreANoticeNotAnError) {
    if (!test::FileSizeLimit::SUPPORTED) GTEST_SKIP() << test::FileSizeLimit::UNSUPPORTED_REASON;
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "completing a file" : "a new file");
        fs::remove(file);
        if (existing) write_file("[General]\nui_style = legacy\n");
        // Set after write_file, which needs to write, and before the store, whose first save must
        // fail. It ends with each round, so the next one can prepare its file.
        test::FileSizeLimit limit(0);
        ConfigManager config;
        EXPECT_TRUE(config.ok()) << config.error();
        EXPECT_NE(config.notice().find("The settings cannot be saved to " + file.string()),
                  std::string::npos)
            << config.notice();
        EXPECT_EQ(config.get("General", "ui_style"), existing ? "legacy" : "FEAR");
        // Defaults that could not be added to the file are still there in memory.
        EXPECT_EQ(config.get("Advanced", "lobby_url"), std::string(DEFAULT_LOBBY_URL));
        // The flag tells whether a file was found, not whether one could be written.
        EXPECT_EQ(config.is_new_config, !existing);
    }
}

TEST_F(ConfigTest, FavouriteChangesThatCannotBeWrittenReportFailure) {
    if (!test::FileSizeLimit::SUPPORTED) GTEST_SKIP() << test::FileSizeLimit::UNSUPPORTED_REASON;
    ConfigManager config;
    ASSERT_TRUE(config.add_favorite_server("10.0.0.1", 27888));
    std::string before = file_text();
    {
        // With a limit of 0 neither change can be saved, so both calls must return false although
        // the entries themselves are valid.
        test::FileSizeLimit limit(0);
        EXPECT_FALSE(config.add_favorite_server("10.0.0.2", 27889));
        EXPECT_FALSE(config.remove_favorite_server("10.0.0.1", 27888));
    }
    EXPECT_EQ(file_text(), before);
}

TEST_F(ConfigTest, OneStoreSharedByThreadsLosesNoUpdate) {
    ConfigManager config;
    std::vector<std::thread> workers;
    // Each thread adds ten addresses of its own, 4 * 10 = 40 in total. They all share one
    // comma-separated value, so an add has to read, extend and store it as one step; otherwise two
    // threads could start from the same list and one entry would be lost. The get in between mixes
    // reads with the writes.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&config, t] {
            for (int i = 0; i < 10; ++i) {
                config.add_favorite_server("10.0." + std::to_string(t) + "." + std::to_string(i),
                                           27888);
                config.get("Favorites", "server_list");
            }
        });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(config.get_favorite_servers().size(), 40u);
    // A new store counts the entries in the file, so the last save must hold the complete list
    // too.
    EXPECT_EQ(ConfigManager().get_favorite_servers().size(), 40u);
}

}  // namespace
}  // namespace tarnwick
