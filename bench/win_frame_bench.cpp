// One frame of the flakes, dock and caps layers drawn with Direct2D (the layered compositor's
// bitmaps on the real device), the Windows side of glimsim_bench's BM_CairoFrame, and what the
// layered-window presenter then spends on it in a real 1920 x 1080 layered window: composing
// the tree, reading the frame back and sending it with the window's update call. Besides the
// calm and the worst frame, "twinkle" is a still desktop whose garlands twinkle: nothing is
// drawn, only the glows' opacity curves run. Google Benchmark has no cross build here, so this
// program times itself the same way: a warm-up, then repeated frames, reporting medians.
//   glimwin_frame_bench.exe [FRAMES]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/frame_worlds.hpp"
#include "win/clock_qpc.hpp"
#include "win/compositor_layered.hpp"
#include "win/gfx.hpp"
#include "win/overlay_window.hpp"

namespace {

using namespace glim;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double median_ms(const std::vector<double>& v) { return median(v) * 1000.0; }

enum class Kind { Calm, Worst, Twinkle };

int measure(win::Gfx& gfx, HWND hwnd, Kind kind, const char* name, int frames) {
  World world =
      bench::frame_world(kind == Kind::Worst ? bench::FrameKind::Worst : bench::FrameKind::Calm);
  Settings settings = world.config;
  if (kind == Kind::Twinkle) {
    settings.garlands = true;
    world.particles.clear();
  }
  win::LayeredCompositor compositor(gfx, hwnd, 0, 0, 1920, 1080);
  OverlayScene scene;
  SceneFrame frame = bench::frame_of(world, settings, gfx.sprites.atlas);
  if (!bench::repaint_frame(world, scene, compositor, frame).status.ok()) return 1;
  if (FAILED(compositor.commit(frame.now))) return 1;
  win::QpcClock clock;
  std::vector<double> draw, compose, read_back, send, pixels;
  for (int i = 0; i < frames; ++i) {
    const double t0 = clock.now();
    if (kind == Kind::Twinkle) {
      frame.now += 1.0 / 60.0;
    } else if (!bench::repaint_frame(world, scene, compositor, frame).status.ok()) {
      return 1;
    }
    draw.push_back(clock.now() - t0);
    if (FAILED(compositor.commit(frame.now))) return 1;
    const win::LayeredCompositor::PresentCost& c = compositor.last_cost();
    compose.push_back(c.compose);
    read_back.push_back(c.read_back);
    send.push_back(c.send);
    pixels.push_back(static_cast<double>(c.pixels));
  }
  std::printf(
      "BM_Direct2DFrame/%-7s %7.2f ms draw | layered window: %7.2f ms compose %7.2f ms read-back "
      "%7.2f ms send, %6.0f k pixels   (%d frames)\n",
      name, median_ms(draw), median_ms(compose), median_ms(read_back), median_ms(send),
      median(pixels) / 1000.0, frames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 3) : 30;
  win::Gfx gfx;
  const Result<GfxKind> kind = win::create_gfx(gfx);
  if (!kind) {
    std::fprintf(stderr, "graphics: %s\n", kind.error().text.c_str());
    return 1;
  }
  std::printf("device: %s, sprite batch %s, antialiasing %s\n",
              *kind == GfxKind::Hardware ? "hardware" : "WARP", gfx.sprite_batch ? "yes" : "no",
              gfx.traits.antialiasing ? "yes" : "no");
  if (!win::register_overlay_class(GetModuleHandleW(nullptr))) return 1;
  const Result<HWND> hwnd = win::create_overlay_window(
      GetModuleHandleW(nullptr), PxRect{0, 0, 1920, 1080}, win::OverlayStyle::LayeredWindow);
  if (!hwnd) {
    std::fprintf(stderr, "window: %s\n", hwnd.error().text.c_str());
    return 1;
  }
  ShowWindow(*hwnd, SW_SHOWNOACTIVATE);
  int rc = measure(gfx, *hwnd, Kind::Calm, "calm", frames);
  if (rc == 0) rc = measure(gfx, *hwnd, Kind::Worst, "worst", frames);
  if (rc == 0) rc = measure(gfx, *hwnd, Kind::Twinkle, "twinkle", frames);
  DestroyWindow(*hwnd);
  return rc;
}
