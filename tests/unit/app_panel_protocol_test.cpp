// The panel's wire format and the App's answers to the page: which texts are commands, the
// state document, and what each command does to the settings, the world and the panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panel_protocol.hpp"
#include "support/setting_samples.hpp"
#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using testing::AppRig;
using Json = nlohmann::ordered_json;

TEST(PanelCommands, WhatCountsAsACommand) {
  struct Case {
    const char* text;
    PanelCmd cmd;
  };
  // Surrounding whitespace and unknown extra members do not stop a text from being read as a
  // command; only the "cmd" member decides which one it is.
  for (const Case& c : std::vector<Case>{
           {R"({"cmd":"ready"})", PanelCmd::Ready},
           {R"({"cmd":"close","extra":[1,2]})", PanelCmd::Close},
           {R"( {"cmd":"quit"} )", PanelCmd::Quit},
           {R"({"cmd":"update_install"})", PanelCmd::UpdateInstall},
       }) {
    const auto p = parse_panel_command(c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(p->cmd, c.cmd) << c.text;
  }
  // Each of these is refused: the text must be a single JSON object with nothing after it, and
  // "cmd" must be a string that exactly matches a known name, with case counting. A repeated "cmd"
  // refuses the whole text rather than letting either copy win.
  for (const char* ignored :
       {"", "not json", "[1,2]", "\"ready\"", "{}", R"({"cmd":7})", R"({"cmd":null})",
        R"({"cmd":"Ready"})", R"({"cmd":"reboot"})", R"({"cmd":"ready"} x)",
        R"({"cmd":"ready","cmd":"quit"})", R"({"cmd":"ready")"}) {
    EXPECT_FALSE(parse_panel_command(ignored)) << ignored;
  }
}

// A member of the wrong JSON type is dropped on its own and is left at its empty default, while
// the command itself still parses.
TEST(PanelCommands, MembersAreTakenOnlyWithTheirTypes) {
  auto p = parse_panel_command(R"({"cmd":"set","key":"snowfall","value":0.7})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->key, "snowfall");
  EXPECT_EQ(p->value, nlohmann::json(0.7));
  p = parse_panel_command(R"({"cmd":"set","key":"wind","value":-1})");
  EXPECT_TRUE(p->value.is_number());
  EXPECT_EQ(p->value.get<double>(), -1.0);
  // A numeric key becomes the empty string and the object value comes back null, yet the command
  // is still Set.
  p = parse_panel_command(R"({"cmd":"set","key":3,"value":{"a":[1]}})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->cmd, PanelCmd::Set);
  EXPECT_EQ(p->key, "");
  EXPECT_TRUE(p->value.is_null());
  // A height sent as text is not converted and counts as absent; a numeric height, even a
  // fractional one like 812.5, is kept exactly.
  p = parse_panel_command(R"({"cmd":"size","h":"812"})");
  EXPECT_FALSE(p->height);
  p = parse_panel_command(R"({"cmd":"size","h":812.5})");
  EXPECT_EQ(p->height, 812.5);
  p = parse_panel_command(R"({"cmd":"open","url":"https://example.org/a"})");
  EXPECT_EQ(p->url, "https://example.org/a");
  p = parse_panel_command(R"({"cmd":"music","op":"next"})");
  EXPECT_EQ(p->op, "next");
  p = parse_panel_command(R"({"cmd":"action","name":["plow"]})");
  EXPECT_EQ(p->name, "");
}

// One hundred thousand levels of nesting still give a Set command with a null value. By its name,
// the test expects this without a recursive descent that could exhaust the stack.
TEST(PanelCommands, DeeplyNestedValueIsRefusedWithoutRecursion) {
  const int depth = 100000;
  const std::string text = R"({"cmd":"set","key":"snowfall","value":)" + std::string(depth, '[') +
                           std::string(depth, ']') + "}";
  const auto p = parse_panel_command(text);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->value.is_null());
}

// The stats' day equals today, so its counts show as today's: landedToday 18217, snowmen 6,
// plowTrips 3. TracksUpdateAndDay moves the day back to show the other case.
PanelState sample_state() {
  PanelState s;
  s.today = "2026-12-14";
  s.stats = {"2026-12-14", 18217, 6, 3};
  s.update.current = "1.0.0";
  s.update.build = 2;
  s.app.version = "1.0.0";
  return s;
}

// Keys in sorted order at every level of the document.
void expect_sorted(const Json& j, const std::string& where) {
  // The first key must be non-empty because last starts empty, and the strict less-than also fails
  // on a repeated key. The path grows as ".update.state" or ".music.tracks[]" to name the failing
  // place.
  if (j.is_object()) {
    std::string last;
    for (const auto& [k, v] : j.items()) {
      EXPECT_LT(last, k) << where;
      last = k;
      expect_sorted(v, where + "." + k);
    }
  } else if (j.is_array()) {
    for (const Json& v : j) expect_sorted(v, where + "[]");
  }
}

// This is the whole document for default settings: keys sorted at every level, null for absent
// optional texts, whole-valued numbers written with ".0", and the update idle with progress 0.0.
TEST(PanelState, DocumentWithDefaults) {
  const std::string text = build_state_json(sample_state());
  EXPECT_EQ(text,
            R"({"app":{"energySaver":false,"language":"en","onBattery":false,"saverActive":false,)"
            R"("startWithWindows":false,"systemLanguage":"en","taskbarDrift":true,"version":"1.0.0"},)"
            R"("music":{"artist":null,"available":false,"playing":false,"title":null,"tracks":[]},)"
            R"("settings":{"batterySaver":false,"dockSnow":true,"driftDepth":1.0,"flakeSize":1.0,)"
            R"("garlandStyle":"classic","garlands":true,"language":"auto","musicVolume":0.6,"plow":true,)"
            R"("shuffle":true,"snowOverFullscreen":false,"snowballs":true,"snowfall":0.45,)"
            R"("snowing":true,"twinkle":1.0,"wind":0.0,"windowSnow":true},"showUpdate":false,)"
            R"("stats":{"landedToday":18217,"plowTrips":3,"snowmen":6},"type":"state",)"
            R"("update":{"available":false,"build":2,"buildNew":null,"critical":false,)"
            R"("current":"1.0.0","error":null,"notes":null,"progress":0.0,"state":"idle",)"
            R"("version":null}})");
}

// The document shows exactly the panel's members, and a value it shows, sent back with "set",
// gives the same record; the other members neither show nor change.
TEST(PanelState, ShowsAndTakesBackExactlyThePanelMembers) {
  // For each row, one member is changed and the panel flag alone decides whether that member
  // appears under "settings".
  for (const SettingRow& row : setting_rows()) {
    PanelState state = sample_state();
    testing::change_member(state.settings, row);
    const auto shown = nlohmann::json::parse(build_state_json(state))["settings"];
    EXPECT_EQ(shown.contains(row.key), row.panel) << row.key;
    const std::string key(row.key);
    Settings taken;
    // For a panel member, the shown value is sent back. For any other member, its own stored value
    // is offered and set_by_key must refuse it, leaving taken at defaults so it differs from the
    // changed record.
    const auto value =
        row.panel ? shown.value(key, nlohmann::json()) : setting_value(state.settings, row);
    EXPECT_EQ(taken.set_by_key(row.key, value), row.panel) << row.key;
    EXPECT_EQ(taken == state.settings, row.panel) << row.key;
  }
}

TEST(PanelState, TracksUpdateAndDay) {
  PanelState s = sample_state();
  s.stats.day = "2026-12-13";
  s.settings.garlandStyle = GarlandStyle::Icy;
  s.music.available = true;
  s.music.playing = true;
  s.music.title = "Snow <Song>";
  s.music.artist = "Band";
  s.music.tracks.push_back(
      {"Snow <Song>", "Band", "CC BY 4.0", std::nullopt, "https://example.org/s", "by \xff Band"});
  s.update.available = true;
  s.update.version = "1.0.1";
  s.update.buildNew = 3;
  s.update.state = PanelUpdateState::Downloading;
  // The progress of 1.7 is out of range; while downloading it is shown as 1.0.
  s.update.progress = 1.7;
  s.showUpdate = true;
  const std::string text = build_state_json(s);
  const auto j = Json::parse(text);
  expect_sorted(j, "");
  // With the stats' day one before today, the landed count shows 0, while the snowmen count of 6
  // still shows.
  EXPECT_EQ(j["stats"]["landedToday"], 0) << "another day's count is not today's";
  EXPECT_EQ(j["stats"]["snowmen"], 6);
  EXPECT_EQ(j["settings"]["garlandStyle"], "icy");
  EXPECT_EQ(j["showUpdate"], true);
  const Json& t = j["music"]["tracks"][0];
  EXPECT_EQ(t["title"], "Snow <Song>");
  EXPECT_TRUE(t["licenseUrl"].is_null());
  // The 0xFF byte is not valid UTF-8 and comes out as U+FFFD (bytes EF BF BD). The title's angle
  // brackets pass through unchanged.
  EXPECT_EQ(t["attribution"], "by \xef\xbf\xbd Band") << "invalid UTF-8 is replaced";
  EXPECT_EQ(j["update"]["progress"], 1.0);
  EXPECT_EQ(j["update"]["buildNew"], 3);
  EXPECT_EQ(j["update"]["state"], "downloading");

  // Installing clamps progress to 1.0 like downloading does, while Error shows 0.0 whatever
  // progress holds and carries its error text.
  s.update.state = PanelUpdateState::Installing;
  EXPECT_EQ(Json::parse(build_state_json(s))["update"]["progress"], 1.0);
  s.update.state = PanelUpdateState::Error;
  s.update.error = "The download failed.";
  const auto e = Json::parse(build_state_json(s))["update"];
  EXPECT_EQ(e["progress"], 0.0);
  EXPECT_EQ(e["error"], "The download failed.");
}

// A panel host that records what the App asks of it.
struct FakePanel final : PanelHost {
  bool open_fails = false;
  bool opened = false;
  bool page = true;
  int shows = 0;
  int closes = 0;
  int prompts = 0;
  int places = 0;
  int attached = 0;
  std::vector<double> heights;
  std::vector<std::string> posted;

  Result<void> open() override {
    if (open_fails) return fail("WebView2 runtime missing");
    opened = true;
    return {};
  }
  void attach_controller(bool) override { ++attached; }
  void show() override { ++shows; }
  void close() override {
    opened = false;
    ++closes;
  }
  bool is_open() const override { return opened; }
  bool has_page() const override { return page; }
  void post_json(std::string_view json) override { posted.emplace_back(json); }
  void set_page_height(double h) override { heights.push_back(h); }
  void place() override { ++places; }
  void show_runtime_missing(std::string_view /*text*/) override { ++prompts; }

  Json last() const { return posted.empty() ? Json() : Json::parse(posted.back()); }
};

struct PanelRig {
  AppRig rig;
  FakePanel panel;
  App* app = nullptr;
  // The rig starts with snowing off, so a later set to true shows as a real change, and it opens
  // the panel at once so every command reaches an open panel.
  PanelRig() {
    Settings s;
    s.snowing = false;
    rig.store.settings = s;
    rig.panel = &panel;
    app = &rig.start();
    app->open_panel();
  }
  // Sends one command and returns the state document it was answered with, if any.
  Json send(const std::string& text) {
    // Comparing the post count returns null for a command that posted nothing, rather than an
    // older document.
    const size_t before = panel.posted.size();
    app->handle_panel_message(text);
    return panel.posted.size() > before ? panel.last() : Json();
  }
};

TEST(AppPanel, ReadyAnswersWithTheStateAndShows) {
  PanelRig p;
  ASSERT_TRUE(p.panel.opened);
  const Json doc = p.send(R"({"cmd":"ready"})");
  EXPECT_EQ(doc["type"], "state");
  EXPECT_EQ(doc["settings"]["snowing"], false);
  EXPECT_EQ(doc["update"]["current"], "1.0.0");
  EXPECT_EQ(doc["app"]["taskbarDrift"], true);
  EXPECT_EQ(p.panel.shows, 1);
}

TEST(AppPanel, SetAlwaysAnswersAndChangesOnlyWhatIsValid) {
  struct Case {
    const char* text;
    const char* key;
    Json want;
  };
  PanelRig p;
  // All cases share one rig in order, so each expectation depends on the ones before it. 7 and
  // -0.5 are clamped to 1.0 and 0.0. A boolean or array of the wrong type, or the unknown style
  // "icicle", leaves the earlier value in place. "ICY" is matched regardless of case. An unknown
  // key still gets a state answer.
  for (const Case& c : std::vector<Case>{
           {R"({"cmd":"set","key":"snowfall","value":7})", "snowfall", 1.0},
           {R"({"cmd":"set","key":"snowfall","value":true})", "snowfall", 1.0},
           {R"({"cmd":"set","key":"musicVolume","value":-0.5})", "musicVolume", 0.0},
           {R"({"cmd":"set","key":"garlands","value":false})", "garlands", false},
           {R"({"cmd":"set","key":"garlandStyle","value":"ICY"})", "garlandStyle", "icy"},
           {R"({"cmd":"set","key":"garlands","value":false})", "garlands", false},
           {R"({"cmd":"set","key":"garlandStyle","value":"icicle"})", "garlandStyle", "icy"},
           {R"({"cmd":"set","key":"garlandStyle","value":"icicle"})", "garlands", false},
           {R"({"cmd":"set","key":"wind","value":[0.5]})", "wind", 0.0},
           {R"({"cmd":"set","key":"nope","value":1})", "snowing", false},
           {R"({"cmd":"set","key":"snowing","value":true})", "snowing", true},
       }) {
    const Json doc = p.send(c.text);
    ASSERT_TRUE(doc.is_object()) << c.text << ": no state posted";
    EXPECT_EQ(doc["settings"][c.key], c.want) << c.text;
  }
  // Accepted settings reach the running world's config as well as the document.
  EXPECT_EQ(p.app->world().config.snowing, true);
  EXPECT_EQ(p.app->world().config.garlandStyle, GarlandStyle::Icy);
}

TEST(AppPanel, ActionsMusicAndInstallAnswerWithTheState) {
  PanelRig p;
  // A snowman action puts three balls into the world, and a plow action starts a plow.
  Json doc = p.send(R"({"cmd":"action","name":"snowman"})");
  EXPECT_EQ(doc["settings"]["snowballs"], true);
  EXPECT_EQ(p.app->world().balls.size(), 3u);
  doc = p.send(R"({"cmd":"action","name":"plow"})");
  EXPECT_TRUE(p.app->world().plow.has_value());
  EXPECT_EQ(doc["settings"]["dockSnow"], true);
  // An unknown action name posts no state.
  EXPECT_TRUE(p.send(R"({"cmd":"action","name":"dance"})").is_null());
  EXPECT_TRUE(p.send(R"({"cmd":"music","op":"toggle"})").is_object());
  EXPECT_TRUE(p.send(R"({"cmd":"music","op":"next"})").is_object());
  EXPECT_TRUE(p.send(R"({"cmd":"update_install"})").is_object());
}

TEST(AppPanel, SnowmenAndLandedFlakesCountBeforeTheyAreSaved) {
  PanelRig p;
  p.rig.store.stats = {"1999-01-01", 500, 2, 1};
  // Starting the rig again replaces the App made by the constructor, so the new one needs its own
  // pointer and its own open_panel call.
  p.rig.start();  // a fresh App with the old day's statistics
  p.app = p.rig.app.get();
  p.app->open_panel();
  Json doc = p.send(R"({"cmd":"ready"})");
  // The stored day is old, so landed flakes show 0, while the 2 snowmen carry over. After the
  // snowman is built and five seconds pass, the count shows 3 before any save.
  EXPECT_EQ(doc["stats"]["landedToday"], 0);
  EXPECT_EQ(doc["stats"]["snowmen"], 2);
  p.send(R"({"cmd":"action","name":"snowman"})");
  p.rig.run(5.0);
  doc = p.send(R"({"cmd":"ready"})");
  EXPECT_EQ(doc["stats"]["snowmen"], 3);
}

TEST(AppPanel, SizeOpenCloseAndQuit) {
  PanelRig p;
  // The App passes each numeric height through unchanged, leaving limits to the host. A size
  // command without "h" makes no call.
  p.send(R"({"cmd":"size","h":100})");
  p.send(R"({"cmd":"size","h":5000})");
  p.send(R"({"cmd":"size","h":812})");
  p.send(R"({"cmd":"size"})");
  EXPECT_EQ(p.panel.heights, (std::vector<double>{100, 5000, 812})) << "the host clamps";

  // Only the https address reaches the system; the file and javascript addresses are not opened.
  p.send(R"({"cmd":"open","url":"https://example.org/licence"})");
  p.send(R"({"cmd":"open","url":"file:///etc/passwd"})");
  p.send(R"x({"cmd":"open","url":"javascript:alert(1)"})x");
  EXPECT_EQ(p.rig.system.opened, (std::vector<std::string>{"https://example.org/licence"}));

  // Closing saves the settings once. A second close on an already closed panel saves nothing more,
  // and the timer posts nothing to it.
  const int saves = p.rig.store.settings_saves;
  p.send(R"({"cmd":"close"})");
  EXPECT_FALSE(p.panel.opened);
  EXPECT_EQ(p.rig.store.settings_saves, saves + 1);
  const size_t posted = p.panel.posted.size();
  p.app->handle_event(Event::of(EventKind::SecondTimer));
  EXPECT_EQ(p.panel.posted.size(), posted) << "nothing is posted to a closed panel";
  p.send(R"({"cmd":"close"})");
  EXPECT_EQ(p.rig.store.settings_saves, saves + 1);
  EXPECT_FALSE(p.app->quit_requested());
  p.send(R"({"cmd":"quit"})");
  EXPECT_TRUE(p.app->quit_requested());
}

// PanelReady attaches the controller, DisplayChanged re-places the panel, and PanelDismissed
// closes it and records the clock's time as the moment it closed.
TEST(AppPanel, HostEvents) {
  PanelRig p;
  p.app->handle_event(Event::of(EventKind::PanelReady));
  EXPECT_EQ(p.panel.attached, 1);
  p.app->handle_event(Event::of(EventKind::DisplayChanged));
  EXPECT_EQ(p.panel.places, 1);
  p.rig.clock.t += 3.0;
  p.app->handle_event(Event::of(EventKind::PanelDismissed));
  EXPECT_FALSE(p.panel.opened);
  EXPECT_DOUBLE_EQ(p.app->panel_closed_at(), p.rig.clock.t);

  p.app->handle_text("--open");
  EXPECT_TRUE(p.panel.opened);
  // A PanelFailed event closes the panel and shows the runtime-missing prompt.
  p.app->handle_event(Event::of(EventKind::PanelFailed));
  EXPECT_FALSE(p.panel.opened);
  EXPECT_EQ(p.panel.prompts, 1);

  // When opening fails, the empty hand-over text also tries to open the panel and prompts again;
  // any other text such as "--other" is ignored.
  p.panel.open_fails = true;
  p.app->handle_text("");
  EXPECT_EQ(p.panel.prompts, 2);
  p.app->handle_text("--other");
  EXPECT_EQ(p.panel.prompts, 2);

  // Any program of the session may send the hand-over text: it is logged escaped and cut.
  p.rig.log.clear();
  // Carriage return and line feed are escaped as \x0D\x0A, so the text cannot begin a new log
  // line, and the megabyte of padding is cut to under 400 characters.
  p.app->handle_text("--x\r\n[1765584000] forged line" + std::string(1 << 20, 'y'));
  ASSERT_EQ(p.rig.log.size(), 1u);
  EXPECT_EQ(p.rig.log[0].find('\n'), std::string::npos);
  EXPECT_TRUE(p.rig.log[0].starts_with("args: --x\\x0D\\x0A[1765584000] forged line"))
      << p.rig.log[0];
  EXPECT_LT(p.rig.log[0].size(), 400u);
}

}  // namespace
}  // namespace glim
