// Pictures drawn on the Cairo canvas, checked for properties rather than exact pixels.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "core/world.hpp"
#include "render/objects.hpp"
#include "render/scene.hpp"
#include "render/snow_paths.hpp"
#include "render/sprites.hpp"
#include "linux/canvas_cairo.hpp"
#include "linux/compositor_soft.hpp"

namespace glim {
namespace {

struct Px {
  int b, g, r, a;
};

// A transparent image with a Cairo canvas on it, in overlay units at scale 1.
class Picture {
 public:
  Picture(int w, int h)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)),
        cr_(cairo_create(surface_)),
        canvas_(cr_, nullptr) {}
  ~Picture() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Canvas& canvas() { return canvas_; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  Px at(int x, int y) {
    cairo_surface_flush(surface_);
    const unsigned char* p = cairo_image_surface_get_data(surface_) +
                             y * cairo_image_surface_get_stride(surface_) + x * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  // Mean x of the pixels matching `pred` inside the rows [y0, y1), or NaN.
  template <typename Pred>
  double mean_x(int y0, int y1, Pred pred) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = 0; x < width(); ++x) {
        if (pred(at(x, y))) {
          sum += x;
          ++n;
        }
      }
    }
    return n ? sum / n : std::nan("");
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
  CairoCanvas canvas_;
};

TEST(Pictures, SnowLiesAboveTheLedgeAndInsideTheSpans) {
  Surface cap(9, 40.0, 100.0, 300.0, 15.0, 8.0);
  for (size_t i = 0; i < cap.column_count(); ++i) {
    cap.heights[i] = cap.displayed[i] = std::min(cap.capacity(i), 12.0);
  }
  cap.spans = {{40.0, 150.0}, {210.0, 340.0}};
  Picture pic(400, 160);
  PathGeometry path;
  ASSERT_TRUE(draw_surface_snow(pic.canvas(), cap, path).ok());
  int snow = 0;
  for (int y = 0; y < pic.height(); ++y) {
    for (int x = 0; x < pic.width(); ++x) {
      const Px p = pic.at(x, y);
      if (p.a == 0) continue;
      // Nothing but faint shadow reaches below the ledge (which the rounded corners pull
      // down at the ends), nothing at all 3 units below it.
      const double ledge = surface_line(cap, x + 0.5);
      EXPECT_LT(y, ledge + 3.0) << x;
      if (y >= ledge + 1.0) {
        EXPECT_LT(p.a, 128) << x << "," << y;
      }
      // Nothing over the covered piece [150, 210] or past the ends.
      const bool in_span = (x >= 39 && x <= 150) || (x >= 209 && x <= 340);
      EXPECT_TRUE(in_span) << x << "," << y;
      if (p.a == 255 && p.r > 230) ++snow;
    }
  }
  EXPECT_GT(snow, 1500);
  // The drift is about 12 deep in the middle of a span: snow at y = 90, none at y = 86.
  EXPECT_EQ(pic.at(100, 92).a, 255);
  EXPECT_EQ(pic.at(100, 86).a, 0);
}

TEST(Pictures, CorniceHangsPastTheEndWhileSnowSpills) {
  Surface cap(9, 100.0, 100.0, 200.0, 15.0, 0.0);
  cap.spill_left = 6.0;
  Picture pic(400, 160);
  PathGeometry path;
  ASSERT_TRUE(draw_surface_snow(pic.canvas(), cap, path).ok());
  EXPECT_GT(pic.at(97, 99).a, 200);  // just past the left end, at the ledge
  EXPECT_EQ(pic.at(303, 99).a, 0);   // no spill on the right
}

// A snowman on a dock along y = 200.
struct SnowmanWorld {
  Settings settings;
  World world{settings, 3};
  SnowmanWorld(double facing, double fade = 1.0) {
    Surface dock(~uint64_t{0}, 0.0, 200.0, 400.0, 22.0, 0.0);
    dock.fade = fade;
    world.docks.push_back(dock);
    const double radii[] = {15.0, 11.0, 8.0};
    double y = 200.0;
    for (uint32_t i = 0; i < 3; ++i) {
      Ball b;
      b.id = i + 1;
      b.r = radii[i];
      b.x = 200.0;
      b.y = y - b.r;
      y -= 2 * b.r - 2;
      if (i > 0) b.below = i;
      if (i < 2) b.above = i + 2;
      world.balls.push_back(b);
    }
    world.balls[0].facing = facing;
  }
  const Ball& head() const { return world.balls[2]; }
};

