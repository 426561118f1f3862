// glimmet-scene: steps a world through the scripted desktop scene and writes PNG frames
// of the overlay composited over the desktop, for looking at the drawing on Linux.
//
//   glimmet-scene [--out DIR] [--frames N] [--every K] [--width W] [--height H]
//                 [--scale S] [--style classic|warm|icy|candy] [--seed N] [--warmup SECONDS]
//                 [--snowfall 0..1] [--no-sprite-batch]
#include <cairo.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/world.hpp"
#include "render/scene.hpp"
#include "render/sprites.hpp"
#include "linux/canvas_cairo.hpp"
#include "linux/compositor_soft.hpp"
#include "sim/scripted_scene.hpp"

namespace {

// Defaults for flags that are absent; parse() overwrites only the fields whose flags appear and
// rejects values outside the ranges it checks.
struct Options {
  std::string out = "out/scene";
  int frames = 120;
  int every = 30;
  int width = 1280;
  int height = 720;
  double scale = 1.0;
  // Seconds the world is stepped, unrecorded, before begin_show; 0 skips the warm-up.
  double warmup = 10.0;
  // A fraction from 0 to 1, copied into Settings::snowfall before the World is built.
  double snowfall = 0.9;  // seconds the world runs before the first recorded frame
  uint64_t seed = 0x5EED;
  bool sprite_batch = true;
  glim::GarlandStyle style = glim::GarlandStyle::Classic;
};

constexpr double kFrameTime = 1.0 / 30.0;

// The whole text must be consumed. Floating types go through strtod on a terminated copy; an empty
// text is rejected separately because strtod would stop at the terminator and look successful.
// Integer types use from_chars in base 10, so "12x" or a hex seed fails.
template <typename T>
bool parse_number(std::string_view text, T& out) {
  if constexpr (std::is_floating_point_v<T>) {
    char* end = nullptr;
    const std::string s(text);
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && !s.empty();
  } else {
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
  }
}

// Each flag takes the next argument as its value, and the loop then skips it with ++i, except
// --no-sprite-batch, which takes none and continues before that step. A value-taking flag in last
// place, an unknown flag, or a value that does not parse or is out of range prints the argument
// and returns false; main turns that into exit code 2.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    const std::string_view value = has_value ? argv[i + 1] : "";
    bool ok = true;
    if (arg == "--no-sprite-batch") {
      o.sprite_batch = false;
      continue;
    } else if (!has_value) {
      ok = false;
    } else if (arg == "--out") {
      o.out = value;
    } else if (arg == "--frames") {
      ok = parse_number(value, o.frames) && o.frames > 0;
    } else if (arg == "--every") {
      ok = parse_number(value, o.every) && o.every > 0;
    } else if (arg == "--width") {
      ok = parse_number(value, o.width) && o.width >= 64 && o.width <= 8192;
    } else if (arg == "--height") {
      ok = parse_number(value, o.height) && o.height >= 64 && o.height <= 8192;
    } else if (arg == "--scale") {
      ok = parse_number(value, o.scale) && o.scale >= 1.0 && o.scale <= 4.0;
    } else if (arg == "--snowfall") {
      ok = parse_number(value, o.snowfall) && o.snowfall >= 0.0 && o.snowfall <= 1.0;
    } else if (arg == "--warmup") {
      ok = parse_number(value, o.warmup) && o.warmup >= 0.0 && o.warmup <= 600.0;
    } else if (arg == "--seed") {
      ok = parse_number(value, o.seed);
    } else if (arg == "--style") {
      const auto style = glim::parse_garland_style(value);
      ok = style.has_value();
      if (ok) o.style = *style;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "glimmet-scene: bad argument: %s\n", argv[i]);
      return false;
    }
    ++i;
  }
  return true;
}

