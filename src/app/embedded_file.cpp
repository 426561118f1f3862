#include "app/embedded_file.hpp"

#include <system_error>

#include "app/os_helpers.hpp"
#include "core/sha256.hpp"

namespace glim {

Result<ExtractedFile> extract_embedded_file(SystemPort& system, const std::filesystem::path& folder,
                                            std::string_view name, std::string_view transient_name,
                                            std::string_view bytes) {
  const std::filesystem::path target = folder / path_from_utf8(name);
  if (const Result<std::string> current = system.read_file(target)) {
    if (current->size() == bytes.size() && sha256(*current) == sha256(bytes)) {
      return ExtractedFile{target, ExtractOutcome::Reused};
    }
  }

  const std::filesystem::path transient = folder / path_from_utf8(transient_name);
  Result<void> io = system.write_file_durably(transient, bytes);
  if (io.ok()) io = system.replace_file(transient, target);
  if (io.ok()) return ExtractedFile{target, ExtractOutcome::Written};

  std::error_code ignored;
  std::filesystem::remove(transient, ignored);
  if (std::filesystem::exists(target, ignored))
    return ExtractedFile{target, ExtractOutcome::Fallback};
  return fail(io.error());
}

}  // namespace glim