bool is_carrot(Px p) { return p.a > 200 && p.r > 220 && p.g > 90 && p.g < 170 && p.b < 70; }
bool is_coal(Px p) { return p.a > 200 && p.r < 60 && p.g < 60 && p.b < 70; }

TEST(Pictures, SnowmanLooksTheWayItFaces) {
  for (double facing : {-1.0, 1.0}) {
    SnowmanWorld sw(facing);
    Picture pic(400, 240);
    PathGeometry path;
    ASSERT_TRUE(draw_objects(pic.canvas(), sw.world, path).ok());
    const Ball& h = sw.head();
    const double carrot = pic.mean_x(0, pic.height(), is_carrot);
    ASSERT_FALSE(std::isnan(carrot));
    // Eyes: the coal in the row band of the eyes (0.22 r above the head's centre).
    const int eye_y = static_cast<int>(std::lround(h.y - 0.22 * h.r));
    const double eyes = pic.mean_x(eye_y - 1, eye_y + 2, is_coal);
    ASSERT_FALSE(std::isnan(eyes));
    if (facing < 0) {
      EXPECT_LT(carrot, h.x - 1.0);
      EXPECT_LT(eyes, h.x - 0.5);
    } else {
      EXPECT_GT(carrot, h.x + 1.0);
      EXPECT_GT(eyes, h.x + 0.5);
    }
  }
}

TEST(Pictures, FreshSnowmanHasNoCarrotYetAndLoneBallsNoFace) {
  SnowmanWorld fresh(1.0);
  fresh.world.balls[0].reveal = 0.0;
  Picture pic(400, 240);
  PathGeometry path;
  ASSERT_TRUE(draw_objects(pic.canvas(), fresh.world, path).ok());
  EXPECT_TRUE(std::isnan(pic.mean_x(0, pic.height(), is_carrot)));

  SnowmanWorld two(1.0);
  two.world.balls.pop_back();
  two.world.balls[1].above.reset();
  Picture pic2(400, 240);
  ASSERT_TRUE(draw_objects(pic2.canvas(), two.world, path).ok());
  EXPECT_TRUE(std::isnan(pic2.mean_x(0, pic2.height(), is_carrot)));
  EXPECT_TRUE(std::isnan(pic2.mean_x(0, pic2.height(), is_coal)));
  EXPECT_GT(pic2.at(200, 180).a, 250);  // the balls themselves
}

TEST(Pictures, ObjectsOnAFadingDockDrawAtItsOpacity) {
  Picture full(400, 240), half(400, 240), gone(400, 240);
  PathGeometry path;
  SnowmanWorld a(1.0, 1.0), b(1.0, 0.5), c(1.0, 0.01);
  ASSERT_TRUE(draw_objects(full.canvas(), a.world, path).ok());
  ASSERT_TRUE(draw_objects(half.canvas(), b.world, path).ok());
  ASSERT_TRUE(draw_objects(gone.canvas(), c.world, path).ok());
  const int y = 185;  // inside the base ball
  EXPECT_EQ(full.at(200, y).a, 255);
  EXPECT_NEAR(half.at(200, y).a, 128, 2);
  EXPECT_EQ(gone.at(200, y).a, 0);
}

TEST(Pictures, LiftedPlowIsClippedAtTheDockTop) {
  Settings settings;
  World world(settings, 1);
  world.docks.push_back(Surface(~uint64_t{0}, 0.0, 200.0, 400.0, 22.0, 0.0));
  Plow p;
  p.x = 200.0;
  p.dir = -1.0;
  p.load = 0.8;
  for (double lift : {0.0, 0.5, 1.0}) {
    p.lift = lift;
    world.plow = p;
    Picture pic(400, 260);
    PathGeometry path;
    ASSERT_TRUE(draw_objects(pic.canvas(), world, path).ok());
    int above = 0;
    for (int y = 0; y < pic.height(); ++y) {
      for (int x = 0; x < pic.width(); ++x) {
        if (pic.at(x, y).a == 0) continue;
        EXPECT_LT(y, 202) << "lift " << lift;
        if (y < 200) ++above;
      }
    }
    if (lift == 0.0) {
      EXPECT_GT(above, 600);
      // Facing left: the blade (and the load before it) lie left of the centre.
      EXPECT_GT(pic.at(200 - 25, 195).a, 200);
      EXPECT_EQ(pic.at(200 + 25, 195).a, 0);
    }
    if (lift == 1.0) {
      EXPECT_LT(above, 80);  // only the beacon's glow peeks out
    }
  }
}

