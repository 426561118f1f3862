/*
 * Defines the reference scenes, the raw picture file format and the pixel comparison. `draw_scene`
 * sets the scale transform, then dispatches by index to small builders. Each builder sets up a
 * Surface, particles, a garland or a World and hands it to the real drawing functions.
 * `write_picture` and `read_picture` store a tag, the two dimensions and the raw BGRA bytes.
 * `compare` reports the share of agreeing pixels and the worst difference away from edges.
 */
#include "support/reference_scenes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/settings.hpp"
#include "core/world.hpp"
#include "render/flakes.hpp"
#include "render/garlands.hpp"
#include "render/objects.hpp"
#include "render/snow_paths.hpp"

namespace glim::reference {
namespace {

// Eight-byte tag at the start of every picture file. read_picture refuses any file that does not
// begin with it.
constexpr char kMagic[8] = {'G', 'L', 'I', 'M', 'P', 'I', 'X', '1'};

// Order matters: draw_scene's case numbers index this table. Entries 1 and 2 are both drawn by
// flakes, and 4 and 5 by snowman with different fades.
const Scene kScenes[] = {
    {"caps", 360, 110, true, false},
    {"flakes_batch", 200, 120, true, false},
    {"flakes_bitmaps", 200, 120, false, false},
    {"garland", 320, 40, true, false},
    {"snowman", 170, 130, true, false},
    {"faded_snowman", 170, 130, true, true},
    {"plow", 170, 90, true, false},
};

// A window cap with a drift in two visible pieces and snow spilling over both ends, and a
// taskbar dock below it.
Result<void> caps(Canvas& canvas) {
  PathGeometry path;
  Surface cap(9, 30.0, 50.0, 280.0, 16.0, 8.0);
  for (size_t i = 0; i < cap.column_count(); ++i) {
    // t runs from 0 towards 1 across the cap. The sine term rises from 4 to about 13 mid-cap and
    // falls back to about 4.4 at the right end. Each column is then clipped to its capacity.
    const double t = static_cast<double>(i) / static_cast<double>(cap.column_count());
    cap.heights[i] = cap.displayed[i] = std::min(cap.capacity(i), 4.0 + 9.0 * std::sin(t * 3.1));
  }
  // Two visible pieces with a gap from 170 to 200, as if something covered that stretch.
  cap.spans = {{30.0, 170.0}, {200.0, 310.0}};
  cap.spill_left = 5.0;
  cap.spill_left_age = 0.05;
  cap.spill_right = 2.0;
  GLIM_TRY(draw_surface_snow(canvas, cap, path));
  Surface dock(~uint64_t{0}, 0.0, 100.0, 360.0, 22.0, 0.0);
  for (size_t i = 0; i < dock.column_count(); ++i) {
    // Dock depths wave between 0.5 and 5.5 units.
    dock.heights[i] = dock.displayed[i] = 3.0 + 2.5 * std::cos(static_cast<double>(i) * 0.7);
  }
  return draw_surface_snow(canvas, dock, path);
}

// Every particle kind, some overlapping, one clump turned.
std::vector<Particle> particles() {
  // Every particle gets the same sway of 0.4. The lambda fills the remaining fields from its
  // arguments.
  std::vector<Particle> out;
  auto add = [&out](ParticleKind kind, double x, double y, double size, double alpha, double phase,
                    double life, double angle) {
    Particle p;
    p.kind = kind;
    p.x = x;
    p.y = y;
    p.size = size;
    p.alpha = alpha;
    p.phase = phase;
    p.sway = 0.4;
    p.life = life;
    p.angle = angle;
    out.push_back(p);
  };
  // 24 flakes in a band. x runs from 12 to 184.5, y cycles through five rows from 15 to 67, size
  // through six steps from 1.2 to 2.95, and alpha through eight steps from 0.55 to 0.9.
  for (int i = 0; i < 24; ++i) {
    add(ParticleKind::Flake, 12.0 + 7.5 * i, 15.0 + 13.0 * (i % 5), 1.2 + 0.35 * (i % 6),
        0.55 + 0.05 * (i % 8), 0.3 * i, 0.0, 0.0);
  }
  // The only particle with a non-zero angle: the turned clump.
  add(ParticleKind::Clump, 40.0, 95.0, 4.0, 0.9, 0.0, 1.0, 0.6);
  add(ParticleKind::Clump, 70.0, 100.0, 3.0, 1.0, 0.0, 1.0, 0.0);
  add(ParticleKind::Puff, 110.0, 98.0, 3.0, 0.8, 0.0, 0.3, 0.0);
  add(ParticleKind::Sparkle, 145.0, 96.0, 3.0, 1.0, 1.2, 1.0, 0.0);
  add(ParticleKind::Landed, 175.0, 104.0, 2.0, 0.9, 0.0, 0.2, 0.0);
  return out;
}

Result<void> flakes(Canvas& canvas, const SpriteBitmaps& sprites) {
  const std::vector<Particle> list = particles();
  // Scratch buffer for draw_flakes. The scene reports success once draw_flakes returns.
  std::vector<Sprite> scratch;
  draw_flakes(canvas, list, Rect{0.0, 0.0, 200.0, 120.0}, sprites.atlas, scratch);
  return {};
}

Result<void> garland(Canvas& canvas) {
  const GarlandSegment segments[] = {{10.0, 150.0}, {170.0, 310.0}};
  const GarlandGeometry g = build_garland(segments, 0x1234, GarlandStyle::Classic);
  // Keeps the scale transform draw_scene set, composes a (0, 6) translation with it for the
  // garland, and restores it afterwards.
  const Matrix base = canvas.transform();
  canvas.set_transform(Matrix::translation(0.0, 6.0) * base);
  // Every glow group is drawn before the garland itself, so the strand lies over its glow.
  for (int group = 0; group < kGlowGroups; ++group) draw_garland_glow(canvas, g, group);
  draw_garland(canvas, g);
  canvas.set_transform(base);
  return {};
}

// A finished snowman on a dock, facing left, its base highlighted.
Result<void> snowman(Canvas& canvas, double fade) {
  Settings settings;
  World world(settings, 3);
  Surface dock(~uint64_t{0}, 0.0, 120.0, 170.0, 22.0, 0.0);
  dock.fade = fade;
  world.docks.push_back(dock);
  const double radii[] = {18.0, 13.0, 9.5};
  // Balls are stacked bottom up. Each centre sits one radius above the current top, and the top
  // then moves up by 2r - 2, so neighbours overlap by 2. Centres come out at y 102, 73 and 52.5.
  double y = 120.0;
  for (uint32_t i = 0; i < 3; ++i) {
    Ball b;
    b.id = i + 1;
    b.r = radii[i];
    b.x = 85.0;
    b.y = y - b.r;
    b.roll = 0.4 * i;
    y -= 2 * b.r - 2;
    // Ids start at 1. below and above link each ball to the id under and over it; the bottom ball
    // has no below and the top ball no above.
    if (i > 0) b.below = i;
    if (i < 2) b.above = i + 2;
    world.balls.push_back(b);
  }
  world.balls[0].facing = -1.0;
  world.balls[0].highlight = 0.6;
  world.balls[0].reveal = 0.8;
  PathGeometry path;
  return draw_objects(canvas, world, path);
}

Result<void> plow(Canvas& canvas) {
  Settings settings;
  World world(settings, 1);
  world.docks.push_back(Surface(~uint64_t{0}, 0.0, 80.0, 170.0, 22.0, 0.0));
  // A fixed clock, so anything the plow drawing derives from time is the same on every run.
  world.clock = 0.37;
  Plow p;
  p.x = 70.0;
  p.dir = 1.0;
  p.lift = 0.0;
  p.load = 0.8;
  world.plow = p;
  PathGeometry path;
  return draw_plow(canvas, world, path);
}

}  // namespace

// The array converts to a span over all seven scenes.
std::span<const Scene> scenes() { return kScenes; }

// Scale is truncated to an integer, so a scale of 1.5 would also be named _s1.
std::string file_name(const Scene& scene, double scale, Edges edges) {
  return std::string(scene.name) + "_s" + std::to_string(static_cast<int>(scale)) +
         (edges == Edges::Aliased ? "_aliased" : "") + ".bgra";
}

Result<void> draw_scene(size_t index, Canvas& canvas, const SpriteBitmaps& sprites, double scale) {
  // Sets rather than composes the transform, relying on the canvas starting at identity.
  canvas.set_transform(Matrix::scale(scale, scale));
  switch (index) {
    case 0: return caps(canvas);
    case 1:
    case 2: return flakes(canvas, sprites);
    case 3: return garland(canvas);
    case 4: return snowman(canvas, 1.0);
    case 5: return snowman(canvas, 0.5);
    case 6: return plow(canvas);
    // Any index past the table fails with this message and status code.
    default: return fail("no such scene", static_cast<int32_t>(0x80070057));
  }
}

// Writes the tag, then width and height as two 32-bit values in host byte order, then the pixel
// bytes. The stream stays failed after any bad write, so one final check covers all three writes.
bool write_picture(const std::filesystem::path& file, const Picture& p) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(kMagic, sizeof kMagic);
  const uint32_t dims[2] = {p.width, p.height};
  out.write(reinterpret_cast<const char*>(dims), sizeof dims);
  out.write(reinterpret_cast<const char*>(p.bgra.data()),
            static_cast<std::streamsize>(p.bgra.size()));
  return static_cast<bool>(out);
}

