// The music player: the playlist beside the executable, played in file order or shuffled,
// with soft fades on play, pause and track changes, through a MediaEngine created on first
// use. It lives inside the App and is used only on the UI thread; the engine's events reach
// it through the App's dispatcher.
//
// The engine's output volume is always clamp(gain × volume, 0, 1): `gain` is the fade level
// and `volume` the user's setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/playlist.hpp"
#include "app/ports/system.hpp"
#include "app/ports/media_engine.hpp"
#include "core/rng.hpp"
#include "core/settings.hpp"

namespace glim {

// What happens when the running fade arrives.
enum class FadeThen : uint8_t { ThenPause, ThenSwitch, ThenNothing };

// Fade lengths in ticks of the fade timer.
inline constexpr int kFadeInTicks = 45;
inline constexpr int kPauseFadeTicks = 45;
inline constexpr int kSwitchFadeTicks = 18;
inline constexpr int kSuspendFadeTicks = 9;
// "Previous" further into a track than this restarts it instead.
inline constexpr double kRestartAfterSeconds = 4.0;
// A saved position up to this far in is not worth a seek.
inline constexpr double kSeekAfterSeconds = 1.0;

// The media-engine URL of a file: "file:///" and the path with "\" turned into "/", spaces
// into "%20" and "#" into "%23".
std::string media_url(const std::filesystem::path& file);

class MusicPlayer {
 public:
  // `engine` may be null (a host without audio): every play then fails like a failed engine
  // creation.
  MusicPlayer(MediaEngine* engine, std::function<void(std::string_view)> log);

  // Start-up: the Music folder beside the executable, its playlist, the current track from
  // `last_track`, the shuffle generator seeded with the wall clock, the play order.
  void load(SystemPort& system, bool shuffle, std::string_view last_track, double volume);
  // The same with the folder, the playlist and the seed given.
  void load_tracks(std::filesystem::path dir, std::vector<Track> tracks, uint64_t seed,
                   bool shuffle, std::string_view last_track, double volume);

  void play(double position);
  // Play/pause for the panel and the tray: pauses with a fade while playing, otherwise plays
  // from the position saved for the current track. Then `musicOn` follows `playing`, and a
  // stop remembers the position. The caller marks the settings changed.
  void toggle(Settings& settings);
  void next();
  void previous();
  void set_volume(double volume);
  void set_shuffle(bool shuffle);
  void fade_tick();
  void on_engine_event(int64_t code, bool shuffle);
  // The current track and position into the settings; true when that changed them.
  bool remember_position(Settings& settings);
  void suspend();
  void resume();
  void shutdown();

  // Where a play of the current track starts: the saved position when it belongs to that
  // track, else its beginning.
  double saved_position(const Settings& settings) const;
  // Seconds into the loaded track, 0 when the engine holds nothing.
  double position();
  size_t track_count() const { return playlist.size(); }
  // Null with an empty playlist.
  const Track* current_track() const;
  bool fading() const { return gain != gain_target; }
  bool has_engine() const { return engine_ready_; }

  // The player's state, read by the App, the panel state and tests.
  bool seek_pending = false;
  double seek_to = 0.0;
  bool loaded = false;
  size_t loaded_index = 0;
  FadeThen pending = FadeThen::ThenNothing;
  size_t pending_index = 0;
  std::vector<Track> playlist;
  std::filesystem::path music_dir;
  std::vector<size_t> order;
  size_t current = 0;
  double gain = 0.0;
  double gain_target = 0.0;
  double gain_step = 0.0;
  double volume = 0.0;
  Rng rng{0};
  bool playing = false;
  bool resume_after_sleep = false;

 private:
  bool ensure_engine();
  void load_source(size_t index, double position);
  void apply_volume();
  void start_fade(double target, FadeThen then, int ticks);
  void fade_end();
  void switch_to(size_t index);
  void build_order(bool shuffle);
  size_t order_position() const;  // of `current`, 0 when absent
  bool holds_current() const { return engine_ready_ && loaded && loaded_index == current; }
  void log(std::string_view line) const;

  MediaEngine* engine_;
  std::function<void(std::string_view)> log_;
  bool engine_ready_ = false;
};

}  // namespace glim
