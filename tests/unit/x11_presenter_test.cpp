#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "linux/compositor_soft.hpp"
#include "x11/x11_presenter.hpp"

namespace glim::x11 {
namespace {

bool inside(const XRectangle& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The rectangles cover every damaged pixel once, stay on the surface, and gather nearby
// damage without spreading to what lies far away.
TEST(X11Damage, CoversEveryDamagedPixelOnceWithFewRectangles) {
  constexpr int kW = 400, kH = 300;
  Damage d;
  d.reset(kW, kH);
  EXPECT_TRUE(d.empty());
  struct Box {
    double x, y, w, h;
  };
  const Box added[] = {
      {3.5, 2.2, 10, 3},  {8, 4, 4, 4},   {20, 6, 5, 5},  // close together: one rectangle
      {300, 3, 6, 6},                                     // far along the same rows
      {100, 150, 8, 40},                                  // across several bands
      {390, 290, 40, 40}, {-5, -5, 2, 2}, {4, 4, 0, 5},   // clipped, outside, empty
  };
  for (const Box& b : added) d.add(b.x, b.y, b.w, b.h);
  EXPECT_FALSE(d.empty());
  const std::vector<XRectangle> rects = d.rectangles();
  std::vector<int> cover(kW * kH, 0);
  for (const XRectangle& r : rects) {
    ASSERT_GE(r.x, 0);
    ASSERT_GE(r.y, 0);
    ASSERT_LE(r.x + r.width, kW);
    ASSERT_LE(r.y + r.height, kH);
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) ++cover[y * kW + x];
    }
  }
  for (const Box& b : added) {
    for (int y = std::max(0, static_cast<int>(b.y)); y < std::min<double>(kH, b.y + b.h); ++y) {
      for (int x = std::max(0, static_cast<int>(b.x)); x < std::min<double>(kW, b.x + b.w); ++x) {
        ASSERT_EQ(cover[y * kW + x], 1) << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(*std::max_element(cover.begin(), cover.end()), 1);
  const auto covering = [&](int x, int y) {
    return std::count_if(rects.begin(), rects.end(),
                         [&](const XRectangle& r) { return inside(r, x, y); });
  };
  EXPECT_EQ(covering(150, 4), 0) << "the gap between the two groups on the top rows";
  EXPECT_EQ(covering(200, 150), 0) << "beside the tall box";
  // A blizzard: too many boxes to cluster, gathered by rows instead, still each pixel once.
  d.reset(kW, kH);
  for (int i = 0; i < 2000; ++i) d.add(i * 37 % kW - 3.5, i * 53 % kH - 2.5, 7.5, 9.25);
  std::fill(cover.begin(), cover.end(), 0);
  for (const XRectangle& r : d.rectangles()) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) ++cover[y * kW + x];
    }
  }
  EXPECT_EQ(*std::max_element(cover.begin(), cover.end()), 1);
  EXPECT_EQ(cover[(53 % kH + 1) * kW + 37 + 1], 1);
  d.add_all();
  int area = 0;
  for (const XRectangle& r : d.rectangles()) area += r.width * r.height;
  EXPECT_EQ(area, kW * kH);
  d.reset(kW, kH);
  EXPECT_TRUE(d.rectangles().empty());
}

// The presenter draws into a 32-bit pixmap of a real X server (tests run by ctest get one
// from xvfb-run), which must hold exactly what the software compositor composes from the
// same tree, frame after frame, while sprites move by fractions of a pixel on the 2x flakes
// layer, shapes change on an unscaled layer and layers move and fade: damage that misses a
// pixel leaves stale snow behind. Both ways to the server: shared memory and the socket.
class X11PresenterPixels : public ::testing::TestWithParam<Upload> {
 protected:
  void SetUp() override {
    d_ = XOpenDisplay(nullptr);
    if (!d_) GTEST_SKIP() << "no X display";
    XVisualInfo info{};
    if (!XMatchVisualInfo(d_, DefaultScreen(d_), 32, TrueColor, &info)) {
      GTEST_SKIP() << "no 32-bit visual";
    }
    visual_ = info.visual;
    target_ = XCreatePixmap(d_, DefaultRootWindow(d_), kW, kH, 32);
  }
  void TearDown() override {
    if (!d_) return;
    if (target_ != kNone) XFreePixmap(d_, target_);
    XCloseDisplay(d_);
  }

