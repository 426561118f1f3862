// Starting another program: the updater starts the new executable before it quits.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace glim {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts `program` with `arguments` (UTF-8) and does not wait for it. A failure carries
  // the system's text.
  virtual Result<void> start(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments) = 0;
};

}  // namespace glim
