// The X11 host's work per frame on a fixed scene: the calm desktop's flakes falling, each frame
// drawn with Cairo into the software compositor and presented into a 1920 x 1080 32-bit pixmap
// of a real X server (run it under xvfb-run). Caps and the dock stay as they are after the
// first frame, as on a quiet desktop. A fixed number of iterations, so that an instruction
// count (valgrind --tool=callgrind) compares two builds whatever the machine's load:
//   xvfb-run -a -s "-screen 0 1920x1080x24" valgrind --tool=callgrind build/release/bench/glimx11_bench
#include <benchmark/benchmark.h>

#include <cmath>

#include "linux/canvas_cairo.hpp"
#include "linux/compositor_soft.hpp"
#include "render/sprites.hpp"
#include "support/frame_worlds.hpp"
#include "x11/x11_presenter.hpp"

namespace glim {
namespace {

void BM_X11Frame(benchmark::State& state) {
  Display* d = XOpenDisplay(nullptr);
  XVisualInfo info{};
  if (!d || !XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info)) {
    state.SkipWithError("needs an X display with a 32-bit visual");
    if (d) XCloseDisplay(d);
    return;
  }
  const Pixmap target = XCreatePixmap(d, DefaultRootWindow(d), 1920, 1080, 32);
  {
    CairoBitmapStore bitmaps;
    const SpriteBitmaps sprites = *create_sprite_bitmaps(bitmaps);
    World world = bench::frame_world(bench::FrameKind::Calm);
    Settings settings = world.config;
    SoftCompositor compositor(&bitmaps);
    OverlayScene scene;
    SceneFrame frame = bench::frame_of(world, settings, sprites.atlas);
    x11::Presenter presenter(d, info.visual, target, 1920, 1080);
    bench::repaint_frame(world, scene, compositor, frame);
    compositor.commit(frame.now);
    presenter.present(compositor, frame.now, true);
    for (auto _ : state) {
      // Flakes fall about a pixel and a half per frame and sway, as at the default snowfall.
      for (Particle& p : world.particles) {
        p.phase += 0.05;
        p.y = std::fmod(p.y + 1.2 + 0.3 * p.size, 1080.0);
        p.x += 0.4 * std::sin(p.phase);
      }
      frame.now += 1.0 / 30.0;
      const FrameReport r = draw_overlay(scene, compositor, frame);
      compositor.commit(frame.now);
      presenter.present(compositor, frame.now, false);
      XSync(d, False);
      benchmark::DoNotOptimize(r.flakes_painted);
    }
    state.counters["rectangles"] = static_cast<double>(presenter.last_rectangles());
  }
  XFreePixmap(d, target);
  XCloseDisplay(d);
}
// A fixed count: the instruction count of a run is then the same on every run.
BENCHMARK(BM_X11Frame)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace glim
