// Small helpers shared across the program that stand on the system port: the per-user data
// and log folders, today's local date, where the executable lives, and opening web links.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/ports/system.hpp"

namespace glim {

// The program's folder name inside the per-user data folders. Tests pass their own name so
// they never touch a real user's files.
inline constexpr std::string_view kAppFolderName = "glimmet";
// What exe_path reports when the system cannot: a bare name, meaning the current folder.
inline constexpr std::string_view kFallbackExeName = "glimmet.exe";

std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// `folder_name` inside the known folder, or inside the temporary folder when the system
// cannot name the known one. Created, with its parents, on every call so a folder deleted
// while the program runs comes back; a failure to create it is left to the next file
// operation to report.
std::filesystem::path app_folder(SystemPort& system, SystemPort::KnownFolder which,
                                 std::string_view folder_name = kAppFolderName);
// Settings, statistics, drifts: the roaming folder.
std::filesystem::path data_dir(SystemPort& system, std::string_view folder_name = kAppFolderName);
// The log, the web view's data and the update downloads: the local folder.
std::filesystem::path log_dir(SystemPort& system, std::string_view folder_name = kAppFolderName);

// "YYYY-MM-DD" with leading zeros.
std::string format_date(const CivilDate& date);
std::string local_date(SystemPort& system);

std::filesystem::path exe_path(SystemPort& system);
// Empty when exe_path is the bare fallback name.
std::filesystem::path exe_dir(SystemPort& system);

// Only "https://", "http://" and "mailto:" links, matched exactly and case-sensitively.
bool is_openable_url(std::string_view url);
// Opens the link with the user's default handler when is_openable_url allows it; any other
// text is ignored. True when the link was handed on.
bool open_url(SystemPort& system, std::string_view url);

}  // namespace glim
