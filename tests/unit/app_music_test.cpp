// The music inside the App: start-up with music on, the panel's player commands, fade timer 2
// running exactly while a fade does, engine events, the idle rule, the remembered position,
// sleep and wake, and shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using testing::AppRig;

// A Music folder beside a pretend executable, with three tracks.
class AppMusic : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("glim-app-music-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "Music");
    for (const char* f : {"a.mp3", "b.mp3", "c.mp3"}) testing::write_text(dir_ / "Music" / f, "x");
    testing::write_text(dir_ / "Music" / "playlist.json", R"([
      {"file":"a.mp3","title":"A","artist":"X"}, {"file":"b.mp3","title":"B"},
      {"file":"c.mp3","title":"C"}])");
    rig_.system.executable = dir_ / "glimmet.exe";
    rig_.store.settings.shuffle = false;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  void command(const char* json) { rig_.app->handle_panel_message(json); }
  // Fade-timer events while the timer runs; how many it took.
  int run_fade() {
    int n = 0;
    while (rig_.fade_timer.running && n < 1000) {
      rig_.app->handle_event(Event::of(EventKind::FadeTimer));
      ++n;
    }
    return n;
  }

  std::filesystem::path dir_;
  AppRig rig_;
};

TEST_F(AppMusic, StartsWithMusicOnAtTheSavedPlace) {
  rig_.store.settings.musicOn = true;
  rig_.store.settings.lastTrack = "b.mp3";
  rig_.store.settings.lastPosition = 30.0;
  App& app = rig_.start();
  EXPECT_EQ(app.music().track_count(), 3u);
  EXPECT_EQ(rig_.media.source_name(), "b.mp3");
  EXPECT_TRUE(rig_.fade_timer.running);
  app.handle_event(Event::of(EventKind::MusicEvent, media_event::kCanPlay));
  EXPECT_EQ(rig_.media.seeks, std::vector<double>{30.0});
  EXPECT_EQ(run_fade(), kFadeInTicks);
}

TEST_F(AppMusic, PanelCommandsDriveThePlayerAndTheFadeTimer) {
  App& app = rig_.start();
  EXPECT_EQ(rig_.media.creates, 0);  // created on first use
  command(R"({"cmd":"music","op":"toggle"})");
  EXPECT_TRUE(app.music().playing);
  EXPECT_TRUE(app.settings().musicOn);
  EXPECT_TRUE(app.settings_dirty());
  EXPECT_TRUE(rig_.fade_timer.running);
  EXPECT_EQ(run_fade(), kFadeInTicks);
  EXPECT_FALSE(app.fade_timer_running());

  const PanelMusic shown = app.panel_state().music;
  EXPECT_TRUE(shown.available);
  EXPECT_TRUE(shown.playing);
  EXPECT_EQ(shown.title, "A");
  EXPECT_EQ(shown.artist, "X");
  ASSERT_EQ(shown.tracks.size(), 3u);
  EXPECT_EQ(shown.tracks[1].title, "B");

  command(R"({"cmd":"music","op":"next"})");
  EXPECT_EQ(run_fade(), kSwitchFadeTicks + kFadeInTicks);
  EXPECT_EQ(app.music().current_track()->title, "B");
  command(R"({"cmd":"music","op":"prev"})");
  run_fade();
  EXPECT_EQ(app.music().current_track()->title, "A");

  command(R"({"cmd":"set","key":"musicVolume","value":1.7})");
  EXPECT_EQ(app.settings().musicVolume, 1.0);
  EXPECT_EQ(rig_.media.volume, 1.0);
  command(R"({"cmd":"set","key":"musicVolume","value":-0.2})");
  EXPECT_EQ(rig_.media.volume, 0.0);
  command(R"({"cmd":"set","key":"shuffle","value":true})");
  EXPECT_EQ(app.music().order.front(), app.music().current);

  for (const char* bad :
       {R"({"cmd":"music"})", R"({"cmd":"music","op":"louder"})", R"({"cmd":"music","op":5})"}) {
    command(bad);
    EXPECT_TRUE(app.music().playing);
    EXPECT_FALSE(rig_.fade_timer.running);
  }

  command(R"({"cmd":"music","op":"toggle"})");
  EXPECT_EQ(run_fade(), kPauseFadeTicks);
  EXPECT_FALSE(rig_.media.running);
  EXPECT_FALSE(app.settings().musicOn);
}

