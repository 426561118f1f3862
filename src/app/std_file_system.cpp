#include "app/std_file_system.hpp"

#include <system_error>

#include "app/os_helpers.hpp"

namespace glim {
namespace fs = std::filesystem;
namespace {

Result<void> outcome(const std::error_code& ec) {
  if (!ec) return {};
  return fail(ec.message(), ec.value());
}

}  // namespace

bool StdFileSystem::exists(const fs::path& path) {
  std::error_code ec;
  // A dangling link still occupies the name.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool StdFileSystem::is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

std::vector<FolderEntry> StdFileSystem::list(const fs::path& folder) {
  std::vector<FolderEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    FolderEntry entry;
    entry.name = path_to_utf8(it->path().filename());
    std::error_code type_ec;
    const fs::file_type type = it->symlink_status(type_ec).type();
    if (type == fs::file_type::regular) {
      entry.kind = FolderEntry::Kind::File;
    } else if (type == fs::file_type::directory) {
      entry.kind = FolderEntry::Kind::Folder;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

Result<void> StdFileSystem::create_folder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::create_directory(folder, ec) && !ec) {
    // The name is taken already; by a folder that is fine, by anything else it is not.
    if (!is_real_folder(folder)) ec = std::make_error_code(std::errc::file_exists);
  }
  return outcome(ec);
}

Result<void> StdFileSystem::create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return outcome(ec);
}

Result<void> StdFileSystem::remove_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::remove(file, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return outcome(ec);
}

Result<void> StdFileSystem::remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return outcome(ec);
}

Result<void> StdFileSystem::rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return outcome(ec);
}

Result<void> StdFileSystem::copy_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return outcome(ec);
}

}  // namespace glim
