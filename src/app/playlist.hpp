// The playlist that ships beside the executable: "playlist.json" in the Music folder, a JSON
// array of track objects. Reading is strict per entry: an entry that is not an object, lacks
// "file" or "title", has a member of the wrong type or a member given twice is skipped, and
// the others still load. Members not listed here are ignored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports/system.hpp"

namespace glim {

struct Track {
  std::string file;  // the audio file's name inside the Music folder
  std::string title;
  std::string artist;
  std::optional<double> durationSec;  // carried, not used
  std::optional<std::string> license;
  std::optional<std::string> sourceUrl;
  std::optional<std::string> licenseUrl;
  std::optional<std::string> attribution;
  friend bool operator==(const Track&, const Track&) = default;
};

inline constexpr std::string_view kPlaylistFileName = "playlist.json";
inline constexpr std::string_view kMusicDirName = "Music";

// The entries of a playlist text that pass the entry rules and name an acceptable file. Text
// that is not a JSON array (or not JSON at all) gives no entries.
std::vector<Track> parse_playlist(std::string_view text);

// A file name that stays inside the Music folder on every platform: not empty, no "..", no
// "/" or "\", and none of the characters that let Windows leave the folder or name something
// else (":" for drives and streams) or cut the name short (control characters).
bool is_plain_file_name(std::string_view file);

// The Music folder's playlist with every entry whose file is not a regular file there (a
// missing file, a folder, a symbolic link) left out. No playlist, an unreadable one or a
// malformed one: an empty list.
std::vector<Track> load_playlist(SystemPort& system, const std::filesystem::path& music_dir);

}  // namespace glim
