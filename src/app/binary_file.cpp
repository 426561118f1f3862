#include "app/binary_file.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

namespace glim {
namespace {

std::FILE* open_path(const std::filesystem::path& path, BinaryFile::Mode mode) {
#ifdef _WIN32
  return _wfopen(path.c_str(), mode == BinaryFile::Mode::Read ? L"rb" : L"wb");
#else
  return std::fopen(path.c_str(), mode == BinaryFile::Mode::Read ? "rb" : "wb");
#endif
}

int seek_to(std::FILE* file, uint64_t offset, int origin) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), origin);
#else
  return fseeko(file, static_cast<off_t>(offset), origin);
#endif
}

int64_t tell(std::FILE* file) {
#ifdef _WIN32
  return _ftelli64(file);
#else
  return ftello(file);
#endif
}

}  // namespace

BinaryFile::BinaryFile(const std::filesystem::path& path, Mode mode) {
  errno = 0;
  file_ = open_path(path, mode);
  if (file_ == nullptr) fail();
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), error_(std::move(other.error_)) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

BinaryFile::~BinaryFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void BinaryFile::fail() {
  const int code = errno != 0 ? errno : EIO;
  error_ = std::generic_category().message(code);
}

size_t BinaryFile::read(std::span<uint8_t> out) {
  if (file_ == nullptr) return 0;
  errno = 0;
  const size_t got = std::fread(out.data(), 1, out.size(), file_);
  if (got < out.size() && std::ferror(file_)) fail();
  return got;
}

bool BinaryFile::read_at(uint64_t offset, std::span<uint8_t> out) {
  if (file_ == nullptr) return false;
  errno = 0;
  if (seek_to(file_, offset, SEEK_SET) != 0) {
    fail();
    return false;
  }
  return read(out) == out.size();
}

bool BinaryFile::write(std::span<const uint8_t> bytes) {
  if (file_ == nullptr) return false;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    fail();
    return false;
  }
  return true;
}

std::optional<uint64_t> BinaryFile::size() {
  if (file_ == nullptr) return std::nullopt;
  errno = 0;
  if (seek_to(file_, 0, SEEK_END) != 0) {
    fail();
    return std::nullopt;
  }
  const int64_t end = tell(file_);
  if (end < 0) {
    fail();
    return std::nullopt;
  }
  return static_cast<uint64_t>(end);
}

bool BinaryFile::close() {
  if (file_ == nullptr) return error_.empty();
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  if (!flushed) fail();
  const bool closed = std::fclose(file_) == 0;
  if (flushed && !closed) fail();
  file_ = nullptr;
  return flushed && closed;
}

}  // namespace glim
