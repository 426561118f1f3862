// libFuzzer target for the ZIP reader. Input is an archive, read entry by entry with every
// name run through the unpacking path check; an input starting with "W" instead describes
// files for the writer, whose archive must read back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/zip_reader.hpp"
#include "app/zip_writer.hpp"

namespace {

constexpr size_t kMaxEntries = 256;
constexpr uint64_t kMaxOutput = 4 << 20;  // per entry; a tiny input may claim gigabytes

void check_safe_path(std::string_view name) {
  const auto path = glim::safe_entry_path(name);
  if (!path) return;
  if (path->empty() || !path->is_relative() || path->has_root_name() ||
      path->has_root_directory()) {
    std::abort();
  }
  for (const auto& part : *path) {
    const std::string s = part.string();
    if (s == ".." || s == "." || s.empty() || s.find(':') != std::string::npos) std::abort();
  }
}

void read_archive(const uint8_t* data, size_t size) {
  auto opened =
      glim::ZipReader::open_memory(std::string(reinterpret_cast<const char*>(data), size));
  if (!opened) {
    if (opened.error().text.empty()) std::abort();
    return;
  }
  const glim::ZipReader* reader = &*opened;
  size_t n = 0;
  for (const glim::ZipEntry& entry : reader->entries()) {
    if (++n > kMaxEntries) break;
    check_safe_path(entry.name);
    uint64_t total = 0;
    const glim::Result<void> read =
        reader->read(entry, [&](std::span<const uint8_t> chunk) -> glim::Result<void> {
          total += chunk.size();
          if (total > kMaxOutput) return glim::fail("enough");
          return {};
        });
    if (read && total != entry.uncompressed_size) std::abort();
  }
}

// "W", then records: method byte, name length byte, name, data length byte, data.
void round_trip(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool zip64 = !in.empty() && (static_cast<uint8_t>(in[0]) & 1);
  if (!in.empty()) in.remove_prefix(1);
  glim::ZipWriter writer(zip64 ? glim::Zip64::Always : glim::Zip64::WhenNeeded);
  std::vector<std::pair<std::string, std::string>> files;
  while (in.size() >= 3) {
    const auto method =
        (static_cast<uint8_t>(in[0]) & 1) ? glim::ZipMethod::Deflate : glim::ZipMethod::Stored;
    const size_t name_len = std::min<size_t>(static_cast<uint8_t>(in[1]), in.size() - 2);
    std::string name(in.substr(2, name_len));
    in.remove_prefix(2 + name_len);
    if (in.empty()) break;
    const size_t data_len = std::min<size_t>(static_cast<uint8_t>(in[0]), in.size() - 1);
    std::string body(in.substr(1, data_len));
    in.remove_prefix(1 + data_len);
    writer.add_file(name, body, method);
    files.emplace_back(std::move(name), std::move(body));
  }
  auto opened = glim::ZipReader::open_memory(writer.finish());
  if (!opened || opened->entries().size() != files.size()) std::abort();
  const glim::ZipReader* reader = &*opened;
  for (size_t i = 0; i < files.size(); ++i) {
    const glim::ZipEntry& entry = reader->entries()[i];
    std::string back;
    const glim::Result<void> read =
        reader->read(entry, [&](std::span<const uint8_t> chunk) -> glim::Result<void> {
          back.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
          return {};
        });
    if (!read || back != files[i].second) std::abort();
    // Names without the UTF-8 flag come back through code page 437; ASCII ones unchanged.
    const std::string& name = files[i].first;
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    if (ascii && entry.name != name) std::abort();
    check_safe_path(entry.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 'W') {
    round_trip(data, size);
  } else {
    read_archive(data, size);
  }
  return 0;
}
