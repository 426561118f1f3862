/*
 * Plays MP3 files through one SDL device opened for 44.1 kHz, stereo, 16-bit samples. `set_source`
 * swaps in an mpg123 decoder held to that same format. `play` and `pause` flip a flag that the
 * audio callback reads. The callback decodes into SDL's buffer, scales by volume, pads with
 * silence and counts frames for `current_time`. State shared with the callback changes only under
 * the device lock, and every method does nothing before a successful `create`.
 */
#include "linux/media_engine_sdl.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace glim {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

}  // namespace

Result<void> SdlMediaEngine::create() {
  // A second `create` keeps the open device.
  if (device_ != 0) return {};
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    return fail(std::string("SDL audio: ") + SDL_GetError());
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = 2048;
  want.callback = &SdlMediaEngine::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // With no allowed changes SDL converts to the requested spec, so `fill` can always assume
  // interleaved stereo int16.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    const std::string error = SDL_GetError();
    // Balances the subsystem init above so a failed create leaves nothing open.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail("SDL audio device: " + error);
  }
  // Unpausing starts the callback at once; it writes silence until a source plays.
  SDL_PauseAudioDevice(device_, 0);
  return {};
}

void SdlMediaEngine::shutdown() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (decoder_) mpg123_delete(decoder_);
  decoder_ = nullptr;
  playing_ = false;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlMediaEngine::set_source(const std::filesystem::path& file) {
  if (device_ == 0) return;
  int err = MPG123_OK;
  mpg123_handle* next = mpg123_new(nullptr, &err);
  bool ok = next != nullptr;
  if (ok) {
    // Clearing all formats and then allowing one keeps the decoder's output at the device's rate
    // and layout.
    mpg123_format_none(next);
    ok = mpg123_format(next, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK &&
         mpg123_open(next, file.c_str()) == MPG123_OK;
  }
  // The old decoder is deleted under the lock because the callback may be reading it.
  SDL_LockAudioDevice(device_);
  if (decoder_) mpg123_delete(decoder_);
  decoder_ = ok ? next : nullptr;
  playing_ = false;
  frames_ = 0;
  SDL_UnlockAudioDevice(device_);
  if (!ok) {
    if (next) mpg123_delete(next);
    notify_(media_event::kError);
    return;
  }
  notify_(media_event::kLoadStart);
  notify_(media_event::kLoadedMetadata);
  notify_(media_event::kCanPlay);
}

void SdlMediaEngine::play() {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  playing_ = decoder_ != nullptr;
  SDL_UnlockAudioDevice(device_);
  notify_(media_event::kPlay);
}

void SdlMediaEngine::pause() {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  playing_ = false;
  SDL_UnlockAudioDevice(device_);
  notify_(media_event::kPause);
}

double SdlMediaEngine::current_time() {
  if (device_ == 0) return 0.0;
  SDL_LockAudioDevice(device_);
  const int64_t frames = frames_;
  SDL_UnlockAudioDevice(device_);
  // Example: 88200 frames played gives 2.0 seconds.
  return static_cast<double>(frames) / kRate;
}

void SdlMediaEngine::set_current_time(double seconds) {
  if (device_ == 0) return;
  SDL_LockAudioDevice(device_);
  if (decoder_) {
    // The seek target is in sample frames: 1.5 s becomes 66150. Negative times clamp to 0, and a
    // failed seek keeps the old position.
    const off_t at =
        mpg123_seek(decoder_, static_cast<off_t>(std::max(seconds, 0.0) * kRate), SEEK_SET);
    if (at >= 0) frames_ = at;
  }
  SDL_UnlockAudioDevice(device_);
  notify_(media_event::kSeeked);
}

void SdlMediaEngine::callback(void* self, Uint8* stream, int len) {
  // SDL passes bytes; 2048 frames × 2 channels × 2 bytes = 8192 bytes becomes 4096 samples.
  static_cast<SdlMediaEngine*>(self)->fill(reinterpret_cast<int16_t*>(stream),
                                           len / static_cast<int>(sizeof(int16_t)));
}

// Runs on SDL's audio thread with the device lock held.
void SdlMediaEngine::fill(int16_t* out, int samples) {
  size_t done = 0;
  bool ended = false;
  if (playing_ && decoder_) {
    const int r = mpg123_read(decoder_, reinterpret_cast<unsigned char*>(out),
                              static_cast<size_t>(samples) * sizeof(int16_t), &done);
    // NEW_FORMAT is not an end, since only one format is allowed; any other non-OK result ends
    // playback.
    if (r == MPG123_DONE || (r != MPG123_OK && r != MPG123_NEW_FORMAT)) ended = true;
  }
  const int got = static_cast<int>(done / sizeof(int16_t));
  // Two interleaved samples make one frame.
  frames_ += got / kChannels;
  const double v = std::clamp(volume_.load(), 0.0, 1.0);
  for (int i = 0; i < got; ++i) out[i] = static_cast<int16_t>(out[i] * v);
  // Whatever was not decoded, including all of it while paused, is zeroed to silence.
  std::memset(out + got, 0, static_cast<size_t>(samples - got) * sizeof(int16_t));
  if (ended) {
    playing_ = false;
    // This event is raised on the audio thread, unlike the others.
    notify_(media_event::kEnded);
  }
}

}  // namespace glim
