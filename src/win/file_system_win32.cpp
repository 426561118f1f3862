#include "win/file_system_win32.hpp"

#include <windows.h>

#include <string>

#include "app/file_tree.hpp"
#include "win/wide.hpp"

namespace glim::win {
namespace fs = std::filesystem;
namespace {

Failure last_failure() {
  const DWORD code = GetLastError();
  return fail(error_text(code), static_cast<int32_t>(code));
}

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

// The entry's own attributes: GetFileAttributesW does not follow a reparse point.
DWORD attributes_of(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool is_folder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A read-only file or folder refuses deletion until the flag is cleared.
void clear_read_only(const fs::path& path) {
  const DWORD attributes = attributes_of(path);
  if (attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
}

// Calls `visit(name, attributes)` for each entry of a folder but "." and "..", with the
// search's own attributes: the entry's, not what a link points at.
template <class Visit>
void each_entry(const fs::path& folder, Visit visit) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") visit(name, found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

TreeEntry entry_of(DWORD attributes) {
  if (attributes == kNoAttributes) return TreeEntry::Missing;
  if (is_folder(attributes)) return is_link(attributes) ? TreeEntry::FolderLink : TreeEntry::Folder;
  return is_link(attributes) ? TreeEntry::FileLink : TreeEntry::File;
}

// The Win32 side of the tree removal: a folder link (junction or directory symbolic link)
// goes with RemoveDirectoryW, which removes the link and never touches its target; a file
// or a file link with DeleteFileW. Read-only entries lose that flag first.
class Win32Tree final : public TreePrimitives {
 public:
  TreeEntry entry(const fs::path& path) override { return entry_of(attributes_of(path)); }
  std::vector<std::pair<fs::path, TreeEntry>> children(const fs::path& folder) override {
    std::vector<std::pair<fs::path, TreeEntry>> out;
    each_entry(folder, [&](std::wstring_view name, DWORD attributes) {
      out.emplace_back(folder / name, entry_of(attributes));
    });
    return out;
  }
  Result<void> remove_folder(const fs::path& path) override {
    clear_read_only(path);
    if (!RemoveDirectoryW(path.c_str())) return last_failure();
    return {};
  }
  Result<void> remove_file(const fs::path& path) override {
    clear_read_only(path);
    if (!DeleteFileW(path.c_str())) return last_failure();
    return {};
  }
};

}  // namespace

bool WinFileSystem::exists(const fs::path& path) {
  // A dangling link still occupies the name.
  return attributes_of(path) != kNoAttributes;
}

bool WinFileSystem::is_real_folder(const fs::path& path) {
  const DWORD attributes = attributes_of(path);
  return attributes != kNoAttributes && is_folder(attributes) && !is_link(attributes);
}

std::vector<FolderEntry> WinFileSystem::list(const fs::path& folder) {
  std::vector<FolderEntry> out;
  each_entry(folder, [&](std::wstring_view name, DWORD attributes) {
    FolderEntry entry;
    entry.name = to_utf8(name);
    if (is_link(attributes)) {
      entry.kind = FolderEntry::Kind::Other;
    } else if (is_folder(attributes)) {
      entry.kind = FolderEntry::Kind::Folder;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
      entry.kind = FolderEntry::Kind::File;
    }
    out.push_back(std::move(entry));
  });
  return out;
}

Result<void> WinFileSystem::create_folder(const fs::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
  const DWORD code = GetLastError();
  // The name is taken already; by a real folder that is fine, by anything else it is not.
  if (code == ERROR_ALREADY_EXISTS && is_real_folder(folder)) return {};
  return fail(error_text(code), static_cast<int32_t>(code));
}

Result<void> WinFileSystem::create_folders(const fs::path& folder) {
  if (folder.empty() || is_real_folder(folder)) return {};
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder && parent != folder.root_path()) {
    GLIM_TRY(create_folders(parent));
  }
  return create_folder(folder);
}

Result<void> WinFileSystem::remove_file(const fs::path& file) {
  Win32Tree tree;
  switch (tree.entry(file)) {
    case TreeEntry::Missing: return last_failure();
    // A link to a folder is removed like a folder, yet only the link goes.
    case TreeEntry::FolderLink: return tree.remove_folder(file);
    // A real folder is refused by DeleteFileW with the system's text.
    case TreeEntry::Folder:
    case TreeEntry::File:
    case TreeEntry::FileLink: return tree.remove_file(file);
  }
  return tree.remove_file(file);
}

Result<void> WinFileSystem::remove_tree(const fs::path& path) {
  Win32Tree tree;
  return remove_tree_not_following_links(tree, path);
}

Result<void> WinFileSystem::rename(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) return last_failure();
  return {};
}

Result<void> WinFileSystem::copy_file(const fs::path& from, const fs::path& to) {
  if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) return last_failure();
  return {};
}

}  // namespace glim::win
