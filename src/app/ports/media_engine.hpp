// The media engine the music player drives: one audio source at a time, play and pause, an
// output volume, the playback position. Windows implements it with the Media Foundation
// media engine, the Linux preview with SDL audio and an MP3 decoder; tests use a fake.
//
// The engine reports what happens to its source (loaded, can play, ended, failed) from its
// own threads, by handing the event code to the host's UI thread, which passes it to
// MusicPlayer::on_engine_event. The codes are the Media Foundation ones (below) everywhere.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/result.hpp"

namespace glim {

// Engine event codes (the values of MF_MEDIA_ENGINE_EVENT).
namespace media_event {
inline constexpr int64_t kLoadStart = 1;
inline constexpr int64_t kError = 5;
inline constexpr int64_t kPlay = 8;
inline constexpr int64_t kPause = 9;
inline constexpr int64_t kLoadedMetadata = 10;
inline constexpr int64_t kLoadedData = 11;
inline constexpr int64_t kPlaying = 13;
inline constexpr int64_t kCanPlay = 14;
inline constexpr int64_t kSeeked = 17;
inline constexpr int64_t kTimeUpdate = 18;
inline constexpr int64_t kEnded = 19;
}  // namespace media_event

class MediaEngine {
 public:
  virtual ~MediaEngine() = default;

  // Creates the engine when none exists (the first play needs it); a failure says why and
  // leaves none, so a later call tries again.
  virtual Result<void> create() = 0;
  // Releases the engine and whatever the platform started for it. create() may follow.
  virtual void shutdown() = 0;

  // The calls below need a created engine and do nothing without one. Their failures are
  // the engine's business: it reports a source it cannot play with the error event.
  //
  // Replaces the source with `file` (an absolute or working-folder-relative path) and starts
  // loading it; the events that follow tell how that goes.
  virtual void set_source(const std::filesystem::path& file) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  // Linear amplitude, 0 … 1.
  virtual void set_volume(double volume) = 0;
  // Seconds into the source; 0 when nothing is loaded.
  virtual double current_time() = 0;
  virtual void set_current_time(double seconds) = 0;
};

}  // namespace glim