TEST_F(AppMusic, EngineEventsSkipTimeUpdatesAndRememberThePosition) {
  rig_.store.settings.musicOn = true;
  App& app = rig_.start(AppOptions{.debug = true});
  run_fade();
  rig_.media.time = 12.5;
  app.handle_event(Event::of(EventKind::MusicEvent, media_event::kTimeUpdate));
  EXPECT_EQ(rig_.log_count("music event"), 0u);
  EXPECT_EQ(app.settings().lastPosition, 0.0);
  app.handle_event(Event::of(EventKind::MusicEvent, media_event::kPlaying));
  EXPECT_EQ(rig_.log_count("music event 13 pos 12.5 playing true"), 1u);
  EXPECT_EQ(app.settings().lastTrack, "a.mp3");
  EXPECT_EQ(app.settings().lastPosition, 12.5);

  app.handle_event(Event::of(EventKind::MusicEvent, media_event::kEnded));
  EXPECT_EQ(rig_.media.source_name(), "b.mp3");
  EXPECT_EQ(app.settings().lastTrack, "b.mp3");
  EXPECT_TRUE(rig_.fade_timer.running);
}

TEST_F(AppMusic, PlayingMusicKeepsTheUserAwakeAndItsPlaceEveryFiveSeconds) {
  App& app = rig_.start();
  command(R"({"cmd":"music","op":"toggle"})");
  run_fade();
  rig_.desktop.idle_ms = 10'000'000;
  rig_.store.settings_saves = 0;
  rig_.media.time = 1.0;
  for (int i = 0; i < 10; ++i) {
    rig_.media.time += 1.0;
    rig_.clock.t += 1.0;
    app.handle_event(Event::of(EventKind::SecondTimer));
    EXPECT_FALSE(app.user_idle());
  }
  // The position reached the stored settings, which are saved half a second after a change.
  EXPECT_GE(rig_.store.settings_saves, 1);
  EXPECT_GT(rig_.store.settings.lastPosition, 2.0);

  command(R"({"cmd":"music","op":"toggle"})");
  run_fade();
  rig_.clock.t += 1.0;
  app.handle_event(Event::of(EventKind::SecondTimer));
  EXPECT_TRUE(app.user_idle());
}

TEST_F(AppMusic, SleepPausesSavesAndWakeResumes) {
  rig_.store.settings.musicOn = true;
  App& app = rig_.start();
  run_fade();
  rig_.media.time = 20.0;
  app.handle_event(Event::of(EventKind::Suspend, 1));
  EXPECT_EQ(rig_.store.settings.lastPosition, 20.0);  // saved at once
  EXPECT_EQ(run_fade(), kSuspendFadeTicks);
  EXPECT_FALSE(rig_.media.running);
  app.handle_event(Event::of(EventKind::Suspend, 0));
  EXPECT_TRUE(rig_.media.running);
  EXPECT_EQ(rig_.media.time, 20.0);
  EXPECT_EQ(run_fade(), kFadeInTicks);
}

TEST_F(AppMusic, ShutdownSavesThePlaceThenReleasesTheEngine) {
  rig_.store.settings.musicOn = true;
  App& app = rig_.start();
  rig_.media.time = 7.0;
  app.shutdown();
  EXPECT_EQ(rig_.store.settings.lastPosition, 7.0);
  EXPECT_TRUE(rig_.store.settings.musicOn);  // plays again on the next start
  EXPECT_EQ(rig_.media.shutdowns, 1);
  EXPECT_FALSE(rig_.fade_timer.running);
}

TEST_F(AppMusic, NoPlaylistMakesEveryCommandANoOp) {
  std::filesystem::remove(dir_ / "Music" / "playlist.json");
  rig_.store.settings.musicOn = true;
  App& app = rig_.start();
  command(R"({"cmd":"music","op":"toggle"})");
  command(R"({"cmd":"music","op":"next"})");
  EXPECT_EQ(app.music().track_count(), 0u);
  EXPECT_FALSE(app.panel_state().music.available);
  EXPECT_FALSE(app.panel_state().music.title.has_value());
  EXPECT_EQ(rig_.media.creates, 0);
  EXPECT_EQ(rig_.fade_timer.starts, 0);
}

}  // namespace
}  // namespace glim
