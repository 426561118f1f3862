// A binary file opened by path (wide paths on Windows) whose failures carry the system's
// error text. Used for update packages: streamed, hashed and unpacked in chunks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace glim {

class BinaryFile {
 public:
  enum class Mode : uint8_t { Read, CreateOrTruncate };

  BinaryFile() = default;
  BinaryFile(const std::filesystem::path& path, Mode mode);
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  ~BinaryFile();

  bool is_open() const { return file_ != nullptr; }
  // The system's text for the last failure ("No such file or directory", ...).
  const std::string& error() const { return error_; }

  // Reads up to out.size() bytes; fewer only at the end of the file or on failure
  // (then error() is set).
  size_t read(std::span<uint8_t> out);
  // Exactly out.size() bytes from `offset`; false on failure or a short file.
  bool read_at(uint64_t offset, std::span<uint8_t> out);
  bool write(std::span<const uint8_t> bytes);
  std::optional<uint64_t> size();
  // Flushes and closes; false (with error()) when the data could not be written.
  bool close();

 private:
  void fail();

  std::FILE* file_ = nullptr;
  std::string error_;
};

}  // namespace glim
