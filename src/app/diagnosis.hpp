// The diagnosis report a user attaches to a bug report ("--diagnose"): plain text, sections of
// "name: value" lines in a fixed order, then the log's last lines. The App and the host each
// add what they know; an item nobody could find out says why. Nothing secret goes in: the
// log tail has access tokens and one-time codes masked.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop_scan.hpp"
#include "app/ports/desktop.hpp"
#include "app/ports/overlay_host.hpp"
#include "app/ports/system.hpp"
#include "app/ports/user_registry.hpp"
#include "app/taskbars.hpp"
#include "core/result.hpp"

namespace glim {

inline constexpr std::string_view kDiagnosisFileName = "diagnosis.txt";
inline constexpr size_t kDiagnosisLogLines = 50;
// The section titles, in report order. A section nobody filled is left out.
namespace diag {
inline constexpr std::string_view kProgram = "Program";
inline constexpr std::string_view kSystem = "System";
inline constexpr std::string_view kDisplays = "Displays";
inline constexpr std::string_view kGraphics = "Graphics";
inline constexpr std::string_view kOverlays = "Overlays";
inline constexpr std::string_view kTaskbars = "Taskbars";
inline constexpr std::string_view kWindowEvents = "Window events";
inline constexpr std::string_view kWindowManager = "Window manager";
inline constexpr std::string_view kNotifications = "Notifications";
inline constexpr std::string_view kTray = "Tray";
inline constexpr std::string_view kPower = "Power";
inline constexpr std::string_view kPanel = "Panel";
inline constexpr std::string_view kMusic = "Music";
inline constexpr std::string_view kAutostart = "Start with the system";
inline constexpr std::string_view kUpdates = "Updates";
}  // namespace diag

// Why a fresh process cannot tell what only the running program knows.
inline constexpr std::string_view kNotRunning =
    "not known: glimmet was not running (start it, then run --diagnose again)";

struct DiagnosisLine {
  std::string name;
  std::string value;
};

struct DiagnosisSection {
  std::string title;
  std::vector<DiagnosisLine> lines;
};

class DiagnosisReport {
 public:
  // `heading`: the first line ("glimmet 1.0.0 (build 2) diagnosis, ...").
  explicit DiagnosisReport(std::string heading);

  // One line in the named section; a title outside the fixed list starts a section after them.
  void add(std::string_view section, std::string name, std::string value);
  // The log's text; its last kDiagnosisLogLines lines close the report, secrets masked.
  void set_log(std::string_view log_text) { log_tail_ = log_tail(log_text, kDiagnosisLogLines); }

  const std::vector<DiagnosisSection>& sections() const { return sections_; }
  // The whole report, its headings in `language`. Values are kept on one line each (line
  // breaks become spaces); they and the log stay as they were written.
  std::string text(std::string_view language = "en") const;

  // The last `count` non-empty lines of `text`, each with secrets masked.
  static std::vector<std::string> log_tail(std::string_view text, size_t count);

 private:
  std::string heading_;
  std::vector<DiagnosisSection> sections_;
  std::vector<std::string> log_tail_;
};

// Masks the values of access tokens and one-time codes in URLs and headers ("t=", "token=",
// "code=", "glimmet=" (the panel's session cookie), "Authorization: ...", "Cookie: ...") with
// "<hidden>".
std::string mask_secrets(std::string_view line);

// "glimmet diagnosis, 2026-12-14 19:40:05 UTC" for a Windows file time.
std::string diagnosis_heading(uint64_t file_time);
// "yes" / "no".
std::string_view yes_no(bool value);
// "hardware", "software (WARP on Windows)", "none".
std::string_view gfx_kind_text(GfxKind kind);
// "(0, 0)-(1920, 1080) 1920x1080".
std::string rect_text(const PxRect& rect);

// What every host reads through its ports, running or not: the monitors, the taskbars, the
// power state and the Run value (when the host has a registry).
void describe_monitors(DiagnosisReport& report, std::span<const MonitorInfo> monitors);
void describe_taskbars(DiagnosisReport& report, std::span<const Taskbar> taskbars, bool autohide);
void describe_power(DiagnosisReport& report, const std::optional<PowerStatus>& power);
void describe_desktop(DiagnosisReport& report, Desktop& desktop, UserRegistry* registry);

// Writes `text` as kDiagnosisFileName in `folder`; the path written.
Result<std::filesystem::path> write_diagnosis_file(SystemPort& system,
                                                   const std::filesystem::path& folder,
                                                   std::string_view text);

}  // namespace glim
