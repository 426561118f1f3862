// The operating system as the log, the stored files and a few shared helpers see it: the
// per-user folders, whole-file I/O with the guarantees the atomic save needs, the clocks,
// the process's own identity and the shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace glim {

struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;
};

// Called with a one-line description of a fatal fault (access violation, fatal signal).
using FaultReporter = void (*)(std::string_view description);

// Paths are std::filesystem::path so non-ASCII names survive on Windows (wide) and Linux
// (UTF-8) alike.
class SystemPort {
 public:
  enum class KnownFolder { RoamingAppData, LocalAppData };

  virtual ~SystemPort() = default;

  // The per-user folder, or nothing when the system cannot name it.
  virtual std::optional<std::filesystem::path> known_folder(KnownFolder which) = 0;
  // The fallback when a known folder is unavailable: a temporary folder no other user can
  // write into (on POSIX $XDG_RUNTIME_DIR when it is the user's own, else a folder made for
  // this process; a shared /tmp would let anyone plant a link under our name).
  virtual std::filesystem::path temp_folder() = 0;
  // Creates `folder` with every missing parent. On POSIX the folders it makes, and `folder`
  // itself when it is the user's, are the user's alone (0700).
  virtual Result<void> create_folders(const std::filesystem::path& folder) = 0;

  // The whole file; a failure when it is missing or cannot be read.
  virtual Result<std::string> read_file(const std::filesystem::path& file) = 0;
  // Stored files are never opened through a link, and on POSIX they are the user's alone
  // (0600).
  // Creates or truncates `file`, writes all of `bytes` and flushes them to the disk, so a
  // power cut after a successful return cannot leave the file torn.
  virtual Result<void> write_file_durably(const std::filesystem::path& file,
                                          std::string_view bytes) = 0;
  // Moves `from` over `to`, replacing it in one step.
  virtual Result<void> replace_file(const std::filesystem::path& from,
                                    const std::filesystem::path& to) = 0;
  // Appends to `file`, creating it; other openers may read, write and delete meanwhile.
  virtual Result<void> append_file(const std::filesystem::path& file, std::string_view bytes) = 0;

  // Wall-clock time as a Windows file time: 100-ns ticks since 1601-01-01 00:00 UTC.
  virtual uint64_t system_file_time() = 0;
  virtual CivilDate local_today() = 0;

  // Full path of the running executable, or nothing when the system cannot tell.
  virtual std::optional<std::filesystem::path> executable_path() = 0;
  // True when the variable exists, even with an empty value.
  virtual bool has_environment_variable(std::string_view name) = 0;
  // The command-line arguments after the program name, as UTF-8.
  virtual std::vector<std::string> command_line_arguments() = 0;

  // The user's preferred display languages, most preferred first, as language tags
  // ("de-DE"); none when the system does not say.
  virtual std::vector<std::string> preferred_languages() { return {}; }

  // Hands `url` to the user's default handler; no checks of its own.
  virtual void shell_open(std::string_view url) = 0;
  // Routes the platform's fatal faults on any thread to `report` before the process dies.
  virtual void install_fault_reporter(FaultReporter report) = 0;
};

// The real system of the platform this program was built for: defined by the platform
// library (glimposix on Linux, glimwin on Windows), which every program and test runner that
// calls it links after glimapp.
SystemPort& native_system();

}  // namespace glim
