/*
 * Paints the snow lying on one surface in overlay units. Each span is clipped to the surface. Each
 * stretch of columns deeper than kMinDrawnDepth becomes a closed outline in the shared scratch
 * path. That outline is filled twice as a shifted shadow, then with the snow gradient. Finally, an
 * ellipse cornice is added at each end whose spill is large enough and whose edge lies in a span.
 */
#include "render/snow_paths.hpp"

#include <algorithm>
#include <cmath>

#include "render/sprites.hpp"

namespace glim {
namespace {

constexpr double kColumn = Surface::kColumnWidth;
constexpr Color kShadowColor{0.05, 0.08, 0.2, 1.0};
constexpr double kBackEdgeBelow = 0.75;  // the fill reaches a little under the ledge
// The two shadow copies sit this far below the snow, far then near.
constexpr double kFarShadowShift = 1.6;
constexpr double kNearShadowShift = 0.8;
constexpr double kCorniceShadowShift = 0.9;
constexpr Color kCorniceShadow{0.05, 0.08, 0.2, 0.15};

Point mid(Point a, Point b) { return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5}; }

// A vertical gradient from y_from down to y_to.
LinearGradientBrush snow_brush(double y_from, double y_to) {
  return {snow_gradient_stops(), {0.0, y_from}, {0.0, y_to}};
}

// The closed outline of the columns first..last (inclusive), clipped to [x0, x1].
void build_run(PathGeometry& path, const Surface& s, size_t first, size_t last, double x0,
               double x1) {
  path.clear();
  // The outline starts on the ledge at x0 and rises to the first column's top. Each later top is
  // the control point of a quadratic ending midway to the next, which smooths the crest. It then
  // drops back along the ledge.
  path.begin_figure({x0, surface_line(s, x0)}, FigureBegin::Filled);
  Point prev{};
  for (size_t j = first; j <= last; ++j) {
    const double cx = s.column_center(j);
    const Point p{cx, surface_line(s, cx) - s.displayed[j]};
    if (j == first) {
      path.add_line(p);
    } else {
      path.add_quadratic_bezier(prev, mid(prev, p));
    }
    prev = p;
  }
  path.add_line(prev);
  path.add_line({x1, surface_line(s, x1) + kBackEdgeBelow});
  // The underside steps left one column at a time, so it follows any corner drop instead of
  // cutting straight across.
  for (double x = x1 - kColumn; x > x0; x -= kColumn) {
    path.add_line({x, surface_line(s, x) + kBackEdgeBelow});
  }
  path.add_line({x0, surface_line(s, x0) + kBackEdgeBelow});
  path.end_figure(FigureEnd::Closed);
}

Result<void> paint_run(Canvas& canvas, const PathGeometry& path, double deepest, double top_y,
                       double bottom_y) {
  const Matrix base = canvas.transform();
  // Shadow opacity grows with depth and is capped. At a depth of 2 it is 0.14, and the far copy is
  // 0.077; the 0.22 cap is reached at a depth of 4.
  const double o = std::min(0.06 + 0.04 * deepest, 0.22);
  const Color far{kShadowColor.r, kShadowColor.g, kShadowColor.b, o * 0.55};
  const Color near{kShadowColor.r, kShadowColor.g, kShadowColor.b, o};
  // The shift is applied before the current transform, so it is in units. The base transform is
  // restored before any failure is returned.
  canvas.set_transform(Matrix::translation(0.0, kFarShadowShift) * base);
  Result<void> shadows = canvas.fill_geometry(path, SolidBrush{far});
  if (shadows) {
    canvas.set_transform(Matrix::translation(0.0, kNearShadowShift) * base);
    shadows = canvas.fill_geometry(path, SolidBrush{near});
  }
  canvas.set_transform(base);
  GLIM_TRY(shadows);
  return canvas.fill_geometry(path, snow_brush(top_y, bottom_y));
}

void draw_cornice(Canvas& canvas, double spill, double age, double cx_edge, double drop_x,
                  double outward, const Surface& s) {
  // Radii grow with the square root of spill, capped at 9 and 6.5. A spill of 10 gives rx ≈ 5.74
  // and ry ≈ 3.95.
  const double rx = std::min(std::sqrt(1.4 * spill), 7.0) + 2.0;
  const double ry = std::min(std::sqrt(0.6 * spill), 5.0) + 1.5;
  const double x = cx_edge + outward * 0.35 * rx;
  // The cornice sags with age, by at most 4 units (reached at age 0.133), and is pushed 0.35 rx
  // outward past the edge.
  const double y = s.top + s.corner_drop(drop_x) - 0.5 * ry + std::min(30.0 * age, 4.0);
  const Ellipse e{{x, y}, 0.75 * rx, 0.6 * ry};
  canvas.fill_ellipse({{x, y + kCorniceShadowShift}, e.radius_x, e.radius_y},
                      SolidBrush{kCorniceShadow});
  canvas.fill_ellipse(e, snow_brush(y - 0.6 * ry, y + 0.6 * ry));
}

}  // namespace

