#include "app/music_player.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/log.hpp"
#include "app/os_helpers.hpp"

namespace glim {

std::string media_url(const std::filesystem::path& file) {
  std::string url = "file:///";
  for (const char c : path_to_utf8(file)) {
    switch (c) {
      case '\\': url += '/'; break;
      case ' ': url += "%20"; break;
      case '#': url += "%23"; break;
      default: url += c; break;
    }
  }
  return url;
}

MusicPlayer::MusicPlayer(MediaEngine* engine, std::function<void(std::string_view)> log)
    : engine_(engine), log_(std::move(log)) {}

void MusicPlayer::log(std::string_view line) const {
  if (log_) log_(line);
}

void MusicPlayer::load(SystemPort& system, bool shuffle, std::string_view last_track,
                       double volume_setting) {
  std::filesystem::path dir = exe_dir(system) / kMusicDirName;
  std::vector<Track> tracks = load_playlist(system, dir);
  const uint64_t seed = unix_seconds_from_file_time(system.system_file_time());
  load_tracks(std::move(dir), std::move(tracks), seed, shuffle, last_track, volume_setting);
}

void MusicPlayer::load_tracks(std::filesystem::path dir, std::vector<Track> tracks, uint64_t seed,
                              bool shuffle, std::string_view last_track, double volume_setting) {
  music_dir = std::move(dir);
  playlist = std::move(tracks);
  current = 0;
  for (size_t i = 0; i < playlist.size(); ++i) {
    if (playlist[i].file == last_track) {
      current = i;
      break;
    }
  }
  rng = Rng(seed);
  build_order(shuffle);
  volume = volume_setting;
  gain = gain_target = gain_step = 0.0;
  pending = FadeThen::ThenNothing;
  playing = false;
  loaded = false;
  seek_pending = false;
}

void MusicPlayer::build_order(bool shuffle) {
  const size_t n = playlist.size();
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  if (!shuffle || n < 2) return;
  for (size_t i = n; i >= 2; --i) {
    const uint64_t z = rng.next_u64();
    std::swap(order[i - 1], order[z % i]);
  }
  std::swap(order[0], order[order_position()]);
}

size_t MusicPlayer::order_position() const {
  const auto it = std::find(order.begin(), order.end(), current);
  return it == order.end() ? 0 : static_cast<size_t>(it - order.begin());
}

const Track* MusicPlayer::current_track() const {
  return current < playlist.size() ? &playlist[current] : nullptr;
}

bool MusicPlayer::ensure_engine() {
  if (engine_ready_) return true;
  if (engine_ == nullptr) {
    log("media engine: no audio on this host");
    return false;
  }
  const Result<void> created = engine_->create();
  if (!created) {
    log("media engine: " + created.error().text);
    return false;
  }
  engine_ready_ = true;
  engine_->set_volume(0.0);
  return true;
}

void MusicPlayer::apply_volume() {
  if (engine_ready_) engine_->set_volume(std::clamp(gain * volume, 0.0, 1.0));
}

void MusicPlayer::load_source(size_t index, double position) {
  if (index < playlist.size()) current = index;
  if (!ensure_engine() || index >= playlist.size()) return;
  engine_->set_source(music_dir / path_from_utf8(playlist[index].file));
  loaded = true;
  loaded_index = index;
  seek_pending = position > kSeekAfterSeconds;
  seek_to = position;
}

// Every fade, whatever its reason, ends at once when there is no way to go: otherwise the
// fade timer (which runs only while the level differs from its target) would never fire the
// pending action.
void MusicPlayer::start_fade(double target, FadeThen then, int ticks) {
  gain_target = target;
  pending = then;
  gain_step = std::abs(target - gain) / ticks;
  if (gain_step == 0.0) fade_end();
}

void MusicPlayer::fade_tick() {
  // The last step lands exactly, so an n-tick fade takes n ticks despite rounding.
  if (std::abs(gain_target - gain) <= gain_step * (1.0 + 1e-9)) {
    gain = gain_target;
  } else {
    gain += gain < gain_target ? gain_step : -gain_step;
  }
  apply_volume();
  if (gain == gain_target) fade_end();
}

void MusicPlayer::fade_end() {
  apply_volume();
  const FadeThen then = std::exchange(pending, FadeThen::ThenNothing);
  switch (then) {
    case FadeThen::ThenSwitch:
      load_source(pending_index, 0.0);
      if (!engine_ready_) return;
      engine_->play();
      start_fade(1.0, FadeThen::ThenNothing, kFadeInTicks);
      break;
    case FadeThen::ThenPause:
      if (!playing && engine_ready_) engine_->pause();
      break;
    case FadeThen::ThenNothing: break;
  }
}

void MusicPlayer::play(double position) {
  if (playlist.empty()) return;
  if (!holds_current()) load_source(current, position);
  if (!engine_ready_) return;
  playing = true;
  engine_->play();
  start_fade(1.0, FadeThen::ThenNothing, kFadeInTicks);
}

double MusicPlayer::saved_position(const Settings& settings) const {
  const Track* t = current_track();
  return t && t->file == settings.lastTrack ? settings.lastPosition : 0.0;
}

void MusicPlayer::toggle(Settings& settings) {
  if (playing) {
    playing = false;
    start_fade(0.0, FadeThen::ThenPause, kPauseFadeTicks);
  } else {
    play(saved_position(settings));
  }
  settings.musicOn = playing;
  if (!playing) remember_position(settings);
}

void MusicPlayer::switch_to(size_t index) {
  if (playing) {
    pending_index = index;
    start_fade(0.0, FadeThen::ThenSwitch, kSwitchFadeTicks);
  } else {
    current = index;
    loaded = false;
  }
}

void MusicPlayer::next() {
  if (playlist.empty()) return;
  const size_t n = order.size();
  switch_to(order[(order_position() + 1) % n]);
}

void MusicPlayer::previous() {
  if (playlist.empty()) return;
  if (holds_current() && engine_->current_time() > kRestartAfterSeconds) {
    engine_->set_current_time(0.0);
    return;
  }
  const size_t n = order.size();
  switch_to(order[(order_position() + n - 1) % n]);
}

void MusicPlayer::set_volume(double v) {
  volume = v;
  apply_volume();
}

void MusicPlayer::set_shuffle(bool shuffle) { build_order(shuffle); }

void MusicPlayer::on_engine_event(int64_t code, bool shuffle) {
  switch (code) {
    case media_event::kError:
      log("music: playback error, skipping");
      if (playing && !playlist.empty()) next();
      break;
    case media_event::kLoadedMetadata:
    case media_event::kCanPlay:
      if (seek_pending && engine_ready_) {
        seek_pending = false;
        engine_->set_current_time(seek_to);
      }
      break;
    case media_event::kEnded: {
      const size_t n = playlist.size();
      if (n == 0) break;
      const auto it = std::find(order.begin(), order.end(), current);
      const size_t k = it == order.end() ? 1 : static_cast<size_t>(it - order.begin()) + 1;
      if (shuffle && k == n) build_order(true);
      size_t following = order[k % n];
      if (n > 1 && following == current) following = order[1];
      load_source(following, 0.0);
      if (playing && engine_ready_) {
        gain = 0.0;
        apply_volume();
        engine_->play();
        start_fade(1.0, FadeThen::ThenNothing, kFadeInTicks);
      }
      break;
    }
    default: break;
  }
}

double MusicPlayer::position() { return holds_current() ? engine_->current_time() : 0.0; }

bool MusicPlayer::remember_position(Settings& settings) {
  bool changed = false;
  if (const Track* t = current_track(); t && t->file != settings.lastTrack) {
    settings.lastTrack = t->file;
    // A position belongs to its track: a new track starts from its beginning.
    settings.lastPosition = 0.0;
    changed = true;
  }
  if (holds_current()) {
    const double t = engine_->current_time();
    if (std::isfinite(t) && t > 0.0) {
      changed = changed || settings.lastPosition != t;
      settings.lastPosition = t;
    }
  }
  return changed;
}

void MusicPlayer::suspend() {
  if (!playing) return;
  playing = false;
  resume_after_sleep = true;
  start_fade(0.0, FadeThen::ThenPause, kSuspendFadeTicks);
}

void MusicPlayer::resume() {
  if (!resume_after_sleep) return;
  resume_after_sleep = false;
  play(0.0);
}

// The fades settle too: a fade still running after the engine is gone would load a source
// and so create a new engine (which must not happen before an update replaces the files).
void MusicPlayer::shutdown() {
  if (engine_ready_) engine_->shutdown();
  engine_ready_ = false;
  loaded = false;
  playing = false;
  gain = gain_target = 0.0;
  pending = FadeThen::ThenNothing;
}

}  // namespace glim