  // Pixels of the target that differ from the tree composed on the client.
  int mismatches(const SoftCompositor& tree, double now, std::string& first) {
    cairo_surface_t* ref = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(ref);
    tree.compose(cr, now);
    cairo_destroy(cr);
    cairo_surface_flush(ref);
    XImage* got = XGetImage(d_, target_, 0, 0, kW, kH, AllPlanes, ZPixmap);
    const uint8_t* want = cairo_image_surface_get_data(ref);
    const int stride = cairo_image_surface_get_stride(ref);
    int bad = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        uint32_t a, b;
        std::memcpy(&a, want + y * stride + x * 4, 4);
        std::memcpy(&b, got->data + y * got->bytes_per_line + x * 4, 4);
        bool same = true;
        for (int c = 0; c < 4; ++c) {
          same = same && std::abs(static_cast<int>((a >> (8 * c)) & 255) -
                                  static_cast<int>((b >> (8 * c)) & 255)) <= 1;
        }
        if (!same && bad++ == 0) {
          char text[96];
          std::snprintf(text, sizeof text, "(%d, %d): want %08x, got %08x", x, y, a, b);
          first = text;
        }
      }
    }
    XDestroyImage(got);
    cairo_surface_destroy(ref);
    return bad;
  }

  static constexpr int kW = 160, kH = 100;
  Display* d_ = nullptr;
  Visual* visual_ = nullptr;
  Pixmap target_ = kNone;
};

TEST_P(X11PresenterPixels, TheWindowMatchesTheComposedTreeWhileThingsMove) {
  CairoBitmapStore bitmaps;
  // A soft round flake sprite, premultiplied white.
  std::vector<uint8_t> flake(8 * 8 * 4);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const double r = std::hypot(x - 3.5, y - 3.5);
      const auto a = static_cast<uint8_t>(std::clamp(255.0 * (4.0 - r) / 2.0, 0.0, 255.0));
      for (int c = 0; c < 4; ++c) flake[(y * 8 + x) * 4 + c] = a;
    }
  }
  const Result<BitmapHandle> made = bitmaps.create_bitmap(8, 8, 32, flake);
  ASSERT_TRUE(made.ok());
  const BitmapHandle sprite = *made;
  SoftCompositor tree(&bitmaps);
  ASSERT_TRUE(tree.create_surface(tree.flakes_visual(), kW / 2, kH / 2).ok());
  ASSERT_TRUE(tree.create_surface(tree.caps_visual(), 120, 40).ok());
  ASSERT_TRUE(tree.create_surface(tree.objects_visual(), 40, 40).ok());
  Presenter presenter(d_, visual_, target_, kW, kH, GetParam());
  ASSERT_TRUE(presenter.ok());
  // Xvfb on this machine can always attach our memory; a silent fallback would leave the
  // shared path untested.
  EXPECT_EQ(presenter.shared_memory(), GetParam() == Upload::Auto);

  for (int frame = 0; frame < 16; ++frame) {
    const double now = frame / 30.0;
    Result<DrawTarget> t = tree.begin_draw(tree.flakes_visual());
    ASSERT_TRUE(t.ok());
    std::vector<Sprite> sprites;
    for (int i = 0; i < 12; ++i) {
      const double x = 3.0 + i * 6.3 + frame * 0.37 * (i % 3), y = 2.0 + (i * 7 + frame * 1.6);
      sprites.push_back({{x, std::fmod(y, 44.0), x + 2.5 + i % 3, std::fmod(y, 44.0) + 2.5 + i % 3},
                         {0, 0, 8, 8},
                         {1, 1, 1, 0.4 + 0.05 * i},
                         Matrix::identity()});
    }
    t->canvas->draw_sprite_batch(sprite, sprites, Interpolation::Linear);
    tree.end_draw(tree.flakes_visual());
    if (frame % 4 == 1) {  // a cap that grows, with a garland line
      t = tree.begin_draw(tree.caps_visual());
      ASSERT_TRUE(t.ok());
      t->canvas->fill_ellipse({{60, 30}, 20.0 + frame, 4.0 + frame * 0.3},
                              SolidBrush{{1, 1, 1, 1}});
      t->canvas->draw_line({10, 12 + frame * 0.5}, {110, 20}, SolidBrush{{1, 0.2, 0.2, 0.9}}, 1.5);
      tree.end_draw(tree.caps_visual());
    }
    if (frame == 2) {
      t = tree.begin_draw(tree.objects_visual());
      ASSERT_TRUE(t.ok());
      t->canvas->fill_rectangle({5, 5, 30, 35}, SolidBrush{{0.3, 0.5, 0.9, 0.8}});
      tree.end_draw(tree.objects_visual());
    }
    tree.set_offset(tree.caps_visual(), 10 + (frame > 8 ? 7 : 0), 50 - (frame > 8 ? 3 : 0));
    tree.set_offset(tree.objects_visual(), 100 + frame * 2, 20);
    if (frame == 11) tree.set_opacity(tree.objects_visual(), 0.5);
    if (frame == 13) tree.set_visible(tree.caps_visual(), false);
    tree.commit(now);
    presenter.present(tree, now, frame == 0);
    std::string first;
    EXPECT_EQ(mismatches(tree, now, first), 0) << "frame " << frame << ", first at " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(Uploads, X11PresenterPixels,
                         ::testing::Values(Upload::Auto, Upload::Socket),
                         [](const ::testing::TestParamInfo<Upload>& info) {
                           return info.param == Upload::Auto ? "SharedMemory" : "Socket";
                         });

}  // namespace
}  // namespace glim::x11