double surface_line(const Surface& surface, double x) {
  return surface.top + surface.corner_drop(x);
}

Result<void> draw_surface_snow(Canvas& canvas, const Surface& s, PathGeometry& scratch) {
  const size_t n = std::min(s.displayed.size(), s.heights.size());
  const double right = s.left + s.width;
  for (const auto& [a, b] : s.spans) {
    const double seg_lo = std::max(a, s.left), seg_hi = std::min(b, right);
    if (seg_hi <= seg_lo || n == 0) continue;
    // The columns whose centres lie in the segment.
    const double first_f = std::ceil((seg_lo - s.left) / kColumn - 0.5);
    const double last_f = std::floor((seg_hi - s.left) / kColumn - 0.5);
    if (last_f < 0.0 || first_f > static_cast<double>(n - 1) || last_f < first_f) continue;
    const size_t first = static_cast<size_t>(std::max(first_f, 0.0));
    const size_t last = std::min(static_cast<size_t>(last_f), n - 1);
    size_t j = first;
    while (j <= last) {
      if (s.displayed[j] <= kMinDrawnDepth) {
        ++j;
        continue;
      }
      const size_t run_first = j;
      double deepest = 0.0;
      double deepest_top = s.top;
      double lowest_line = s.top;
      // The run tracks its deepest column's top for the gradient start and the lowest ledge point,
      // plus 1, for its end.
      while (j <= last && s.displayed[j] > kMinDrawnDepth) {
        const double line = surface_line(s, s.column_center(j));
        if (s.displayed[j] > deepest) {
          deepest = s.displayed[j];
          deepest_top = line - deepest;
        }
        lowest_line = std::max(lowest_line, line);
        ++j;
      }
      const size_t run_last = j - 1;
      // The run's edges are clipped to the segment so snow never crosses a span boundary.
      const double x0 = std::max(s.left + kColumn * static_cast<double>(run_first), seg_lo);
      const double x1 = std::min(s.left + kColumn * static_cast<double>(run_last + 1), seg_hi);
      build_run(scratch, s, run_first, run_last, x0, x1);
      GLIM_TRY(paint_run(canvas, scratch, deepest, deepest_top, lowest_line + 1.0));
    }
  }
  // A cornice is drawn only when the point just inside that end lies in a span.
  if (s.spill_left >= kMinCorniceSpill && s.in_span(s.left + 1.0)) {
    draw_cornice(canvas, s.spill_left, s.spill_left_age, s.left, s.left + 2.0, -1.0, s);
  }
  if (s.spill_right >= kMinCorniceSpill && s.in_span(right - 1.0)) {
    draw_cornice(canvas, s.spill_right, s.spill_right_age, right, right - 2.0, 1.0, s);
  }
  return {};
}

}  // namespace glim
