// The overlay windows: the "glimmet.overlay" class and its window procedure, creation with
// the extended styles each presenter needs, and the pointer state the procedure reads.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/ports/overlay_host.hpp"
#include "core/result.hpp"

namespace glim::win {

inline constexpr wchar_t kOverlayClass[] = L"glimmet.overlay";
inline constexpr wchar_t kOverlayTitle[] = L"glimmet snow";

enum class OverlayStyle : uint8_t {
  Composition,    // no redirection bitmap; DirectComposition draws it
  LayeredWindow,  // UpdateLayeredWindow supplies every pixel
};

// Registers the class once per process; later calls do nothing.
Result<void> register_overlay_class(HINSTANCE instance);
// A click-through, topmost, never-activated popup over `rect`, not shown yet.
Result<HWND> create_overlay_window(HINSTANCE instance, const PxRect& rect, OverlayStyle style);

// The cursor shape WM_SETCURSOR sets while the pointer is over an overlay.
void set_overlay_cursor(CursorShape shape);
CursorShape overlay_cursor();

}  // namespace glim::win
