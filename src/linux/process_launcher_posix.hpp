// Starting a program on Linux: posix_spawn, so a program that cannot be executed is a
// failure here rather than a silent child exit.
//
// Implements: ProcessLauncher (PosixProcessLauncher). Not implemented: nothing. Falls back: none.
#pragma once

#include "app/ports/process_launcher.hpp"

namespace glim {

class PosixProcessLauncher final : public ProcessLauncher {
 public:
  Result<void> start(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) override;
};

}  // namespace glim
