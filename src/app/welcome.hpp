// The first-run welcome: the panel opens by itself once per user, on the first start that was
// not made by the start-with-Windows entry or asked to be quiet. The marker ".welcomed" in the
// data folder remembers that it happened.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/os_helpers.hpp"
#include "app/ports.hpp"

namespace glim {

inline constexpr std::string_view kWelcomedFileName = ".welcomed";

// True when the welcome is due now; the marker is written on the way, so the next start finds
// it. "--autostart" and "--quiet" skip the welcome without writing anything.
bool first_run_welcome(SystemPort& system, const std::vector<std::string>& args,
                       std::string_view folder_name = kAppFolderName);

}  // namespace glim
