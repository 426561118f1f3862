// The preview's media engine: MP3 files decoded with libmpg123 and played through SDL audio
// (any SDL audio driver, including "disk" and "dummy" for tests). Events go to `notify` from
// the audio thread or the caller's thread; the host hands them to its UI loop.
//
// Implements: MediaEngine (SdlMediaEngine). Not implemented: nothing. Falls back: none; without an
// audio device create fails with SDL's text and the music logs it.
#pragma once

#include <SDL.h>
#include <mpg123.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "app/ports/media_engine.hpp"

namespace glim {

class SdlMediaEngine final : public MediaEngine {
 public:
  explicit SdlMediaEngine(std::function<void(int64_t)> notify) : notify_(std::move(notify)) {}
  ~SdlMediaEngine() override { shutdown(); }

  Result<void> create() override;
  void shutdown() override;
  void set_source(const std::filesystem::path& file) override;
  void play() override;
  void pause() override;
  void set_volume(double volume) override { volume_.store(volume); }
  double current_time() override;
  void set_current_time(double seconds) override;

 private:
  static void callback(void* self, Uint8* stream, int len);
  void fill(int16_t* out, int samples);

  std::function<void(int64_t)> notify_;
  SDL_AudioDeviceID device_ = 0;
  mpg123_handle* decoder_ = nullptr;  // guarded by the device lock
  bool playing_ = false;              // guarded by the device lock
  int64_t frames_ = 0;                // guarded by the device lock
  std::atomic<double> volume_{0.0};
};

}  // namespace glim
