// Writes ZIP archives in memory: the update package maker and the tests use it. Names are
// taken as given (tests need hostile ones), data is stored or deflated, and ZIP64 records
// can be forced so that small archives exercise them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glim {

enum class ZipMethod : uint16_t { Stored = 0, Deflate = 8 };
enum class Zip64 : uint8_t { WhenNeeded, Always };

class ZipWriter {
 public:
  explicit ZipWriter(Zip64 zip64 = Zip64::WhenNeeded) : zip64_(zip64) {}

  void add_file(std::string_view name, std::string_view data,
                ZipMethod method = ZipMethod::Deflate);
  // `name` should end in "/".
  void add_directory(std::string_view name);
  // The finished archive; the writer is empty afterwards.
  std::string finish();

 private:
  struct Central {
    std::string name;
    uint16_t method;
    uint32_t crc;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
    uint64_t offset;
    uint32_t external_attributes;
  };
  void add(std::string_view name, std::string_view data, ZipMethod method, uint32_t attributes);

  Zip64 zip64_;
  std::string out_;
  std::vector<Central> central_;
};

}  // namespace glim
