// libFuzzer target for the playlist reader: any text gives a list (never a crash), every entry
// in it obeys the file-name rules, and an entry survives being read again on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/playlist.hpp"
#include "core/json_strict.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const glim::Track& t : glim::parse_playlist(text)) {
    if (!glim::is_plain_file_name(t.file)) std::abort();
    const std::string again = "[{\"file\":" + glim::format_json_string(t.file) +
                              ",\"title\":" + glim::format_json_string(t.title) + "}]";
    const auto back = glim::parse_playlist(again);
    if (back.size() != 1 || back[0].file != t.file || back[0].title != t.title) std::abort();
  }
  return 0;
}
