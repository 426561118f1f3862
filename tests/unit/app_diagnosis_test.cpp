// The diagnosis report: its layout, the log tail and what it masks, and the App writing it
// when a second start asks, with the live facts only the running program has.
#include <gtest/gtest.h>

#include <string>

#include "app/diagnosis.hpp"
#include "app/log.hpp"
#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using testing::AppRig;

TEST(DiagnosisReport, FixedSectionOrderEmptyOnesLeftOutLogTailLast) {
  DiagnosisReport report("glimmet diagnosis, test");
  report.add("Extra", "mine", "last of the sections");
  report.add(diag::kUpdates, "base address", "https://u.example");
  report.add(diag::kSystem, "version", "10.0.22631\nbuild 3007");  // kept on one line
  report.add(diag::kSystem, "DPI awareness", "per-monitor v2");
  report.set_log("first\r\n\nsecond\nthird\n");
  EXPECT_EQ(report.text(),
            "glimmet diagnosis, test\n"
            "\n[System]\n"
            "version: 10.0.22631 build 3007\n"
            "DPI awareness: per-monitor v2\n"
            "\n[Updates]\n"
            "base address: https://u.example\n"
            "\n[Extra]\n"
            "mine: last of the sections\n"
            "\n[Log: last 3 lines]\n"
            "first\nsecond\nthird\n");
}

TEST(DiagnosisReport, LogTailKeepsTheLastLinesInOrder) {
  std::string log;
  for (int i = 1; i <= 80; ++i) log += "[100] line " + std::to_string(i) + "\n";
  const std::vector<std::string> tail = DiagnosisReport::log_tail(log, kDiagnosisLogLines);
  ASSERT_EQ(tail.size(), 50u);
  EXPECT_EQ(tail.front(), "[100] line 31");
  EXPECT_EQ(tail.back(), "[100] line 80");
  EXPECT_EQ(DiagnosisReport::log_tail("only, no line feed", 50),
            std::vector<std::string>{"only, no line feed"});
  EXPECT_TRUE(DiagnosisReport::log_tail("", 50).empty());
}

TEST(DiagnosisReport, SecretsAreMaskedAndOrdinaryTextIsNot) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"panel: opening http://127.0.0.1:4242/?t=9f8e7d6c&page=1",
       "panel: opening http://127.0.0.1:4242/?t=<hidden>&page=1"},
      {"GET /panel?code=ab12 HTTP/1.1", "GET /panel?code=<hidden> HTTP/1.1"},
      {"bridge: token=secret; next", "bridge: token=<hidden>; next"},
      {"Cookie: glim_session=abc", "Cookie: <hidden>"},
      {"session: glimmet=5e55; Path=/s/x/", "session: glimmet=<hidden>; Path=/s/x/"},
      {"authorization: Bearer xyz", "authorization: <hidden>"},
      {"set t=\"quoted\"", "set t=<hidden>\"quoted\""},
      // Words that merely end in a secret's name, and names without a value, stay.
      {"format=png, last=5, at=10, t = 3", "format=png, last=5, at=10, t = 3"},
      {"update check: no update", "update check: no update"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_secrets(c.in), c.out) << c.in;
}

TEST(DiagnosisReport, HeadingNamesTheUtcTime) {
  // 2024-02-29 23:59:58 UTC as a Windows file time.
  const uint64_t unix_seconds = 1709251198;
  const uint64_t file_time = (unix_seconds + 11644473600ull) * 10000000ull;
  EXPECT_EQ(diagnosis_heading(file_time), "glimmet diagnosis, 2024-02-29 23:59:58 UTC");
}

struct HostPart final : DiagnosisSource {
  void describe(DiagnosisReport& report) override {
    report.add(diag::kSystem, "system", "test host");
    report.add(diag::kOverlays, "overlay 0 presenter", "fake compositor");
  }
};