// Renders one recorded frame on a fresh surface of the full physical size: first the script's
// desktop, then the compositor's overlay for now. The frame number is padded to three digits, so
// frame 30 is written as frame_030.png, and the path is printed on success.
bool write_frame(const Options& o, const glim::ScriptedScene& script,
                 const glim::SoftCompositor& comp, double now, int index) {
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, o.width, o.height);
  cairo_t* cr = cairo_create(img);
  script.paint_backdrop(cr);
  comp.compose(cr, now);
  cairo_destroy(cr);
  char name[32];
  std::snprintf(name, sizeof name, "frame_%03d.png", index);
  const std::string path = (std::filesystem::path(o.out) / name).string();
  const bool ok = cairo_surface_write_to_png(img, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(img);
  if (ok) std::printf("%s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return 2;
  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) {
    std::fprintf(stderr, "glimmet-scene: cannot create %s: %s\n", o.out.c_str(),
                 ec.message().c_str());
    return 1;
  }

  glim::Settings settings;
  settings.garlandStyle = o.style;
  settings.snowfall = o.snowfall;
  glim::World world(settings, o.seed);
  glim::ScriptedScene script(o.width, o.height, o.scale);
  script.start(world);
  // Let the sky fill with flakes before anything is recorded.
  const int warmup_steps = static_cast<int>(o.warmup / kFrameTime);
  // The step count truncates warmup / kFrameTime, so 0.05 s gives 1 step. The pointer stays off
  // the desktop, and clear_changed after each step keeps the warm-up's change flags out of the
  // first recorded frame.
  for (int i = 0; i < warmup_steps; ++i) {
    world.step(kFrameTime, -1000.0, -1000.0, (i + 1) * kFrameTime);
    world.clear_changed();
  }
  script.begin_show(world);
  // Recorded time carries on from where the warm-up stopped, so the world's clock does not jump
  // back.
  const double start = warmup_steps * kFrameTime;

  glim::CairoBitmapStore bitmaps;
  const glim::Result<glim::SpriteBitmaps> made = glim::create_sprite_bitmaps(bitmaps);
  if (!made) {
    std::fprintf(stderr, "glimmet-scene: sprites could not be made: %s\n",
                 made.error().text.c_str());
    return 1;
  }
  const glim::SpriteBitmaps& sprites = *made;
  glim::SoftCompositor comp(&bitmaps, o.sprite_batch);
  glim::OverlayScene scene;
  glim::SceneFrame frame;
  frame.world = &world;
  frame.settings = &world.config;
  frame.monitor_width = o.width;
  frame.monitor_height = o.height;
  frame.scale = o.scale;
  frame.window_corner_radius = 8.0;
  frame.flake_atlas = sprites.atlas;

  size_t cap_repaints = 0, garland_builds = 0, objects_repaints = 0;
  for (int i = 0; i < o.frames; ++i) {
    const double t = (i + 1) * kFrameTime;  // time since the recorded part began
    const double now = start + t;
    // Order matters: the script moves windows and removes its own flakes before the world steps,
    // then adds flakes and plow motion afterwards, and only then is the overlay drawn and
    // committed.
    script.before_step(world, t, kFrameTime);
    world.step(kFrameTime, -1000.0, -1000.0, now);  // the pointer is far away
    script.after_step(world, t, kFrameTime);
    frame.now = now;
    const glim::FrameReport r = glim::draw_overlay(scene, comp, frame);
    if (!r.status.ok()) {
      std::fprintf(stderr, "glimmet-scene: frame %d failed: 0x%08x\n", i,
                   static_cast<unsigned>(r.status.error().code));
      return 1;
    }
    comp.commit(now);
    // Change flags are cleared only after drawing and committing, so each frame draws exactly the
    // changes of its own step.
    world.clear_changed();
    cap_repaints += r.cap_repaints;
    garland_builds += r.garland_builds;
    objects_repaints += r.objects_repainted ? 1 : 0;
    // Frames are saved every K steps and always at the last step: 120 frames with --every 30 give
    // 30, 60, 90 and 120, while 100 frames give 30, 60, 90 and 100.
    if ((i + 1) % o.every == 0 || i + 1 == o.frames) {
      if (!write_frame(o, script, comp, now, i + 1)) {
        std::fprintf(stderr, "glimmet-scene: cannot write a frame to %s\n", o.out.c_str());
        return 1;
      }
    }
  }
  // These totals cover the recorded frames only; the warm-up draws nothing.
  std::printf("%d frames: %zu cap repaints, %zu garland builds, %zu objects repaints\n", o.frames,
              cap_repaints, garland_builds, objects_repaints);
  return 0;
}
