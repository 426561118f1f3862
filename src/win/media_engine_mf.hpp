// The music player's engine on Windows: the Media Foundation media engine in audio-only mode.
// Media Foundation (mfplat.dll) is loaded when the first engine is made, so the program still
// starts on editions of Windows that ship without it; the music then logs why it cannot play.
//
// The engine reports its events from its own threads. The notify object only posts them to the
// message window (kMusicEventMessage, the event code as wParam), where they become MusicEvent
// events handled on the UI thread in arrival order.
//
// Sources are given as "file:///" URLs. An engine that refuses that form (it reports an error,
// or SetSource fails) gets the plain path instead: the loop hands every MusicEvent to
// absorb_event first, which swallows the URL attempt's error and retries; once a plain path has
// loaded after a refused URL, later sources go straight to the plain path. absorb_event also
// starts a play requested while the source was loading once the source reports CANPLAY.
//
// Implements: MediaEngine (MfMediaEngine). Not implemented: nothing. Falls back: without Media
// Foundation no engine is made and the music logs why; a refused file URL is retried as a path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/ports/media_engine.hpp"
#include "win/com_ptr.hpp"
#include "win/sdk/mf_media_engine.hpp"

namespace glim::win {

class MfMediaEngine final : public MediaEngine {
 public:
  using UrlFor = std::function<std::string(const std::filesystem::path&)>;

  // Events go to `window`. `url_for` makes a source's URL (media_url unless a test asks for
  // another form).
  explicit MfMediaEngine(HWND window, UrlFor url_for = {});
  ~MfMediaEngine() override;
  MfMediaEngine(const MfMediaEngine&) = delete;
  MfMediaEngine& operator=(const MfMediaEngine&) = delete;

  Result<void> create() override;
  void shutdown() override;
  void set_source(const std::filesystem::path& file) override;
  void play() override;
  void pause() override;
  void set_volume(double volume) override;
  double current_time() override;
  void set_current_time(double seconds) override;

  // On the UI thread, for every engine event before the App sees it. True when the event
  // belonged to a URL the engine refused and the plain path is being loaded instead: the
  // event is then no business of the player.
  bool absorb_event(int64_t code);

  // set_current_time with the engine's answer (E_NOTIMPL where the engine cannot seek; the
  // player ignores it and plays on from where it is).
  HRESULT seek(double seconds);

  // Whether a plain path is in use because the engine refused a URL (tests, diagnostics).
  bool using_plain_paths() const { return url_refused_; }

 private:
  void load(const std::wstring& source);
  void start_playing();

  HWND window_;
  UrlFor url_for_;
  Com<IMFMediaEngine> engine_;
  bool mf_started_ = false;
  // The plain path to try when the pending URL attempt fails.
  std::optional<std::wstring> fallback_;
  // A plain path is loading after a refused URL.
  bool retrying_ = false;
  // play() came after the last set_source or pause().
  bool play_requested_ = false;
  // The current source has reported CANPLAY.
  bool ready_ = false;
  // The engine has refused a URL and loaded the plain path: skip the URL from now on.
  bool url_refused_ = false;
};

}  // namespace glim::win