TEST(Pictures, SoftCompositorBlendsTheDockAtItsFade) {
  Settings settings;
  World world(settings, 1);
  Surface dock(~uint64_t{0}, 0.0, 150.0, 300.0, 22.0, 0.0);
  for (size_t i = 0; i < dock.column_count(); ++i) {
    dock.heights[i] = dock.displayed[i] = std::min(dock.capacity(i), 10.0);
  }
  world.docks.push_back(dock);
  CairoBitmapStore bitmaps;
  const Result<SpriteBitmaps> made = create_sprite_bitmaps(bitmaps);
  ASSERT_TRUE(made.ok());
  const SpriteBitmaps& sprites = *made;
  int alpha[2] = {};
  for (int i = 0; i < 2; ++i) {
    world.docks[0].fade = i == 0 ? 1.0 : 0.5;
    SoftCompositor comp(&bitmaps);
    OverlayScene scene;
    SceneFrame frame;
    frame.world = &world;
    frame.settings = &settings;
    frame.monitor_width = 300;
    frame.monitor_height = 200;
    frame.flake_atlas = sprites.atlas;
    ASSERT_TRUE(draw_overlay(scene, comp, frame).status.ok());
    comp.commit(0.0);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
    cairo_t* cr = cairo_create(out);
    comp.compose(cr, 0.0);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    alpha[i] =
        cairo_image_surface_get_data(out)[145 * cairo_image_surface_get_stride(out) + 150 * 4 + 3];
    cairo_surface_destroy(out);
  }
  EXPECT_EQ(alpha[0], 255);
  EXPECT_NEAR(alpha[1], 128, 2);
}

// Composes one frame of `world` on a 300 x 200 overlay and returns the alpha at (x, y).
int composed_alpha(const World& world, int x, int y) {
  CairoBitmapStore bitmaps;
  SoftCompositor comp(&bitmaps);
  OverlayScene scene;
  SceneFrame frame;
  frame.world = &world;
  frame.settings = &world.config;
  frame.monitor_width = 300;
  frame.monitor_height = 200;
  EXPECT_TRUE(draw_overlay(scene, comp, frame).status.ok());
  comp.commit(0.0);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
  cairo_t* cr = cairo_create(out);
  comp.compose(cr, 0.0);
  cairo_destroy(cr);
  cairo_surface_flush(out);
  const int a =
      cairo_image_surface_get_data(out)[y * cairo_image_surface_get_stride(out) + x * 4 + 3];
  cairo_surface_destroy(out);
  return a;
}

TEST(Pictures, CornicesAreNotCutOffByTheCapLayer) {
  Settings settings;
  settings.garlands = false;
  World world(settings, 1);
  Surface cap(5, 100.0, 100.0, 120.0, 15.0, 8.0);
  cap.spill_left = 8.0;
  cap.spill_left_age = 0.1;  // sagging: centre 3 units lower
  world.caps.emplace(5, cap);
  world.window_order = {5};
  // rx = sqrt(11.2) + 2 = 5.35: an ellipse 4 units wide centred 1.9 past the end, at
  // y = 103.9; the old 2-unit margin cut it at x = 98.
  EXPECT_GT(composed_alpha(world, 95, 104), 200);
  EXPECT_GT(composed_alpha(world, 94, 104), 0);
  EXPECT_EQ(composed_alpha(world, 92, 104), 0);
}

TEST(Pictures, GarlandsTwinkleWithoutRepaints) {
  Settings settings;
  World world(settings, 1);
  Surface cap(77, 20.0, 100.0, 260.0, 15.0, 0.0);
  world.caps.emplace(77, cap);
  world.window_order = {77};
  CairoBitmapStore bitmaps;
  SoftCompositor comp(&bitmaps);
  OverlayScene scene;
  SceneFrame frame;
  frame.world = &world;
  frame.settings = &settings;
  frame.monitor_width = 300;
  frame.monitor_height = 200;
  ASSERT_TRUE(draw_overlay(scene, comp, frame).status.ok());
  comp.commit(0.0);
  ASSERT_TRUE(scene.garlands.contains(77));
  // Sample the glow just beside the first bulb (x = 20 + 4 + 7.5) over two seconds.
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
  int lo = 255, hi = 0;
  for (double t = 0.0; t < 2.0; t += 0.05) {
    frame.now = t;
    const FrameReport r = draw_overlay(scene, comp, frame);
    EXPECT_FALSE(r.presented);
    cairo_t* cr = cairo_create(out);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    comp.compose(cr, t);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    const int a =
        cairo_image_surface_get_data(out)[108 * cairo_image_surface_get_stride(out) + 36 * 4 + 3];
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  cairo_surface_destroy(out);
  EXPECT_GT(hi - lo, 20);
}

}  // namespace
}  // namespace glim
