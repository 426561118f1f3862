#include "app/playlist.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "app/os_helpers.hpp"

namespace glim {
namespace {

// One member value of a track entry, as far as the entry rules need to know it.
struct Member {
  enum class Type { Null, Bool, Number, String, Container };
  Type type = Type::Null;
  double number = 0.0;
  std::string text;
};

struct Entry {
  bool is_object = false;
  bool bad = false;  // a member given twice
  std::set<std::string> keys;
  std::string key;  // the member whose value comes next
  std::optional<Member> file, title, artist, durationSec, license, sourceUrl, licenseUrl,
      attribution;

  std::optional<Member>* slot(const std::string& name) {
    if (name == "file") return &file;
    if (name == "title") return &title;
    if (name == "artist") return &artist;
    if (name == "durationSec") return &durationSec;
    if (name == "license") return &license;
    if (name == "sourceUrl") return &sourceUrl;
    if (name == "licenseUrl") return &licenseUrl;
    if (name == "attribution") return &attribution;
    return nullptr;
  }
};

bool is_string(const std::optional<Member>& m) { return m && m->type == Member::Type::String; }

// Absent, null or a string.
bool optional_text(const std::optional<Member>& m, std::optional<std::string>& out) {
  if (!m || m->type == Member::Type::Null) return true;
  if (m->type != Member::Type::String) return false;
  out = m->text;
  return true;
}

std::optional<Track> to_track(const Entry& e) {
  if (!e.is_object || e.bad) return std::nullopt;
  if (!is_string(e.file) || !is_string(e.title)) return std::nullopt;
  Track t;
  t.file = e.file->text;
  t.title = e.title->text;
  if (e.artist) {
    if (!is_string(e.artist)) return std::nullopt;
    t.artist = e.artist->text;
  }
  if (e.durationSec && e.durationSec->type != Member::Type::Null) {
    if (e.durationSec->type != Member::Type::Number) return std::nullopt;
    t.durationSec = e.durationSec->number;
  }
  if (!optional_text(e.license, t.license) || !optional_text(e.sourceUrl, t.sourceUrl) ||
      !optional_text(e.licenseUrl, t.licenseUrl) || !optional_text(e.attribution, t.attribution)) {
    return std::nullopt;
  }
  if (!is_plain_file_name(t.file)) return std::nullopt;
  return t;
}

// Reads the array entry by entry without building a document, so a member given twice can
// fail only its own entry, and values nested below a track's members (which are ignored
// anyway) cost nothing however deep they go.
class PlaylistReader {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return scalar(Member{}); }
  bool boolean(bool) { return scalar(Member{Member::Type::Bool, 0.0, {}}); }
  bool number_integer(number_integer_t v) { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) { return number(v); }
  bool string(string_t& v) { return scalar(Member{Member::Type::String, 0.0, std::move(v)}); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (depth_ == 2 && entry_.is_object) {
      if (!entry_.keys.insert(k).second) entry_.bad = true;
      entry_.key = std::move(k);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  std::vector<Track> take() { return std::move(tracks_); }

 private:
  bool number(double v) { return scalar(Member{Member::Type::Number, v, {}}); }

  bool scalar(Member m) {
    if (depth_ == 0) return false;  // the top level must be an array
    if (depth_ == 2 && entry_.is_object) put(std::move(m));
    // A scalar element of the array is not a track; deeper values are ignored.
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0 && object) return false;
    if (depth_ == 1) {
      entry_ = Entry{};
      entry_.is_object = object;
    } else if (depth_ == 2 && entry_.is_object) {
      put(Member{Member::Type::Container, 0.0, {}});
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1) {
      if (auto t = to_track(entry_)) tracks_.push_back(std::move(*t));
      entry_ = Entry{};
    }
    return true;
  }

  void put(Member m) {
    if (std::optional<Member>* s = entry_.slot(entry_.key)) *s = std::move(m);
  }

  int depth_ = 0;
  Entry entry_;
  std::vector<Track> tracks_;
};

}  // namespace

bool is_plain_file_name(std::string_view file) {
  if (file.empty() || file.find("..") != std::string_view::npos) return false;
  for (const char c : file) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::vector<Track> parse_playlist(std::string_view text) {
  PlaylistReader reader;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader,
                                            nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return {};
  return reader.take();
}

std::vector<Track> load_playlist(SystemPort& system, const std::filesystem::path& music_dir) {
  const Result<std::string> text = system.read_file(music_dir / kPlaylistFileName);
  if (!text) return {};
  std::vector<Track> tracks = parse_playlist(*text);
  std::vector<Track> kept;
  for (Track& t : tracks) {
    std::error_code ec;
    // symlink_status: a link is reported as a link, never as what it points to.
    const auto status = std::filesystem::symlink_status(music_dir / path_from_utf8(t.file), ec);
    if (!ec && status.type() == std::filesystem::file_type::regular) kept.push_back(std::move(t));
  }
  return kept;
}

}  // namespace glim
