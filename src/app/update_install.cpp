#include "app/update_install.hpp"

#include <fmt/format.h>

#include "app/os_helpers.hpp"
#include "app/strings.hpp"

namespace glim {
namespace fs = std::filesystem;
namespace {

// Copies the regular files directly inside `from` into `to`, overwriting; failures ignored.
// A program file is never copied: only the executable, whose signer was checked, may be one.
void copy_top_level_files(FileSystem& files, const fs::path& from, const fs::path& to) {
  for (const FolderEntry& entry : files.list(from)) {
    if (entry.kind != FolderEntry::Kind::File) continue;
    const fs::path name = path_from_utf8(entry.name);
    if (may_be_program(from / name)) continue;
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

SwapFailure untouched(std::string text) { return {std::move(text), SwapFailure::Replaced::No}; }

}  // namespace

std::optional<SwapFailure> swap_in_update(FileSystem& files, ProcessLauncher& launcher,
                                          FileIdentity& file_identity,
                                          const UpdateIdentity& identity, const fs::path& staged) {
  const fs::path exe = identity.exe_path;
  const fs::path program_folder = exe.parent_path();
  const fs::path old_exe = program_folder / fs::path(kOldExeName);
  const fs::path new_exe = staged / fs::path(kNewExeName);

  // The staged file may have changed since the download worker checked it.
  if (const std::optional<std::string> running = file_identity.file_signer(exe)) {
    const std::optional<std::string> signer = file_identity.file_signer(new_exe);
    if (signer != running) {
      return untouched(tr(kEnglish, "update.wrong_signer",
                          {{"signer", *running}, {"found", describe_found_signer(signer)}}));
    }
  }

  if (files.exists(old_exe)) (void)files.remove_file(old_exe);
  if (const Result<void> moved = files.rename(exe, old_exe); !moved.ok()) {
    return untouched(tr(kEnglish, "update.cant_replace",
                        {{"why", moved.error().text}, {"website", identity.website}}));
  }
  if (const Result<void> placed = files.rename(new_exe, exe); !placed.ok()) {
    if (const Result<void> restored = files.rename(old_exe, exe); !restored.ok()) {
      return SwapFailure{tr(kEnglish, "update.not_placed_nor_restored",
                            {{"why", placed.error().text},
                             {"why_back", restored.error().text},
                             {"exe", path_to_utf8(exe)},
                             {"old", path_to_utf8(old_exe)},
                             {"name", kNewExeName}}),
                         SwapFailure::Replaced::Broken};
    }
    return untouched(tr(kEnglish, "update.not_placed", {{"why", placed.error().text}}));
  }

  swap_music(files, program_folder, staged);
  copy_top_level_files(files, staged, program_folder);

  if (const Result<void> started = launcher.start(exe, {std::string(kUpdatedArgument)});
      !started.ok()) {
    return SwapFailure{tr(kEnglish, "update.new_not_started", {{"why", started.error().text}}),
                       SwapFailure::Replaced::Yes};
  }
  return std::nullopt;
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
