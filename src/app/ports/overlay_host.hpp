// The graphics device, one overlay window per monitor with its compositor, and the pointer's
// shape and capture over them. Drawing itself goes through render's Canvas and Compositor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/desktop_scan.hpp"
#include "core/result.hpp"
#include "render/canvas.hpp"
#include "render/compositor.hpp"

namespace glim {

enum class GfxKind : uint8_t { Hardware = 0, Software = 1, None = 2 };
enum class CursorShape : uint8_t { Normal = 0, Hand = 1, SizeAll = 2 };

using OverlayId = size_t;

class OverlayHost {
 public:
  virtual ~OverlayHost() = default;

  // The device exists and has not been lost.
  virtual bool device_ok() = 0;
  // Creates the device: Hardware or Software, or the reason no device can be had.
  virtual Result<GfxKind> create_graphics() = 0;
  virtual void release_graphics() = 0;
  virtual BitmapHandle flake_atlas() = 0;

  // A window for the monitor, not shown yet.
  virtual Result<OverlayId> create_overlay(const MonitorInfo& monitor, size_t index) = 0;
  virtual void destroy_overlays() = 0;
  virtual Compositor& compositor(OverlayId id) = 0;
  virtual void set_shown(OverlayId id, bool shown) = 0;
  virtual void set_click_through(OverlayId id, bool click_through) = 0;
  virtual void raise_topmost(OverlayId id) = 0;
  // Commits the composition of every overlay at once.
  virtual void commit() = 0;

  virtual void set_cursor(CursorShape shape) = 0;
  virtual void capture_pointer(OverlayId id) = 0;
  virtual void release_pointer() = 0;
};

}  // namespace glim
