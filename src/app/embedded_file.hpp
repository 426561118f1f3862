// Puts a file the program carries inside itself (the web view's loader library) into a folder
// on disk, rewriting it only when the copy there differs from the carried bytes. The new copy is
// written beside the target under a transient name and moved over it, so another instance that
// loads the file never sees it half written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/ports.hpp"
#include "core/result.hpp"

namespace glim {

enum class ExtractOutcome : uint8_t {
  Reused,    // the file on disk already had the carried content
  Written,   // the file was (re)written
  Fallback,  // writing failed but a file of that name exists (perhaps another instance's copy)
};

struct ExtractedFile {
  std::filesystem::path path;
  ExtractOutcome outcome = ExtractOutcome::Reused;
};

// `name` in `folder` holding `bytes`. Freshness is decided by the SHA-256 of the whole file, so a
// damaged copy of the right length is replaced too. On a failed write or move the transient file
// is removed and an existing target is used whatever it holds; with none the system's text for
// the failure comes back.
Result<ExtractedFile> extract_embedded_file(SystemPort& system, const std::filesystem::path& folder,
                                            std::string_view name, std::string_view transient_name,
                                            std::string_view bytes);

}  // namespace glim
