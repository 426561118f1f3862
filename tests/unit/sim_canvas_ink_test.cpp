// The Cairo canvas records where each drawing call may put pixels; hosts upload only those
// places, so a call that inks a pixel outside its recorded box leaves stale pixels on screen.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "linux/canvas_cairo.hpp"
#include "linux/compositor_soft.hpp"

namespace glim {
namespace {

struct InkCase {
  const char* name;
  std::function<void(Canvas&, BitmapHandle)> draw;
};

TEST(CairoCanvasInk, EveryInkedPixelLiesInsideTheRecordedBoxes) {
  CairoBitmapStore bitmaps;
  std::vector<uint8_t> dot(6 * 6 * 4, 255);
  const Result<BitmapHandle> made = bitmaps.create_bitmap(6, 6, 24, dot);
  ASSERT_TRUE(made.ok());
  const BitmapHandle bitmap = *made;
  PathGeometry path;
  path.begin_figure({10, 30});
  path.add_bezier({20, -5}, {40, 60}, {50, 25});
  path.add_quadratic_bezier({30, 50}, {10, 30});
  path.end_figure();
  const SolidBrush white{{1, 1, 1, 1}};
  const std::vector<InkCase> cases = {
      {"rectangle",
       [&](Canvas& c, BitmapHandle) {
         c.fill_rectangle({3.3, 4.6, 20.2, 9.1}, white);
       }},
      {"rounded rectangle",
       [&](Canvas& c, BitmapHandle) {
         c.fill_rounded_rectangle({{5, 5, 40, 22}, 6, 4}, white);
       }},
      {"ellipse",
       [&](Canvas& c, BitmapHandle) {
         c.fill_ellipse({{20.5, 18.25}, 9.7, 4.2}, white);
       }},
      {"ellipse outline",
       [&](Canvas& c, BitmapHandle) {
         c.draw_ellipse({{20, 20}, 8, 5}, white, 3.5);
       }},
      {"round-capped line",
       [&](Canvas& c, BitmapHandle) {
         c.draw_line({4, 30}, {45, 12}, white, 4.0, LineCap::Round);
       }},
      {"filled path",
       [&](Canvas& c, BitmapHandle) { ASSERT_TRUE(c.fill_geometry(path, white).ok()); }},
      {"stroked path with sharp joins",
       [&](Canvas& c, BitmapHandle) { ASSERT_TRUE(c.draw_geometry(path, white, 2.5).ok()); }},
      {"bitmap",
       [&](Canvas& c, BitmapHandle b) {
         c.draw_bitmap(b, {7.5, 8.25, 19.75, 15.5}, 0.8, Interpolation::Linear, {0, 0, 6, 6});
       }},
      {"sprites",
       [&](Canvas& c, BitmapHandle b) {
         const Sprite sprites[] = {
             {{2.5, 3.5, 8.5, 9.5}, {0, 0, 6, 6}, {1, 1, 1, 1}, Matrix::identity()},
             {{0, 0, 4, 4},
              {0, 0, 6, 6},
              {1, 1, 1, 0.5},
              Matrix::rotation_radians(0.7, {2, 2}) * Matrix::translation(30.3, 20.6)}};
         c.draw_sprite_batch(b, sprites, Interpolation::Linear);
       }},
      {"aliased sprites, as flakes are drawn",
       [&](Canvas& c, BitmapHandle b) {
         const Sprite sprites[] = {
             {{2.3, 3.7, 5.1, 6.4}, {0, 0, 6, 6}, {1, 1, 1, 0.7}, Matrix::identity()},
             {{40.6, 10.2, 52.9, 21.3}, {0, 0, 6, 6}, {1, 1, 1, 1}, Matrix::identity()}};
         c.set_antialias_mode(AntialiasMode::Aliased);
         c.draw_sprite_batch(b, sprites, Interpolation::Linear);
       }},
  };
  // A rotated, scaled and shifted canvas, as the renderer's garlands and sprites use.
  const Matrix transforms[] = {Matrix::identity(), Matrix::rotation_radians(0.4, {25, 25}) *
                                                       Matrix::scale(1.5, 1.2) *
                                                       Matrix::translation(6.5, 3.25)};
  constexpr int kSize = 96;
  for (const InkCase& c : cases) {
    for (const Matrix& m : transforms) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
      cairo_t* cr = cairo_create(s);
      std::vector<PixelBox> ink;
      {
        CairoCanvas canvas(cr, &bitmaps);
        canvas.record_ink(&ink);
        canvas.set_transform(m);
        c.draw(canvas, bitmap);
      }
      cairo_destroy(cr);
      cairo_surface_flush(s);
      const uint8_t* px = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      int inked = 0, outside = 0;
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
          if (px[y * stride + x * 4 + 3] == 0) continue;
          ++inked;
          bool in = false;
          for (const PixelBox& b : ink) in = in || (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1);
          outside += !in;
        }
      }
      cairo_surface_destroy(s);
      EXPECT_GT(inked, 0) << c.name;
      EXPECT_EQ(outside, 0) << c.name << ": " << outside << " of " << inked
                            << " inked pixels outside the recorded boxes";
    }
  }
}

