#include "app/zip_writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace glim {
namespace {

constexpr uint32_t kMarker32 = 0xffffffff;
constexpr uint16_t kMarker16 = 0xffff;
constexpr uint16_t kVersionDefault = 20;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kDosDate1980 =
    (0 << 9) | (1 << 5) | 1;  // 1980-01-01, fixed for repeatable output
constexpr uint32_t kDosDirectory = 0x10;

void put16(std::string& s, uint64_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, uint64_t v) {
  put16(s, v & 0xffff);
  put16(s, (v >> 16) & 0xffff);
}
void put64(std::string& s, uint64_t v) {
  put32(s, v & 0xffffffff);
  put32(s, v >> 32);
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

std::string deflate_raw(std::string_view data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

bool over32(uint64_t v) { return v >= kMarker32; }

}  // namespace

void ZipWriter::add_file(std::string_view name, std::string_view data, ZipMethod method) {
  add(name, data, method, 0);
}

void ZipWriter::add_directory(std::string_view name) {
  add(name, {}, ZipMethod::Stored, kDosDirectory);
}

void ZipWriter::add(std::string_view name, std::string_view data, ZipMethod method,
                    uint32_t attributes) {
  const std::string packed = method == ZipMethod::Deflate ? deflate_raw(data) : std::string(data);
  Central c{std::string(name),
            static_cast<uint16_t>(method),
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                        static_cast<uInt>(data.size()))),
            packed.size(),
            data.size(),
            out_.size(),
            attributes};
  const bool zip64 =
      zip64_ == Zip64::Always || over32(c.compressed_size) || over32(c.uncompressed_size);
  const uint16_t flags = is_ascii(name) ? 0 : kFlagUtf8;

  put32(out_, 0x04034b50);
  put16(out_, zip64 ? kVersionZip64 : kVersionDefault);
  put16(out_, flags);
  put16(out_, c.method);
  put16(out_, 0);
  put16(out_, kDosDate1980);
  put32(out_, c.crc);
  put32(out_, zip64 ? kMarker32 : c.compressed_size);
  put32(out_, zip64 ? kMarker32 : c.uncompressed_size);
  put16(out_, name.size());
  put16(out_, zip64 ? 20 : 0);
  out_ += name;
  if (zip64) {
    put16(out_, 0x0001);
    put16(out_, 16);
    put64(out_, c.uncompressed_size);
    put64(out_, c.compressed_size);
  }
  out_ += packed;
  central_.push_back(std::move(c));
}

std::string ZipWriter::finish() {
  const uint64_t cd_offset = out_.size();
  bool any_zip64 = zip64_ == Zip64::Always;
  for (const Central& c : central_) {
    const bool big_usize = zip64_ == Zip64::Always || over32(c.uncompressed_size);
    const bool big_csize = zip64_ == Zip64::Always || over32(c.compressed_size);
    const bool big_offset = zip64_ == Zip64::Always || over32(c.offset);
    const uint16_t extra = (big_usize + big_csize + big_offset) * 8;
    any_zip64 = any_zip64 || extra > 0;
    put32(out_, 0x02014b50);
    put16(out_, extra > 0 ? kVersionZip64 : kVersionDefault);
    put16(out_, extra > 0 ? kVersionZip64 : kVersionDefault);
    put16(out_, is_ascii(c.name) ? 0 : kFlagUtf8);
    put16(out_, c.method);
    put16(out_, 0);
    put16(out_, kDosDate1980);
    put32(out_, c.crc);
    put32(out_, big_csize ? kMarker32 : c.compressed_size);
    put32(out_, big_usize ? kMarker32 : c.uncompressed_size);
    put16(out_, c.name.size());
    put16(out_, extra > 0 ? extra + 4 : 0);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, 0);
    put32(out_, c.external_attributes);
    put32(out_, big_offset ? kMarker32 : c.offset);
    out_ += c.name;
    if (extra > 0) {
      put16(out_, 0x0001);
      put16(out_, extra);
      if (big_usize) put64(out_, c.uncompressed_size);
      if (big_csize) put64(out_, c.compressed_size);
      if (big_offset) put64(out_, c.offset);
    }
  }
  const uint64_t cd_size = out_.size() - cd_offset;
  const uint64_t count = central_.size();
  any_zip64 = any_zip64 || over32(cd_offset) || count >= kMarker16;
  if (any_zip64) {
    const uint64_t z64_offset = out_.size();
    put32(out_, 0x06064b50);
    put64(out_, 44);  // size of the rest of this record
    put16(out_, kVersionZip64);
    put16(out_, kVersionZip64);
    put32(out_, 0);
    put32(out_, 0);
    put64(out_, count);
    put64(out_, count);
    put64(out_, cd_size);
    put64(out_, cd_offset);
    put32(out_, 0x07064b50);
    put32(out_, 0);
    put64(out_, z64_offset);
    put32(out_, 1);
  }
  put32(out_, 0x06054b50);
  put16(out_, 0);
  put16(out_, 0);
  put16(out_, any_zip64 ? kMarker16 : count);
  put16(out_, any_zip64 ? kMarker16 : count);
  put32(out_, any_zip64 ? kMarker32 : cd_size);
  put32(out_, any_zip64 ? kMarker32 : cd_offset);
  put16(out_, 0);
  central_.clear();
  return std::exchange(out_, {});
}

}  // namespace glim
