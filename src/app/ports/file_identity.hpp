// What an executable says about itself: the version in its version resource and the name
// of whoever signed it. The updater compares both between the running program and the new
// one before it lets the new one in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace glim {

struct FileVersion {
  std::string version;  // the first three numbers of the fixed file version, "1.0.1"
  uint64_t build = 0;   // the fourth
  bool operator==(const FileVersion&) const = default;
};

class FileIdentity {
 public:
  virtual ~FileIdentity() = default;
  // None when the file has no readable version resource.
  virtual std::optional<FileVersion> file_version(const std::filesystem::path& file) = 0;
  // The simple display name of the certificate that signed the file; none when the file has
  // no valid signature.
  virtual std::optional<std::string> file_signer(const std::filesystem::path& file) = 0;
};

}  // namespace glim
