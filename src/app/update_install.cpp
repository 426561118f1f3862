#include "app/update_install.hpp"

#include <fmt/format.h>

#include "app/os_helpers.hpp"

namespace glim {
namespace fs = std::filesystem;
namespace {

// Copies the regular files directly inside `from` into `to`, overwriting; failures ignored.
void copy_top_level_files(FileSystem& files, const fs::path& from, const fs::path& to) {
  for (const FolderEntry& entry : files.list(from)) {
    if (entry.kind != FolderEntry::Kind::File) continue;
    const fs::path name = path_from_utf8(entry.name);
    (void)files.copy_file(from / name, to / name);
  }
}

// The staged Music folder replaces the installed one. A folder that is in use (a file held
// open) cannot be renamed, so it receives the new files by copying instead.
void swap_music(FileSystem& files, const fs::path& program_folder, const fs::path& staged) {
  const fs::path staged_music = staged / fs::path(kMusicFolderName);
  if (!files.is_real_folder(staged_music)) return;
  const fs::path music = program_folder / fs::path(kMusicFolderName);
  const fs::path old_music = program_folder / fs::path(kOldMusicName);
  if (files.exists(old_music)) (void)files.remove_tree(old_music);
  if (!files.exists(music)) {
    (void)files.rename(staged_music, music);
  } else if (files.rename(music, old_music).ok()) {
    if (!files.rename(staged_music, music).ok()) (void)files.rename(old_music, music);
  } else {
    copy_top_level_files(files, staged_music, music);
  }
}

}  // namespace

Result<void> swap_in_update(FileSystem& files, ProcessLauncher& launcher,
                            const UpdateIdentity& identity, const fs::path& staged) {
  const fs::path exe = identity.exe_path;
  const fs::path program_folder = exe.parent_path();
  const fs::path old_exe = program_folder / fs::path(kOldExeName);

  if (files.exists(old_exe)) (void)files.remove_file(old_exe);
  if (const Result<void> moved = files.rename(exe, old_exe); !moved.ok()) {
    return fail(
        fmt::format("glimmet can't replace itself here ({}). Download the new version from {}.",
                    moved.error().text, identity.website));
  }
  if (const Result<void> placed = files.rename(staged / fs::path(kNewExeName), exe); !placed.ok()) {
    (void)files.rename(old_exe, exe);
    return fail(fmt::format("Couldn't put the new version in place ({}).", placed.error().text));
  }

  swap_music(files, program_folder, staged);
  copy_top_level_files(files, staged, program_folder);

  if (const Result<void> started = launcher.start(exe, {std::string(kUpdatedArgument)});
      !started.ok()) {
    return fail(fmt::format("Couldn't start the new version ({}).", started.error().text));
  }
  return {};
}

bool remove_update_leftovers(FileSystem& files, const fs::path& program_folder) {
  bool all_gone = true;
  const fs::path old_exe = program_folder / fs::path(kOldExeName);
  if (files.exists(old_exe)) all_gone = files.remove_file(old_exe).ok() && all_gone;
  const auto remove_tree = [&](const fs::path& path) {
    if (files.exists(path)) all_gone = files.remove_tree(path).ok() && all_gone;
  };
  remove_tree(program_folder / fs::path(kOldMusicName));
  for (const FolderEntry& entry : files.list(program_folder)) {
    if (entry.name.starts_with(kStagingPrefix)) {
      remove_tree(program_folder / path_from_utf8(entry.name));
    }
  }
  return all_gone;
}

}  // namespace glim
