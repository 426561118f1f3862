// Files and folders as the updater moves them around: the staging folder, the executable
// and the Music folder beside it, and what a previous update left behind. Every call may
// come from a worker thread; an implementation keeps no state between calls.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace glim {

struct FolderEntry {
  std::string name;  // UTF-8
  enum class Kind : uint8_t { File, Folder, Other } kind = Kind::Other;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual bool exists(const std::filesystem::path& path) = 0;
  // A real folder: a link to one is not.
  virtual bool is_real_folder(const std::filesystem::path& path) = 0;
  // The folder's entries; empty when it cannot be read.
  virtual std::vector<FolderEntry> list(const std::filesystem::path& folder) = 0;

  // Failures carry the system's text.
  virtual Result<void> create_folder(const std::filesystem::path& folder) = 0;
  // With its missing parents.
  virtual Result<void> create_folders(const std::filesystem::path& folder) = 0;
  virtual Result<void> remove_file(const std::filesystem::path& file) = 0;
  // A folder with everything in it, or a single file.
  virtual Result<void> remove_tree(const std::filesystem::path& path) = 0;
  // A file or a folder, to a name that does not exist yet.
  virtual Result<void> rename(const std::filesystem::path& from,
                              const std::filesystem::path& to) = 0;
  // Overwrites `to`.
  virtual Result<void> copy_file(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
};

}  // namespace glim