// Sprites that are only scaled and moved are drawn straight with pixman: the same pixels as
// drawing each as a bitmap through Cairo, on the half-size flakes transform and at the edges
// of the surface, with the same ink boxes.
TEST(CairoCanvasSprites, TheBatchDrawsWhatBitmapsDrawnOneByOneDo) {
  CairoBitmapStore bitmaps;
  // Two cells of a soft dot, side by side, so that filtering at a cell's edge reads its neighbour.
  constexpr int kCell = 16;
  std::vector<uint8_t> atlas(2 * kCell * kCell * 4);
  for (int y = 0; y < kCell; ++y) {
    for (int x = 0; x < 2 * kCell; ++x) {
      const double r = std::hypot(x % kCell - 7.5, y - 7.5);
      const double a = std::clamp((8.5 - r) / 3.0, 0.0, 1.0) * (x < kCell ? 1.0 : 0.6);
      for (int c = 0; c < 4; ++c) atlas[(y * 2 * kCell + x) * 4 + c] = static_cast<uint8_t>(a * 255);
    }
  }
  const Result<BitmapHandle> made = bitmaps.create_bitmap(2 * kCell, kCell, 2 * kCell * 4, atlas);
  ASSERT_TRUE(made.ok());
  std::vector<Sprite> sprites;
  for (int i = 0; i < 60; ++i) {
    const double x = -6.0 + i * 7.37, y = -5.0 + (i * 37 % 120) * 1.13, d = 1.7 + (i % 9) * 1.9;
    const uint32_t cell = i % 2 == 0 ? 0 : kCell;
    const double o = i % 7 == 0 ? 1.0 : i % 11 == 0 ? 0.0 : 0.1 + (i % 10) * 0.09;
    sprites.push_back({{x, y, x + d, y + d * (i % 3 == 0 ? 1.3 : 1.0)},
                       {cell, 0, cell + kCell, kCell},
                       {o, o, o, o},
                       i % 13 == 5 ? Matrix::rotation_radians(0.6, {x, y}) : Matrix::identity()});
  }
  constexpr int kW = 240, kH = 140;
  for (const Matrix& base : {Matrix::identity(), Matrix::scale(0.5, 0.5) *
                                                     Matrix::translation(3.0, -1.5)}) {
    std::vector<uint8_t> pixels[2];
    std::vector<PixelBox> ink[2];
    for (int way = 0; way < 2; ++way) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
      cairo_t* cr = cairo_create(s);
      {
        CairoCanvas canvas(cr, &bitmaps);
        canvas.record_ink(&ink[way]);
        canvas.set_antialias_mode(AntialiasMode::Aliased);
        canvas.set_transform(base);
        if (way == 0) {
          canvas.draw_sprite_batch(*made, sprites, Interpolation::Linear);
        } else {
          for (const Sprite& sp : sprites) {
            canvas.set_transform(sp.transform * base);
            canvas.draw_bitmap(*made, sp.destination, sp.color.a, Interpolation::Linear,
                               {static_cast<double>(sp.source.left), 0,
                                static_cast<double>(sp.source.right), kCell});
          }
        }
      }
      cairo_destroy(cr);
      cairo_surface_flush(s);
      const uint8_t* data = cairo_image_surface_get_data(s);
      pixels[way].assign(data, data + cairo_image_surface_get_stride(s) * kH);
      cairo_surface_destroy(s);
    }
    EXPECT_EQ(ink[0], ink[1]);
    int off = 0, worst = 0, inked = 0;
    for (size_t i = 0; i < pixels[0].size(); ++i) {
      const int diff = std::abs(pixels[0][i] - pixels[1][i]);
      off += diff > 0;
      worst = std::max(worst, diff);
      inked += pixels[1][i] > 0;
    }
    EXPECT_GT(inked, 1000);
    EXPECT_LE(worst, 1) << off << " channels differ";
  }
}

// The compositor clears only where the last draw inked before the next draw: whatever was drawn
// before (a few flakes, a layer inked all over, or the surface being drawn off its edges) must
// be gone, and a draw of nothing leaves the surface empty.
TEST(SoftCompositorRedraw, ANewDrawStartsFromAnEmptySurface) {
  const SolidBrush white{{1, 1, 1, 1}};
  const std::vector<InkCase> before = {
      {"a few shapes",
       [&](Canvas& c, BitmapHandle) {
         c.fill_ellipse({{10.3, 12.7}, 4.1, 3.3}, white);
         c.draw_line({30, 5}, {52.5, 40.25}, white, 2.5, LineCap::Round);
       }},
      {"ink over the whole surface and past its edges",
       [&](Canvas& c, BitmapHandle) {
         c.fill_rectangle({-10, -10, 100, 80}, white);
         c.fill_ellipse({{30, 20}, 25, 18}, white);
       }},
  };
  for (const InkCase& c : before) {
    SoftCompositor tree(nullptr);
    ASSERT_TRUE(tree.create_surface(tree.caps_visual(), 64, 48).ok());
    Result<DrawTarget> t = tree.begin_draw(tree.caps_visual());
    ASSERT_TRUE(t.ok());
    c.draw(*t->canvas, BitmapHandle{});
    tree.end_draw(tree.caps_visual());
    t = tree.begin_draw(tree.caps_visual());
    ASSERT_TRUE(t.ok());
    t->canvas->fill_rectangle({60, 44, 64, 48}, white);  // a corner nothing drew in before
    tree.end_draw(tree.caps_visual());
    cairo_surface_t* s = tree.visual(tree.caps_visual())->surface;
    const uint8_t* px = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    int stale = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) stale += (x < 60 || y < 44) && px[y * stride + x * 4 + 3] != 0;
    }
    EXPECT_EQ(stale, 0) << c.name;
    EXPECT_EQ(px[46 * stride + 62 * 4 + 3], 255) << c.name;
  }
}

}  // namespace
}  // namespace glim
