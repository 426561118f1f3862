// The music player's state machine over a recording engine: the play order, fades and their
// tick counts, track changes, engine events, sleep and wake, and what it remembers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/music_player.hpp"
#include "app/os_helpers.hpp"
#include "unit/app_music_fakes.hpp"

namespace glim {
namespace {

using testing::FakeEngine;

std::vector<Track> tracks(size_t n) {
  std::vector<Track> out;
  for (size_t i = 0; i < n; ++i) {
    Track t;
    // Appended, not "t" + ...: GCC 12's MinGW build warns falsely (-Wrestrict) on the latter.
    t.file = "t";
    t.file += std::to_string(i) + ".mp3";
    t.title = "Track " + std::to_string(i);
    out.push_back(t);
  }
  return out;
}

struct Player {
  FakeEngine engine;
  std::vector<std::string> log;
  MusicPlayer music{&engine, [this](std::string_view l) { log.emplace_back(l); }};

  explicit Player(size_t n, bool shuffle = false, uint64_t seed = 0, std::string last = "",
                  double volume = 0.5) {
    music.load_tracks("/music", tracks(n), seed, shuffle, last, volume);
  }
  // Ticks the fade timer until the fade arrives; the number of ticks it took.
  int fade() {
    int ticks = 0;
    while (music.fading() && ticks < 1000) {
      music.fade_tick();
      ++ticks;
    }
    return ticks;
  }
  void play_started() {
    music.play(0.0);
    fade();
  }
};

TEST(MusicOrder, FollowsTheShuffleRuleWithTheCurrentTrackFirst) {
  // Rng(0) draws 0x6E789E6AA1B965F4, 0x06C45D188009454F, 0xF88BB8A8724C81EC: mod 4 = 0,
  // mod 3 = 1, mod 2 = 0, so 0123 -> 3120 -> 3210 -> 2310, then the current track goes first.
  struct Case {
    size_t n;
    bool shuffle;
    const char* last;
    std::vector<size_t> order;
    size_t current;
  };
  const Case cases[] = {
      {4, true, "", {0, 3, 1, 2}, 0},
      {4, true, "t2.mp3", {2, 3, 1, 0}, 2},
      {4, false, "t2.mp3", {0, 1, 2, 3}, 2},
      {4, true, "gone.mp3", {0, 3, 1, 2}, 0},
      {1, true, "", {0}, 0},
      {0, true, "", {}, 0},
  };
  for (const Case& c : cases) {
    Player p(c.n, c.shuffle, 0, c.last);
    EXPECT_EQ(p.music.order, c.order) << c.n << " " << c.last;
    EXPECT_EQ(p.music.current, c.current);
  }
  Player p(4, false);
  p.music.current = 2;
  p.music.set_shuffle(true);  // the generator goes on from where loading left it
  EXPECT_EQ(p.music.order.front(), 2u);
  p.music.set_shuffle(false);
  EXPECT_EQ(p.music.order, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(p.music.current, 2u);
}

TEST(MusicFades, TakeTheirTickCountsAndEndWithTheirAction) {
  Player p(3);
  p.music.play(0.0);
  EXPECT_EQ(p.engine.source_name(), "t0.mp3");
  EXPECT_EQ(p.engine.plays, 1);
  EXPECT_EQ(p.fade(), kFadeInTicks);
  EXPECT_DOUBLE_EQ(p.engine.volume, 0.5);  // gain 1 x volume 0.5

  // Pause: 45 ticks, and the engine pauses only when the level arrives.
  Settings s;
  p.music.toggle(s);
  for (int i = 1; i < kPauseFadeTicks; ++i) p.music.fade_tick();
  EXPECT_EQ(p.engine.pauses, 0);
  p.music.fade_tick();
  EXPECT_EQ(p.engine.pauses, 1);
  EXPECT_EQ(p.engine.volume, 0.0);
  EXPECT_FALSE(p.music.fading());

  // Next while playing: 18 ticks out, then the switch and 45 ticks in.
  p.music.toggle(s);
  p.fade();
  p.music.next();
  for (int i = 1; i < kSwitchFadeTicks; ++i) p.music.fade_tick();
  EXPECT_EQ(p.engine.source_name(), "t0.mp3");
  p.music.fade_tick();
  EXPECT_EQ(p.engine.source_name(), "t1.mp3");
  EXPECT_EQ(p.fade(), kFadeInTicks);

  // Suspend: 9 ticks.
  p.music.suspend();
  EXPECT_EQ(p.fade(), kSuspendFadeTicks);
  EXPECT_FALSE(p.engine.running);
}

TEST(MusicFades, AFadeStartedHalfWayTakesTheSameNumberOfTicks) {
  Player p(2);
  p.music.play(0.0);
  for (int i = 0; i < 20; ++i) p.music.fade_tick();
  const double level = p.music.gain;
  Settings s;
  p.music.toggle(s);
  EXPECT_DOUBLE_EQ(p.music.gain_step, level / kPauseFadeTicks);
  EXPECT_EQ(p.fade(), kPauseFadeTicks);
  // Pressing play again during the fade-out turns it around; the pause never happens.
  p.music.toggle(s);
  p.fade();
  p.music.toggle(s);
  for (int i = 0; i < 10; ++i) p.music.fade_tick();
  p.music.toggle(s);
  EXPECT_EQ(p.fade(), kFadeInTicks);
  EXPECT_EQ(p.engine.pauses, 1);
  EXPECT_TRUE(p.engine.running);
}

TEST(MusicFades, VolumeAppliesAtOnceAlsoMidFade) {
  Player p(1, false, 0, "", 0.8);
  p.music.play(0.0);
  for (int i = 0; i < 9; ++i) p.music.fade_tick();  // gain 0.2
  p.music.set_volume(0.5);
  EXPECT_NEAR(p.engine.volume, 0.1, 1e-12);
  p.fade();
  EXPECT_DOUBLE_EQ(p.engine.volume, 0.5);
  p.music.set_volume(0.0);
  EXPECT_EQ(p.engine.volume, 0.0);
}

TEST(MusicTracks, PreviousRestartsAfterFourSecondsAndGoesBackBefore) {
  Player p(3);
  p.play_started();
  p.engine.time = 4.5;
  p.music.previous();
  EXPECT_EQ(p.engine.seeks, std::vector<double>{0.0});
  EXPECT_FALSE(p.music.fading());
  EXPECT_EQ(p.music.current, 0u);

  p.engine.time = 3.9;
  p.music.previous();  // wraps to the last track of the order
  EXPECT_EQ(p.fade(), kSwitchFadeTicks + kFadeInTicks);
  EXPECT_EQ(p.engine.source_name(), "t2.mp3");
  EXPECT_EQ(p.music.current, 2u);
}

TEST(MusicTracks, NextWhilePausedShowsTheTrackAndPlaysItFromItsStart) {
  Player p(3);
  Settings s;
  p.music.toggle(s);
  p.fade();
  p.engine.time = 37.0;
  p.music.toggle(s);
  p.fade();
  EXPECT_EQ(s.lastTrack, "t0.mp3");
  EXPECT_EQ(s.lastPosition, 37.0);
  EXPECT_FALSE(s.musicOn);

  const size_t sources = p.engine.sources.size();
  p.music.next();
  EXPECT_EQ(p.music.current_track()->title, "Track 1");
  EXPECT_EQ(p.engine.sources.size(), sources);
  EXPECT_FALSE(p.engine.running);

  p.music.toggle(s);
  EXPECT_EQ(p.engine.source_name(), "t1.mp3");
  EXPECT_FALSE(p.music.seek_pending);  // the 37 s belonged to the other track
  EXPECT_TRUE(s.musicOn);
}

TEST(MusicTracks, PlayingTheSavedTrackSeeksWhenTheEngineIsReady) {
  Player p(3, false, 0, "t1.mp3");
  Settings s;
  s.lastTrack = "t1.mp3";
  s.lastPosition = 61.25;
  p.music.toggle(s);
  EXPECT_EQ(p.engine.source_name(), "t1.mp3");
  EXPECT_TRUE(p.engine.seeks.empty());
  p.music.on_engine_event(media_event::kLoadedMetadata, false);
  p.music.on_engine_event(media_event::kCanPlay, false);
  EXPECT_EQ(p.engine.seeks, std::vector<double>{61.25});
  // A position within the first second is not worth a seek.
  Player q(1);
  q.music.play(0.9);
  q.music.on_engine_event(media_event::kCanPlay, false);
  EXPECT_TRUE(q.engine.seeks.empty());
}

TEST(MusicEnded, ShuffleNeverRepeatsTheTrackThatEnded) {
  for (uint64_t seed = 0; seed < 300; ++seed) {
    for (size_t n : {2u, 3u, 7u}) {
      Player p(n, true, seed);
      p.play_started();
      for (size_t i = 0; i < 3 * n; ++i) {
        const size_t ended = p.music.current;
        p.music.on_engine_event(media_event::kEnded, true);
        ASSERT_NE(p.music.current, ended) << "seed " << seed << " n " << n << " step " << i;
        ASSERT_EQ(p.engine.source_name(), p.music.current_track()->file);
        ASSERT_TRUE(p.engine.running);
        ASSERT_EQ(p.music.gain, 0.0);  // the new track fades in from silence
        p.fade();
      }
    }
  }
}

TEST(MusicEnded, InOrderWrapsAndASingleTrackRepeats) {
  Player p(3);
  p.play_started();
  std::vector<size_t> seen;
  for (int i = 0; i < 4; ++i) {
    p.music.on_engine_event(media_event::kEnded, false);
    seen.push_back(p.music.current);
  }
  EXPECT_EQ(seen, (std::vector<size_t>{1, 2, 0, 1}));

  Player one(1, true);
  one.play_started();
  one.music.on_engine_event(media_event::kEnded, true);
  EXPECT_EQ(one.engine.sources.size(), 2u);
  EXPECT_EQ(one.engine.source_name(), "t0.mp3");
  EXPECT_EQ(one.engine.plays, 2);

  // Ended while paused: the next track is loaded but stays quiet.
  Player q(2);
  Settings s;
  q.music.toggle(s);
  q.fade();
  q.music.toggle(s);
  q.fade();
  q.music.on_engine_event(media_event::kEnded, false);
  EXPECT_EQ(q.engine.source_name(), "t1.mp3");
  EXPECT_EQ(q.engine.plays, 1);
}

TEST(MusicEvents, AnErrorSkipsOnlyWhilePlaying) {
  Player p(3);
  p.music.on_engine_event(media_event::kError, false);
  EXPECT_EQ(p.log, std::vector<std::string>{"music: playback error, skipping"});
  EXPECT_EQ(p.music.current, 0u);
  p.play_started();
  p.music.on_engine_event(media_event::kError, false);
  EXPECT_EQ(p.music.pending, FadeThen::ThenSwitch);
  EXPECT_EQ(p.fade(), kSwitchFadeTicks + kFadeInTicks);
  EXPECT_EQ(p.engine.source_name(), "t1.mp3");
}

TEST(MusicEngine, AFailedCreationLeavesThePlayerStoppedAndIsTriedAgain) {
  Player p(2);
  p.engine.refuse_create = true;
  Settings s;
  p.music.toggle(s);
  EXPECT_FALSE(p.music.playing);
  EXPECT_FALSE(s.musicOn);
  EXPECT_FALSE(p.music.fading());
  ASSERT_EQ(p.log.size(), 1u);
  EXPECT_EQ(p.log[0], "media engine: class factory: 0x80040154");
  p.engine.refuse_create = false;
  p.music.toggle(s);
  EXPECT_TRUE(p.music.playing);
  EXPECT_EQ(p.engine.creates, 2);
  EXPECT_EQ(p.engine.volume, 0.0);  // a new engine starts silent
}

TEST(MusicEngine, AnEmptyPlaylistOrNoEngineDoesNothing) {
  Player p(0);
  Settings s;
  p.music.toggle(s);
  p.music.next();
  p.music.previous();
  p.music.on_engine_event(media_event::kEnded, true);
  p.music.on_engine_event(media_event::kError, true);
  EXPECT_EQ(p.engine.creates, 0);
  EXPECT_EQ(p.music.current_track(), nullptr);
  EXPECT_FALSE(p.music.remember_position(s));

  std::vector<std::string> log;
  MusicPlayer none(nullptr, [&log](std::string_view l) { log.emplace_back(l); });
  none.load_tracks("/music", tracks(2), 0, false, "", 1.0);
  none.play(0.0);
  EXPECT_FALSE(none.playing);
  EXPECT_EQ(log.size(), 1u);
}

TEST(MusicSleep, SuspendFadesToAPauseAndWakeResumesTheSameTrack) {
  Player p(3);
  p.play_started();
  p.engine.time = 12.0;
  p.music.suspend();
  EXPECT_FALSE(p.music.playing);
  EXPECT_EQ(p.fade(), kSuspendFadeTicks);
  EXPECT_EQ(p.engine.pauses, 1);
  const size_t sources = p.engine.sources.size();
  p.music.resume();
  EXPECT_TRUE(p.music.playing);
  EXPECT_EQ(p.engine.sources.size(), sources);  // still loaded: it goes on where it stopped
  EXPECT_EQ(p.engine.time, 12.0);
  EXPECT_EQ(p.fade(), kFadeInTicks);
  p.music.resume();  // a second wake finds nothing to resume
  EXPECT_EQ(p.engine.plays, 2);

  Player quiet(2);
  quiet.music.suspend();
  quiet.music.resume();
  EXPECT_FALSE(quiet.music.playing);
  EXPECT_EQ(quiet.engine.creates, 0);
}

TEST(MusicPosition, RememberedOnlyWhenItMeansSomething) {
  Player p(2);
  Settings s;
  s.lastTrack = "t0.mp3";
  s.lastPosition = 5.0;
  EXPECT_FALSE(p.music.remember_position(s));  // nothing loaded: the saved 5 s stand
  p.play_started();
  for (double t : {0.0, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity(), -1.0}) {
    p.engine.time = t;
    EXPECT_FALSE(p.music.remember_position(s));
    EXPECT_EQ(s.lastPosition, 5.0);
  }
  p.engine.time = 42.5;
  EXPECT_TRUE(p.music.remember_position(s));
  EXPECT_EQ(s.lastPosition, 42.5);
}

TEST(MusicShutdown, ReleasesTheEngineAndSettlesTheFades) {
  Player p(2);
  p.play_started();
  p.music.next();
  p.music.fade_tick();
  p.music.shutdown();
  EXPECT_EQ(p.engine.shutdowns, 1);
  EXPECT_FALSE(p.music.playing);
  EXPECT_FALSE(p.music.fading());
  p.music.fade_tick();  // a stray tick must not bring an engine back
  EXPECT_EQ(p.engine.creates, 1);
  p.music.play(0.0);  // but a new play may
  EXPECT_EQ(p.engine.creates, 2);
}

TEST(MusicUrl, EscapesSpacesAndHashesAndTurnsBackslashes) {
  EXPECT_EQ(media_url("C:\\Program Files\\glimmet\\Music\\No #1.mp3"),
            "file:///C:/Program%20Files/glimmet/Music/No%20%231.mp3");
  // From UTF-8 text, as paths reach the player (a narrow literal is the ANSI code page on
  // Windows).
  EXPECT_EQ(media_url(path_from_utf8("C:\\M\\Stille Nacht – ü.mp3")),
            "file:///C:/M/Stille%20Nacht%20–%20ü.mp3");
}

}  // namespace
}  // namespace glim
