#include "app/diagnosis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "app/log.hpp"
#include "app/os_helpers.hpp"
#include "app/strings.hpp"

namespace glim {
namespace {

constexpr std::array<std::string_view, 15> kOrder = {
    diag::kProgram,       diag::kSystem,    diag::kDisplays,     diag::kGraphics,
    diag::kOverlays,      diag::kTaskbars,  diag::kWindowEvents, diag::kWindowManager,
    diag::kNotifications, diag::kTray,      diag::kPower,        diag::kPanel,
    diag::kMusic,         diag::kAutostart, diag::kUpdates};

constexpr std::string_view kHidden = "<hidden>";

// Query and cookie parameters whose values are secrets ("glimmet" names the panel's session
// cookie).
constexpr std::array<std::string_view, 6> kSecretParameters = {"t",   "token",        "code",
                                                               "key", "glim_session", "glimmet"};
// Header names after which the rest of the line is a secret.
constexpr std::array<std::string_view, 3> kSecretHeaders = {
    "authorization:", "cookie:", "set-cookie:"};

std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return out;
}

bool ends_value(char c) {
  return c == '&' || c == '#' || c == ';' || c == '"' || c == '\'' || c == '<' || c == '>' ||
         std::isspace(static_cast<unsigned char>(c));
}

bool starts_parameter(std::string_view line, size_t at) {
  if (at == 0) return false;
  const char before = line[at - 1];
  return before == '?' || before == '&' || before == ';' || before == ' ';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A fixed section's title in `language` ("Start with the system" is "diag.start_with_the_system");
// any other title as it is.
std::string section_heading(std::string_view language, std::string_view title) {
  if (std::find(kOrder.begin(), kOrder.end(), title) == kOrder.end()) return std::string(title);
  std::string key = "diag." + lower(title);
  std::replace(key.begin(), key.end(), ' ', '_');
  return tr(language, key);
}

}  // namespace

DiagnosisReport::DiagnosisReport(std::string heading) : heading_(one_line(heading)) {
  for (std::string_view title : kOrder) sections_.push_back({std::string(title), {}});
}

void DiagnosisReport::add(std::string_view section, std::string name, std::string value) {
  auto it = std::find_if(sections_.begin(), sections_.end(),
                         [&](const DiagnosisSection& s) { return s.title == section; });
  if (it == sections_.end()) it = sections_.insert(sections_.end(), {std::string(section), {}});
  it->lines.push_back({one_line(name), one_line(value)});
}

std::string DiagnosisReport::text(std::string_view language) const {
  std::string out = heading_ + "\n";
  for (const DiagnosisSection& s : sections_) {
    if (s.lines.empty()) continue;
    out += fmt::format("\n[{}]\n", section_heading(language, s.title));
    for (const DiagnosisLine& l : s.lines) out += fmt::format("{}: {}\n", l.name, l.value);
  }
  out += fmt::format("\n[{}]\n", tr(language, "diag.log",
                                     {{"count", std::to_string(log_tail_.size())}}));
  for (const std::string& l : log_tail_) out += l + "\n";
  return out;
}

std::vector<std::string> DiagnosisReport::log_tail(std::string_view text, size_t count) {
  std::vector<std::string> lines;
  size_t end = text.size();
  while (end > 0 && lines.size() < count) {
    const size_t start = text.rfind('\n', end - 1);
    const size_t from = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(mask_secrets(line));
    if (start == std::string_view::npos) break;
    end = start;
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

std::string mask_secrets(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  const std::string low = lower(line);
  size_t i = 0;
  while (i < line.size()) {
    bool masked = false;
    for (std::string_view name : kSecretParameters) {
      if (low.compare(i, name.size(), name) != 0 || i + name.size() >= line.size() ||
          line[i + name.size()] != '=' || !starts_parameter(line, i)) {
        continue;
      }
      size_t value_end = i + name.size() + 1;
      while (value_end < line.size() && !ends_value(line[value_end])) ++value_end;
      out.append(line.substr(i, name.size() + 1));
      out.append(kHidden);
      i = value_end;
      masked = true;
      break;
    }
    if (!masked) out.push_back(line[i++]);
  }
  const std::string masked_low = lower(out);
  for (std::string_view header : kSecretHeaders) {
    const size_t at = masked_low.find(header);
    if (at != std::string::npos)
      return out.substr(0, at + header.size()) + " " + std::string(kHidden);
  }
  return out;
}

std::string diagnosis_heading(uint64_t file_time) {
  const uint64_t seconds = unix_seconds_from_file_time(file_time);
  // Days since 1970 to a civil date (the proleptic Gregorian calendar).
  const int64_t z = static_cast<int64_t>(seconds / 86400) + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const uint64_t in_day = seconds % 86400;
  return fmt::format("glimmet diagnosis, {:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", year, month, day,
                     in_day / 3600, in_day / 60 % 60, in_day % 60);
}

std::string_view yes_no(bool value) { return value ? "yes" : "no"; }

std::string_view gfx_kind_text(GfxKind kind) {
  switch (kind) {
    case GfxKind::Hardware: return "hardware";
    case GfxKind::Software: return "software (WARP on Windows)";
    case GfxKind::None: break;
  }
  return "none";
}

std::string rect_text(const PxRect& r) {
  return fmt::format("({}, {})-({}, {}) {}x{}", r.l, r.t, r.r, r.b, r.r - r.l, r.b - r.t);
}

void describe_monitors(DiagnosisReport& report, std::span<const MonitorInfo> monitors) {
  report.add(diag::kDisplays, "monitors", std::to_string(monitors.size()));
  for (size_t i = 0; i < monitors.size(); ++i) {
    const MonitorInfo& m = monitors[i];
    report.add(diag::kDisplays, fmt::format("monitor {}", i),
               fmt::format("{}{}, work area {}, scale {:.0f} %", rect_text(m.rect),
                           m.primary ? " primary" : "", rect_text(m.work), m.scale * 100.0));
  }
}

void describe_taskbars(DiagnosisReport& report, std::span<const Taskbar> taskbars, bool autohide) {
  report.add(diag::kTaskbars, "taskbars found", std::to_string(taskbars.size()));
  for (size_t i = 0; i < taskbars.size(); ++i) {
    const Taskbar& t = taskbars[i];
    report.add(diag::kTaskbars, fmt::format("taskbar {}", i),
               fmt::format("{}{}", rect_text(t.rect), t.monitor ? "" : ", on no monitor"));
  }
  report.add(diag::kTaskbars, "auto-hide", std::string(yes_no(autohide)));
}

void describe_power(DiagnosisReport& report, const std::optional<PowerStatus>& power) {
  if (!power) {
    report.add(diag::kPower, "power source", "not known: the system did not say");
    return;
  }
  report.add(diag::kPower, "power source", power->on_battery ? "battery" : "mains");
  report.add(diag::kPower, "energy saver", power->energy_saver ? "on" : "off");
}

void describe_desktop(DiagnosisReport& report, Desktop& desktop, UserRegistry* registry) {
  std::vector<MonitorInfo> monitors = desktop.monitors();
  sort_monitors(monitors);
  describe_monitors(report, monitors);
  describe_taskbars(report, desktop.taskbars(), desktop.taskbar_autohide());
  describe_power(report, desktop.power_status());
  if (registry != nullptr) {
    report.add(diag::kAutostart, "starts this program",
               std::string(yes_no(registry->autostart_enabled())));
  }
}

Result<std::filesystem::path> write_diagnosis_file(SystemPort& system,
                                                   const std::filesystem::path& folder,
                                                   std::string_view text) {
  const std::filesystem::path file = folder / path_from_utf8(kDiagnosisFileName);
  if (Result<void> r = system.write_file_durably(file, text); !r) return fail(r.error());
  return file;
}

}  // namespace glim
