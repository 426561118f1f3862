// One frame of the flakes, dock and caps layers drawn with Direct2D (the layered compositor's
// bitmaps on the real device), the Windows side of glimsim_bench's BM_CairoFrame. Google
// Benchmark has no cross build here, so this program times itself the same way: a warm-up,
// then repeated batches, reporting the median time per frame.
//   glimwin_frame_bench.exe [FRAMES]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/frame_worlds.hpp"
#include "win/compositor_layered.hpp"
#include "win/gfx.hpp"

namespace {

using namespace glim;

double seconds() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

int measure(win::Gfx& gfx, bench::FrameKind kind, const char* name, int frames) {
  World world = bench::frame_world(kind);
  Settings settings = world.config;
  win::LayeredCompositor compositor(gfx, nullptr, 0, 0, 1920, 1080);
  OverlayScene scene;
  SceneFrame frame = bench::frame_of(world, settings, gfx.sprites.atlas);
  if (!bench::repaint_frame(world, scene, compositor, frame).status.ok()) return 1;
  std::vector<double> draw, present;
  for (int i = 0; i < frames; ++i) {
    const double t0 = seconds();
    const FrameReport r = bench::repaint_frame(world, scene, compositor, frame);
    const double t1 = seconds();
    if (!r.status.ok()) return 1;
    // What the layered presenter adds: composing the tree and reading it back.
    if (FAILED(compositor.compose(frame.now))) return 1;
    const double t2 = seconds();
    draw.push_back(t1 - t0);
    present.push_back(t2 - t1);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] * 1000.0;
  };
  std::printf(
      "BM_Direct2DFrame/%-6s %8.2f ms draw   %8.2f ms layered compose+readback   (%d frames)\n",
      name, median(draw), median(present), frames);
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
  if (measure(gfx, bench::FrameKind::Calm, "calm", frames) != 0) return 1;
  return measure(gfx, bench::FrameKind::Worst, "worst", frames);
}
