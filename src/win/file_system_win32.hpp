// The updater's file-system port on Windows, over the Win32 file API with wide paths.
// Implements every FileSystem call. Unlike MinGW's std::filesystem (whose symlink_status
// follows links), it treats any reparse point (a junction, a symbolic link, a mount point) as
// a link: never a real folder, listed as neither file nor folder, and removed as the link
// itself, so a tree removal never descends into what a link points at. No fallback: a failing
// call reports the system's text.
//
// Implements: FileSystem (WinFileSystem), every call. Not implemented: nothing. Falls back: none.
#pragma once

#include "app/ports/file_system.hpp"

namespace glim::win {

class WinFileSystem final : public FileSystem {
 public:
  bool exists(const std::filesystem::path& path) override;
  bool is_real_folder(const std::filesystem::path& path) override;
  std::vector<FolderEntry> list(const std::filesystem::path& folder) override;
  Result<void> create_folder(const std::filesystem::path& folder) override;
  Result<void> create_folders(const std::filesystem::path& folder) override;
  Result<void> remove_file(const std::filesystem::path& file) override;
  // Stops at reparse points: a link inside the tree is removed, its target is left alone.
  Result<void> remove_tree(const std::filesystem::path& path) override;
  // MoveFileExW without replacing: the target must not exist.
  Result<void> rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<void> copy_file(const std::filesystem::path& from,
                         const std::filesystem::path& to) override;
};

}  // namespace glim::win
