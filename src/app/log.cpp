#include "app/log.hpp"

#include <fmt/format.h>
#include <system_error>

namespace glim {
namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000u;  // 1970-01-01 in 100-ns ticks
constexpr uint64_t kFileTimeTicksPerSecond = 10000000u;

}  // namespace

uint64_t unix_seconds_from_file_time(uint64_t file_time) {
  if (file_time < kUnixEpochAsFileTime) return 0;
  return (file_time - kUnixEpochAsFileTime) / kFileTimeTicksPerSecond;
}

std::string format_log_line(uint64_t unix_seconds, std::string_view message) {
  return fmt::format("[{}] {}\n", unix_seconds, message);
}

Log::Log(SystemPort& system, std::string folder_name)
    : system_(&system), folder_name_(std::move(folder_name)) {}

std::filesystem::path Log::file() const {
  return log_dir(*system_, folder_name_) / path_from_utf8(kLogFileName);
}

void Log::line(std::string_view message) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  const std::filesystem::path current = file();
  // Checked before every line, so the live file overshoots by at most one line and about
  // twice the threshold exists at any time.
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(current, ec);
  if (!ec && size > kLogRotateBytes)
    (void)system_->replace_file(current, current.parent_path() / path_from_utf8(kOldLogFileName));
  const uint64_t seconds = unix_seconds_from_file_time(system_->system_file_time());
  (void)system_->append_file(current, format_log_line(seconds, message));
}

void Log::line_without_waiting(std::string_view message) const {
  std::unique_lock<std::mutex> hold(mutex_, std::try_to_lock);
  const uint64_t seconds = unix_seconds_from_file_time(system_->system_file_time());
  (void)system_->append_file(file(), format_log_line(seconds, message));
}

const Log& process_log() {
  static const Log log(native_system());
  return log;
}

void log_line(std::string_view message) { process_log().line(message); }

bool debug_requested(SystemPort& system) {
  if (system.has_environment_variable("GLIMMET_DEBUG")) return true;
  for (const std::string& arg : system.command_line_arguments())
    if (arg == "--debug") return true;
  return false;
}

bool debug_logging() {
  // A function-local static is initialised exactly once, whichever thread asks first.
  static const bool on = debug_requested(native_system());
  return on;
}

}  // namespace glim
