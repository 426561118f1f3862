// The preview's window: the simulated desktop and its overlays, scaled to fit the screen, in
// one SDL window. The fake windows can be dragged, resized, maximised, minimised and closed,
// the taskbar snow scrubbed and snowballs grabbed and thrown; keys run the snow actions. The
// one-second timer, the music's engine events and fade timer and the panel bridge's wake-ups
// arrive as SDL user events, which handle() turns into the App's events.
//
// Implements: FadeTimer (SdlFadeTimer, on SDL's timer thread). Not implemented: nothing.
// Falls back: none.
#pragma once

#include <SDL.h>
#include <cairo.h>

#include <cstdint>
#include <string>

#include "app/ports/fade_timer.hpp"
#include "sim/preview_rig.hpp"

namespace glim {

// Registers the SDL user event the functions below push; once, after SDL_Init.
void register_preview_events();
// SDL timer callbacks and wake-ups from other threads.
Uint32 push_second_timer(Uint32 interval, void*);
void push_music_event(int64_t code);
void push_panel_wake();

// The music's 33 ms fade timer on SDL's timer thread.
class SdlFadeTimer final : public FadeTimer {
 public:
  ~SdlFadeTimer() override { stop(); }
  void start() override;
  void stop() override;

 private:
  SDL_TimerID id_ = 0;
};

class PreviewWindow {
 public:
  PreviewWindow(PreviewRig& rig, Clock& clock) : rig_(&rig), clock_(&clock) {}
  ~PreviewWindow();
  bool open();
  void handle(const SDL_Event& e);
  void present_if_dirty();
  // The simulated desktop itself changed: its picture is painted again.
  void desktop_changed() {
    backdrop_dirty_ = true;
    dirty_ = true;
  }
  bool save_picture(const std::string& file) const {
    return canvas_ && cairo_surface_write_to_png(canvas_, file.c_str()) == CAIRO_STATUS_SUCCESS;
  }

 private:
  int32_t to_desktop_x(int x) const { return bounds_.l + static_cast<int32_t>(x / view_); }
  int32_t to_desktop_y(int y) const { return bounds_.t + static_cast<int32_t>(y / view_); }
  void pointer_moved(int x, int y);
  void pointer_down(int x, int y, int clicks);
  void pointer_up();
  void key(SDL_Keycode k);
  void update_cursor();

  enum class Drag { None, Move, Resize };
  PreviewRig* rig_;
  Clock* clock_;
  SDL_Window* window_ = nullptr;
  cairo_surface_t* backdrop_ = nullptr;  // the desktop without snow, at the window's size
  cairo_surface_t* canvas_ = nullptr;    // backdrop plus overlays
  SDL_Surface* canvas_view_ = nullptr;   // the same pixels as an SDL surface
  bool backdrop_dirty_ = true;
  PxRect bounds_;
  double view_ = 1.0;
  int width_ = 0, height_ = 0;
  bool dirty_ = true;
  uint64_t last_commits_ = 0;
  Drag drag_ = Drag::None;
  uint64_t drag_handle_ = 0;
  int32_t grab_x_ = 0, grab_y_ = 0;
  bool overlay_pressed_ = false;
  double last_input_ = 0.0;
  SDL_SystemCursor shown_cursor_ = SDL_SYSTEM_CURSOR_ARROW;
  SDL_Cursor* cursor_ = nullptr;
};

}  // namespace glim
