// The playlist reader: entry rules one by one (a bad entry never takes the others with it),
// whole-file failures, and the check that each file is a regular file in the Music folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "app/os_helpers.hpp"
#include "app/playlist.hpp"
#include "unit/app_test_support.hpp"

namespace glim {
namespace {

// A valid entry placed on both sides of each case entry, so a skipped case can be seen not to take
// its neighbours with it.
constexpr const char* kKeeper = R"({"file":"keep.mp3","title":"Keep"})";

struct EntryCase {
  const char* name;
  const char* entry;
  bool kept;
};

class PlaylistEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(PlaylistEntry, IsKeptOrSkippedWithoutTakingItsNeighbours) {
  const EntryCase& c = GetParam();
  // Builds [keeper, case, keeper]. A kept case gives 3 tracks and a skipped one gives 2, and both
  // ends must still be keep.mp3.
  const std::string text = std::string("[") + kKeeper + "," + c.entry + "," + kKeeper + "]";
  const std::vector<Track> tracks = parse_playlist(text);
  ASSERT_EQ(tracks.size(), c.kept ? 3u : 2u) << c.entry;
  EXPECT_EQ(tracks.front().file, "keep.mp3");
  EXPECT_EQ(tracks.back().file, "keep.mp3");
}

// A file must be a plain non-empty name: no slash, backslash, "..", drive prefix or control
// character. The title must be a string. Null is accepted for the optional members except artist,
// which must be a string when present. Any member repeated in an entry, even an unknown one, skips
// that entry, while a repeat nested inside an unknown member does not. An element that is not an
// object is skipped.
INSTANTIATE_TEST_SUITE_P(
    Rules, PlaylistEntry,
    ::testing::Values(
        EntryCase{"Minimal", R"({"file":"a.mp3","title":"A"})", true},
        EntryCase{"AllMembersWithNulls",
                  R"({"file":"a.mp3","title":"A","artist":"B","durationSec":null,"license":null,
                      "sourceUrl":null,"licenseUrl":null,"attribution":null})",
                  true},
        EntryCase{"UnknownMembersIgnored",
                  R"({"file":"a.mp3","title":"A","x":{"y":[1,{"z":1,"z":2}]},"n":[[[[]]]]})", true},
        EntryCase{"DotDotSlash", R"({"file":"../a.mp3","title":"A"})", false},
        EntryCase{"DotsInside", R"({"file":"a..mp3","title":"A"})", false},
        EntryCase{"Slash", R"({"file":"sub/a.mp3","title":"A"})", false},
        EntryCase{"Backslash", R"({"file":"sub\\a.mp3","title":"A"})", false},
        EntryCase{"EmptyFile", R"({"file":"","title":"A"})", false},
        EntryCase{"DriveRelative", R"({"file":"C:a.mp3","title":"A"})", false},
        EntryCase{"ControlCharacter", R"({"file":"a\u0000.mp3","title":"A"})", false},
        EntryCase{"TitleNumber", R"({"file":"a.mp3","title":5})", false},
        EntryCase{"NoTitle", R"({"file":"a.mp3"})", false},
        EntryCase{"NoFile", R"({"title":"A"})", false},
        EntryCase{"ArtistNull", R"({"file":"a.mp3","title":"A","artist":null})", false},
        EntryCase{"DurationText", R"({"file":"a.mp3","title":"A","durationSec":"61"})", false},
        EntryCase{"LicenseNumber", R"({"file":"a.mp3","title":"A","license":1})", false},
        EntryCase{"AttributionObject", R"({"file":"a.mp3","title":"A","attribution":{}})", false},
        EntryCase{"MemberTwice", R"({"file":"a.mp3","title":"A","title":"B"})", false},
        EntryCase{"UnknownMemberTwice", R"({"file":"a.mp3","title":"A","x":1,"x":1})", false},
        EntryCase{"NotAnObject", R"(5)", false}, EntryCase{"Array", R"([{"file":"a"}])", false},
        EntryCase{"Text", R"("a.mp3")", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every member is read into the Track in order. A missing artist becomes the empty string, while a
// missing license stays absent rather than empty.
TEST(Playlist, ReadsEveryMemberAndDefaultsTheArtist) {
  const std::vector<Track> tracks = parse_playlist(R"([
    {"file":"deck hall.mp3","title":"Deck the Hall","artist":"Ensemble","durationSec":75.5,
     "license":"CC0-1.0","sourceUrl":null,"licenseUrl":"https://l","attribution":"Welsh"},
    {"file":"b.mp3","title":"B"}])");
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0], (Track{"deck hall.mp3", "Deck the Hall", "Ensemble", 75.5, "CC0-1.0",
                              std::nullopt, "https://l", "Welsh"}));
  EXPECT_EQ(tracks[1].artist, "");
  EXPECT_FALSE(tracks[1].license.has_value());
}

// Any text that is not one complete JSON array, including a valid array followed by more text or a
// truncated one, gives no tracks at all.
TEST(Playlist, TextThatIsNotAnArrayGivesNothing) {
  for (const char* text : {"", " ", "{}", R"({"file":"a.mp3","title":"A"})", "[", "[1,",
                           R"([{"file":"a.mp3","title":"A"}] x)", "\"a\"", "nul"}) {
    EXPECT_TRUE(parse_playlist(text).empty()) << text;
  }
  EXPECT_TRUE(parse_playlist("[]").empty());
}

// The deep value inside the entry's unknown member leaves that entry kept. The deep top-level
// element is not an object, so it is skipped, leaving one track.
TEST(Playlist, DeepNestingInsideAnEntryIsHarmless) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const auto tracks =
      parse_playlist(R"([{"file":"a.mp3","title":"A","x":)" + deep + "}," + deep + "]");
  ASSERT_EQ(tracks.size(), 1u);
}

class PlaylistFolder : public ::testing::Test {
 protected:
  // The folder name joins the test's name with a random number so runs do not share a folder.
  // remove_all clears anything left by an earlier run first.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("glim-music-") + info->name() + "-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  // The error_code overload keeps a cleanup failure from throwing out of TearDown.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path dir_;
};

// The missing file, the directory named like a track and, off Windows, the symbolic link are all
// dropped. The two regular files remain in playlist order.
TEST_F(PlaylistFolder, KeepsOnlyRegularFilesInTheFolder) {
  testing::write_text(dir_ / "real.mp3", "x");
  testing::write_text(dir_ / "target.mp3", "x");
  std::filesystem::create_directory(dir_ / "folder.mp3");
#ifndef _WIN32
  std::filesystem::create_symlink(dir_ / "target.mp3", dir_ / "link.mp3");
#endif
  testing::write_text(dir_ / "playlist.json", R"([
    {"file":"real.mp3","title":"Real"}, {"file":"missing.mp3","title":"Missing"},
    {"file":"folder.mp3","title":"Folder"}, {"file":"link.mp3","title":"Link"},
    {"file":"target.mp3","title":"Target"}])");
  const std::vector<Track> tracks = load_playlist(native_system(), dir_);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].title, "Real");
  EXPECT_EQ(tracks[1].title, "Target");
}

// A folder with tracks but no playlist.json gives nothing, and so does a folder that does not
// exist.
TEST_F(PlaylistFolder, NoPlaylistFileOrNoFolderGivesNothing) {
  testing::write_text(dir_ / "a.mp3", "x");
  EXPECT_TRUE(load_playlist(native_system(), dir_).empty());
  EXPECT_TRUE(load_playlist(native_system(), dir_ / "absent").empty());
}

}  // namespace
}  // namespace glim