TEST(AppDiagnosis, SecondStartWritesTheLiveFactsBesideTheLogAndOpensIt) {
  testing::TempProfile profile;
  AppRig rig;
  testing::FakeRegistry registry;
  registry.autostart = true;
  rig.registry = &registry;
  testing::FakeTray tray;
  rig.tray = &tray;
  rig.desktop.power = PowerStatus{true, false};
  HostPart host;
  rig.diagnosis = &host;
  const std::filesystem::path log_file = profile.log_dir() / path_from_utf8(kLogFileName);
  testing::write_text(log_file, "[1] glimmet starting\n[2] panel: opening http://x/?t=s3cret\n");
  AppOptions options;
  options.folder_name = profile.folder_name();
  App& app = rig.start(options);
  rig.seconds(2);
  app.handle_event(Event::of(WindowChange::Foreground));
  rig.clock.t += 5.0;

  Event ask = Event::of(EventKind::SecondInstance);
  ask.text = "--diagnose --no-open";
  app.handle_event(ask);
  const std::filesystem::path file = profile.log_dir() / path_from_utf8(kDiagnosisFileName);
  const std::string text = testing::read_text(file);
  EXPECT_NE(text.find("[Program]\nversion: "), std::string::npos) << text;
  EXPECT_NE(text.find("written by: the running program\n"), std::string::npos);
  EXPECT_NE(text.find("[System]\nsystem: test host\n"), std::string::npos);
  EXPECT_NE(text.find("monitor 0: (0, 0)-(1920, 1080) 1920x1080 primary, work area (0, 0)-(1920, "
                      "1032) 1920x1032, scale 100 %\n"),
            std::string::npos);
  EXPECT_NE(text.find("monitor 1: (1920, 0)-(3840, 1080) 1920x1080, work area (1920, 0)-(3840, "
                      "1080) 1920x1080, scale 150 %\n"),
            std::string::npos);
  EXPECT_NE(text.find("[Graphics]\nkind: hardware\n"), std::string::npos);
  EXPECT_NE(text.find("overlay 0: monitor 0, shown\noverlay 1: monitor 1, shown\n"
                      "overlay 0 presenter: fake compositor\n"),
            std::string::npos);
  EXPECT_NE(text.find("taskbar 0: (0, 1032)-(1920, 1080) 1920x48\n"), std::string::npos);
  EXPECT_NE(
      text.find("events since start: 1\nevents in the last minute: yes\nlast event: 5 s ago\n"),
      std::string::npos);
  EXPECT_NE(text.find("[Tray]\nicon added: yes\ntaskbar theme: dark\n"), std::string::npos);
  EXPECT_NE(text.find("power source: battery\nenergy saver: off\n"), std::string::npos);
  EXPECT_NE(text.find("saving energy now: yes\n"), std::string::npos);
  EXPECT_NE(text.find("[Start with the system]\nstarts this program: yes\n"), std::string::npos);
  EXPECT_NE(text.find("[Updates]\nupdates: none in this host\n"), std::string::npos);
  EXPECT_NE(text.find("[Log: last 2 lines]\n[1] glimmet starting\n"
                      "[2] panel: opening http://x/?t=<hidden>\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_TRUE(rig.system.opened.empty());
  EXPECT_EQ(rig.log_count("diagnosis: written to "), 1u);

  // A minute later the hooks count as silent; a plain second start opens the report.
  rig.clock.t += 60.0;
  ask.text = "--diagnose";
  app.handle_event(ask);
  EXPECT_NE(testing::read_text(file).find("events in the last minute: no\nlast event: 65 s ago\n"),
            std::string::npos);
  EXPECT_EQ(rig.system.opened, std::vector<std::string>{path_to_utf8(file)});
}

TEST(AppDiagnosis, FreshProcessSaysWhatOnlyTheRunningProgramKnows) {
  testing::FakeDesktop desktop;
  desktop.monitor_list = {{7, {0, 0, 800, 600}, {0, 0, 800, 560}, 1.25, true}};
  desktop.bars = {{9, {0, 560, 800, 600}, std::nullopt}};
  desktop.autohide = true;
  testing::FakeRegistry registry;
  DiagnosisReport report("h");
  describe_desktop(report, desktop, &registry);
  EXPECT_EQ(report.text(),
            "h\n"
            "\n[Displays]\nmonitors: 1\n"
            "monitor 0: (0, 0)-(800, 600) 800x600 primary, work area (0, 0)-(800, 560) 800x560, "
            "scale 125 %\n"
            "\n[Taskbars]\ntaskbars found: 1\ntaskbar 0: (0, 560)-(800, 600) 800x40, on no "
            "monitor\nauto-hide: yes\n"
            "\n[Power]\npower source: not known: the system did not say\n"
            "\n[Start with the system]\nstarts this program: no\n"
            "\n[Log: last 0 lines]\n");
}

}  // namespace
}  // namespace glim
