// Putting a staged update in place of the running program, and clearing away what the
// previous replacement left behind. Both run on the UI thread.
#pragma once

#include <filesystem>

#include "app/ports/file_system.hpp"
#include "app/ports/process_launcher.hpp"
#include "app/update_worker.hpp"
#include "core/result.hpp"

namespace glim {

inline constexpr std::string_view kOldExeName = "glimmet.exe.old";
inline constexpr std::string_view kOldMusicName = "Music.old";
inline constexpr std::string_view kUpdatedArgument = "--updated";

// Moves the running executable aside, the staged one in, swaps the Music folder, copies the
// staged top-level files and starts the new executable with "--updated". The failure is
// the text the panel shows; a failure before the new executable is in place leaves the
// installed program as it was.
Result<void> swap_in_update(FileSystem& files, ProcessLauncher& launcher,
                            const UpdateIdentity& identity, const std::filesystem::path& staged);

// Removes "glimmet.exe.old", "Music.old" and every ".update-" entry from the program
// folder. True only when nothing failed to go.
bool remove_update_leftovers(FileSystem& files, const std::filesystem::path& program_folder);

}  // namespace glim
