// The one picture loader: a missing or damaged file gives no picture, one log line per file and
// nothing through the toolkit's own log (which shows an error box in the program); a good one
// loads, at its own size or scaled, also from a folder whose name is not ASCII.
#include "modules/resource_bitmaps.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host.h"
#include "platform/utf8_path.h"
#include "test_support.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;

// Records what reaches the toolkit's log while it is installed.
class RecordingLog : public wxLog {
  public:
    RecordingLog() : previous_(wxLog::SetActiveTarget(this)) {}
    ~RecordingLog() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::string> messages;

  protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
        messages.push_back(message.utf8_string());
    }

  private:
    wxLog* previous_;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class ResourceBitmapsTest : public ::testing::Test {
  protected:
    // A 20 x 12 PNG written by the toolkit itself.
    fs::path write_png(const fs::path& file) {
        fs::create_directories(file.parent_path());
        wxImage image(20, 12);
        image.SetRGB(wxRect(0, 0, 20, 12), 200, 30, 30);
        EXPECT_TRUE(
            image.SaveFile(wxString::FromUTF8(platform::path_to_utf8(file)), wxBITMAP_TYPE_PNG));
        return file;
    }

    test::TempFolder folder_;
};

TEST_F(ResourceBitmapsTest, BadFilesGiveNoPictureAndOneLogLineEachWithoutTheToolkitsLog) {
    fs::create_directories(folder_.path() / "folder.png");
    test::write_text(folder_.path() / "empty.png", "");
    test::write_text(folder_.path() / "damaged.png",
                     std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x07'));
    test::write_text(folder_.path() / "text.jpg", "not a picture at all");
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"missing.png", "file not found"},     {"folder.png", "file not found"},
        {"empty.png", "not a readable image"}, {"damaged.png", "not a readable image"},
        {"text.jpg", "not a readable image"},
    };
    for (const Case& c : cases) {
        const fs::path file = folder_.path() / c.name;
        RecordingLog toolkit_log;
        testing::internal::CaptureStdout();
        const std::optional<wxImage> first = load_image_file(file);
        const wxBitmap second = load_bitmap_file(file, 16);
        const wxBitmap third = load_bitmap_file(file, std::nullopt);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_FALSE(first.has_value()) << c.name;
        EXPECT_FALSE(second.IsOk()) << c.name;
        EXPECT_FALSE(third.IsOk()) << c.name;
        const std::string line = "Error loading image from " + file.string() + ": " + c.reason;
        EXPECT_EQ(occurrences(out, line), 1u) << c.name << ":\n" << out;
        EXPECT_EQ(occurrences(out, "Error loading image"), 1u) << c.name << ":\n" << out;
        EXPECT_TRUE(toolkit_log.messages.empty()) << c.name << ": " << toolkit_log.messages.front();
    }
}

TEST_F(ResourceBitmapsTest, GoodPictureLoadsAtItsOwnSizeOrScaled) {
    // A folder name outside ASCII, as a player's user folder may be.
    const fs::path file = write_png(folder_.path() / test::utf8_path("J\xC3\xBCrgen") / "red.png");
    testing::internal::CaptureStdout();
    const std::optional<wxImage> image = load_image_file(file);
    const wxBitmap natural = load_bitmap_file(file, std::nullopt);
    const wxBitmap icon = load_bitmap_file(file, 16);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->GetSize(), wxSize(20, 12));
    EXPECT_EQ(image->GetRed(5, 5), 200);
    ASSERT_TRUE(natural.IsOk());
    EXPECT_EQ(natural.GetSize(), wxSize(20, 12));
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetSize(), wxSize(16, 16));
}

TEST(ResourceBitmaps, ShippedPicturesAndIconLoad) {
    // The tests run from the source tree, where the resources are.
    ASSERT_TRUE(load_resource_image("assets/icons/FEARCombat.png").has_value());
    EXPECT_EQ(load_resource_bitmap("assets/icons/add.png", 16).GetSize(), wxSize(16, 16));
    EXPECT_TRUE(load_resource_icon("assets/icons/FEARCombat.ico").has_value());
}

}  // namespace
}  // namespace tarnwick::ui
