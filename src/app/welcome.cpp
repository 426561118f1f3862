#include "app/welcome.hpp"

#include <algorithm>

#include "app/log.hpp"
#include "app/store.hpp"

namespace glim {

bool first_run_welcome(SystemPort& system, const std::vector<std::string>& args,
                       std::string_view folder_name) {
  const auto has = [&args](std::string_view a) {
    return std::find(args.begin(), args.end(), a) != args.end();
  };
  if (has("--autostart") || has("--quiet")) return false;
  const std::filesystem::path marker = data_dir(system, folder_name) / kWelcomedFileName;
  if (system.read_file(marker)) return false;
  const Result<void> saved = save_atomically(system, marker, "1");
  if (!saved) log_line("welcome marker: " + saved.error().text);
  return true;
}

}  // namespace glim
