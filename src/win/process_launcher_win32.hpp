// Starting another program on Windows: CreateProcessW with a command line quoted the way
// the C runtime splits it again.
//
// Implements: ProcessLauncher (WinProcessLauncher). Not implemented: nothing. Falls back: none;
// a failing start reports the system's text.
#pragma once

#include <string>

#include "app/ports/process_launcher.hpp"

namespace glim::win {

class WinProcessLauncher final : public ProcessLauncher {
 public:
  Result<void> start(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments) override;
};

// One argument as the command line carries it: quoted when it has spaces, tabs or quotes,
// with backslashes before quotes doubled.
std::wstring quote_argument(std::wstring_view argument);

}  // namespace glim::win
