// What a Windows executable says about itself: its fixed file version (version.dll) and the
// simple display name of its Authenticode signer (WinTrust and CryptoAPI).
//
// Implements: FileIdentity (WinFileIdentity): version and signer. Not implemented: nothing.
// Falls back: none; a file without a version or signature reports that as its answer.
#pragma once

#include "app/ports/file_identity.hpp"

namespace glim::win {

class WinFileIdentity final : public FileIdentity {
 public:
  std::optional<FileVersion> file_version(const std::filesystem::path& file) override;
  // No revocation checks and no user interface; a file without a valid signature has none.
  std::optional<std::string> file_signer(const std::filesystem::path& file) override;
};

}  // namespace glim::win
