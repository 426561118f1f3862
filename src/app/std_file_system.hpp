// The file-system port over std::filesystem: the same calls on Windows (wide paths) and
// Linux, with the system's own text for each failure.
//
// Implements: FileSystem (StdFileSystem), every call. Not implemented: nothing. Falls back: none.
#pragma once

#include "app/ports/file_system.hpp"

namespace glim {

class StdFileSystem final : public FileSystem {
 public:
  bool exists(const std::filesystem::path& path) override;
  bool is_real_folder(const std::filesystem::path& path) override;
  std::vector<FolderEntry> list(const std::filesystem::path& folder) override;
  Result<void> create_folder(const std::filesystem::path& folder) override;
  Result<void> create_folders(const std::filesystem::path& folder) override;
  Result<void> remove_file(const std::filesystem::path& file) override;
  Result<void> remove_tree(const std::filesystem::path& path) override;
  Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> copy_file(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
};

}  // namespace glim