// Reads back what write_picture wrote. Returns empty on a wrong tag, a short read, or a zero
// dimension. Also refuses a dimension above 8192, which caps the buffer at 8192 x 8192 x 4 = 256
// MiB.
std::optional<Picture> read_picture(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[sizeof kMagic];
  uint32_t dims[2];
  if (!in.read(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return {};
  if (!in.read(reinterpret_cast<char*>(dims), sizeof dims)) return {};
  if (dims[0] == 0 || dims[1] == 0 || dims[0] > 8192 || dims[1] > 8192) return {};
  Picture p;
  p.width = dims[0];
  p.height = dims[1];
  p.bgra.resize(size_t{p.width} * p.height * 4);
  if (!in.read(reinterpret_cast<char*>(p.bgra.data()),
               static_cast<std::streamsize>(p.bgra.size()))) {
    return {};
  }
  return p;
}

Comparison compare(const Picture& a, const Picture& b, int tolerance, int edge_alpha) {
  Comparison c;
  // Pictures of different sizes get the default result: agreeing 0 and no worst pixel (-1, -1).
  if (a.width != b.width || a.height != b.height || a.bgra.size() != b.bgra.size()) return c;
  const int w = static_cast<int>(a.width), h = static_cast<int>(a.height);
  auto channel = [w](const Picture& p, int x, int y, int ch) {
    return int{p.bgra[(size_t(y) * w + x) * 4 + ch]};
  };
  // An edge of coverage or of colour (a coal dot on a snowball is an edge too).
  auto edge = [&](const Picture& p, int x, int y) {
    // Checks each channel over the 3 x 3 block. Border pixels are clamped, so they reuse their own
    // row or column.
    for (int ch = 0; ch < 4; ++ch) {
      int lo = 255, hi = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = std::clamp(x + dx, 0, w - 1), yy = std::clamp(y + dy, 0, h - 1);
          lo = std::min(lo, channel(p, xx, yy, ch));
          hi = std::max(hi, channel(p, xx, yy, ch));
        }
      }
      if (hi - lo > edge_alpha) return true;
    }
    return false;
  };
  size_t good = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = (size_t(y) * w + x) * 4;
      int diff = 0;
      for (int ch = 0; ch < 4; ++ch)
        diff = std::max(diff, std::abs(int{a.bgra[i + ch]} - int{b.bgra[i + ch]}));
      if (diff <= tolerance) ++good;
      // Testing diff against the current worst first means the nine-pixel edge scans run only for
      // a candidate new worst.
      if (diff > c.worst_interior && !edge(a, x, y) && !edge(b, x, y)) {
        c.worst_interior = diff;
        c.worst_x = x;
        c.worst_y = y;
      }
    }
  }
  // For example, 2000 of 2400 pixels within tolerance gives 0.833.
  c.agreeing = static_cast<double>(good) / (static_cast<double>(w) * h);
  return c;
}

}  // namespace glim::reference
