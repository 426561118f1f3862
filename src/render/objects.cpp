/*
 * Paints the world's snowball stacks, snowmen and plow onto a canvas. `draw_objects` is the entry
 * point and sets the paint order. Stacks resting on a dock come first, each faded with its dock
 * through `at_fade`. The plow comes next, then held stacks last, so these appear on top.
 * `draw_stack` paints the shadows, arms and balls, and the face and hat once the stack holds three
 * or more balls. `draw_plow` clips to the dock's band and paints the load and the vehicle in a
 * frame mirrored by the plow's direction. All path drawing clears and reuses the caller's single
 * scratch `PathGeometry`, and geometry failures are passed up as `Result`s.
 */
#include "render/objects.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "render/sprites.hpp"

namespace glim {
namespace {

constexpr Color kCoal{0.10, 0.10, 0.12, 1.0};
constexpr Color kScarfRed{0.86, 0.16, 0.20, 1.0};
constexpr Color kArmBrown{0.42, 0.26, 0.13, 1.0};
constexpr Color kCarrot{1.0, 0.5, 0.1, 1.0};
constexpr Color kHeldShadow{0.02, 0.05, 0.15, 0.12};
constexpr Color kRestingShadow{0.05, 0.10, 0.25, 0.25};
constexpr Color kSpeckle{0.62, 0.70, 0.84, 0.35};
constexpr Color kOutline{0.55, 0.63, 0.76, 0.65};
// At pop 1 a ball is 1.18 r wide and 0.82 r tall.
constexpr double kPopSquash = 0.18;
// Five speckles spaced about 72 degrees apart.
constexpr std::array<double, 5> kSpeckleAngles = {0.0, 1.26, 2.52, 3.78, 5.04};
constexpr std::array<double, 5> kSpeckleDistances = {0.35, 0.47, 0.59, 0.35, 0.47};
// Horizontal offsets of the smile dots, in head radii.
constexpr std::array<double, 4> kSmile = {-0.4, -0.15, 0.1, 0.35};
constexpr double kHatDrop = 10.0;  // the hat falls in from this far above
constexpr double kHatTilt = 0.12;  // radians, towards the face

constexpr Color kPlowDark{0.16, 0.16, 0.18, 1.0};
constexpr Color kPlowYellow{0.98, 0.76, 0.10, 1.0};
constexpr Color kPlowShadow{0.05, 0.08, 0.20, 0.25};
constexpr Color kLoadShadow{0.05, 0.08, 0.20, 0.18};
constexpr Color kLoadLump{0.78, 0.84, 0.94, 0.7};
constexpr Color kCabWindow{0.35, 0.55, 0.75, 1.0};
constexpr Color kBladeFace{0.62, 0.66, 0.72, 1.0};
constexpr Color kBladeEdge{0.45, 0.48, 0.55, 1.0};
constexpr Color kHub{0.6, 0.6, 0.62, 1.0};
constexpr Color kWhite{1.0, 1.0, 1.0, 1.0};
// The plow is visible from 200 units above the dock top to 2 below it.
constexpr double kPlowClipAbove = 200.0;
constexpr double kPlowClipBelow = 2.0;
constexpr double kPlowRideHeight = 1.5;
constexpr double kPlowLiftDepth = 36.0;
constexpr double kLoadAhead = 24.5;
constexpr double kLoadDrop = 0.6;
constexpr double kMinLoad = 0.02;
constexpr double kBeaconRate = 9.0;  // radians per second: about 1.4 pulses a second
// Layer bounds large enough that the layer never crops what is drawn in it.
constexpr RectF kEverywhere{-1'000'000.0, -1'000'000.0, 1'000'000.0, 1'000'000.0};

Brush solid(Color c) { return SolidBrush{c}; }

// Draws `paint` at a dock's fade: directly when opaque, through a layer while fading, not
// at all once faded out.
template <typename Paint>
Result<void> at_fade(Canvas& canvas, double fade, bool fades, Paint paint) {
  if (!fades || fade >= kOpaqueFade) return paint();
  // A fully faded dock skips the painting and reports success.
  if (fade <= kHiddenFade) return {};
  canvas.push_layer(kEverywhere, fade);
  Result<void> painted = paint();
  // The layer is popped even when painting failed, so pushes and pops stay paired.
  canvas.pop_layer();
  return painted;
}

void draw_ball(Canvas& canvas, const Ball& b, double highlight) {
  // Pop squashes the ball, e.g. r 10 at pop 1 gives radii 11.8 by 8.2.
  const double s = kPopSquash * b.pop;
  const double hr = (1.0 + s) * b.r, vr = (1.0 - s) * b.r;
  // Moves the centre down by r - vr, so the bottom stays at b.y + r and a squashed ball still
  // rests on the same ground.
  const Point c{b.x, b.y + (b.r - (1.0 - s) * b.r)};
  // The gradient origin sits up and to the left of centre, where the highlight falls.
  RadialGradientBrush brush{
      ball_gradient_stops(), c, {-0.35 * hr, -0.4 * vr}, 1.05 * b.r, 1.05 * b.r};
  canvas.fill_ellipse({c, hr, vr}, brush);
  // Speckle size grows with the ball but never drops below 1 (r 20 gives 2.4).
  const double k = std::max(0.12 * b.r, 1.0);
  for (size_t i = 0; i < kSpeckleAngles.size(); ++i) {
    const double a = b.roll + kSpeckleAngles[i];
    const double d = kSpeckleDistances[i] * b.r;
    // Speckles turn with `roll`, and their vertical offset shrinks with the squash so they stay
    // inside the ellipse.
    const Point p{c.x + std::cos(a) * d, c.y + std::sin(a) * d * (vr / b.r)};
    canvas.fill_ellipse({p, 0.5 * k, 0.35 * k}, solid(kSpeckle));
  }
  canvas.draw_ellipse({c, hr, vr}, solid(kOutline), 0.7);
  // A ring 2 units outside the ball, shown only above 0.02 highlight.
  if (highlight > 0.02) {
    canvas.draw_ellipse({c, hr + 2.0, vr + 2.0}, solid({1.0, 0.95, 0.75, 0.8 * highlight}), 1.5);
  }
}

void draw_arm(Canvas& canvas, Point from, Point to, double outward) {
  const Brush brown = solid(kArmBrown);
  canvas.draw_line(from, to, brown, 1.4, LineCap::Round);
  // The twig branches off two thirds of the way along the arm, pointing 3 units towards `outward`
  // and 2.5 up.
  const Point twig{from.x + (to.x - from.x) * 2.0 / 3.0, from.y + (to.y - from.y) * 2.0 / 3.0};
  canvas.draw_line(twig, {twig.x + outward * 3.0, twig.y - 2.5}, brown, 1.4, LineCap::Round);
}

Result<void> draw_face_and_hat(Canvas& canvas, const Ball& b0, const Ball& b1, const Ball& b2,
                               PathGeometry& path) {
  // b0 gets one button, b1 two, and b2 the scarf and face, so b2 is the head; `f` shifts the
  // features and the carrot towards the facing side.
  const double f = b0.facing;
  const double x0 = b0.x, y0 = b0.y, r0 = b0.r;
  const double x1 = b1.x, y1 = b1.y, r1 = b1.r;
  const double x2 = b2.x, y2 = b2.y, r2 = b2.r;
  const Brush coal = solid(kCoal), red = solid(kScarfRed);
  canvas.fill_ellipse({{x1 + 0.15 * f * r1, y1 - 0.35 * r1}, 1.3, 1.3}, coal);
  canvas.fill_ellipse({{x1 + 0.15 * f * r1, y1 + 0.15 * r1}, 1.3, 1.3}, coal);
  canvas.fill_ellipse({{x0 + 0.12 * f * r0, y0 - 0.35 * r0}, 1.4, 1.4}, coal);
  canvas.fill_rounded_rectangle(
      {{x2 - 0.95 * r2, y2 + 0.78 * r2 - 1.8, x2 + 0.95 * r2, y2 + 0.78 * r2 + 1.8}, 0.9, 0.9},
      red);
  // The scarf's hanging end sits on the side away from the face.
  canvas.fill_rectangle(
      {x2 - 0.55 * f * r2 - 1.6, y2 + 0.78 * r2, x2 - 0.55 * f * r2 + 1.6, y2 + 1.88 * r2}, red);
  canvas.fill_ellipse({{x2 - 0.32 * r2 + 0.18 * f * r2, y2 - 0.22 * r2}, 1.1, 1.1}, coal);
  canvas.fill_ellipse({{x2 + 0.32 * r2 + 0.18 * f * r2, y2 - 0.22 * r2}, 1.1, 1.1}, coal);
  for (double t : kSmile) {
    // The y offset 0.25 r2 (0.2 - t squared) is largest at the middle dots (t = 0.1 gives 0.0475
    // r2) and smallest at the outer ones (t = -0.4 gives 0.01 r2), so the dots curve into a smile.
    canvas.fill_ellipse(
        {{x2 + t * r2 + 0.15 * f * r2, y2 + 0.38 * r2 + 0.25 * r2 * (0.2 - t * t)}, 0.7, 0.7},
        coal);
  }

  const double v = b0.reveal;
  const double e = reveal_ease(v);
  // The hat scales by `e`, which overshoots past 1 (v = 0.8 gives about 1.046), but the carrot
  // length is held to at most 1 so it does not overshoot.
  const double k = std::min(e, 1.0);
  const double px = x2 + 0.2 * f * r2, py = y2 + 0.06 * r2;
  path.clear();
  path.begin_figure({px, py - 1.7});
  // Triangle: a 3.4-unit base at the nose, with the tip 0.95 k r2 towards the facing side.
  path.add_line({px + 0.95 * k * r2 * f, py + 0.4});
  path.add_line({px, py + 1.7});
  path.end_figure(FigureEnd::Closed);
  GLIM_TRY(canvas.fill_geometry(path, solid(kCarrot)));

  const Matrix base = canvas.transform();
  // Row-vector order: scale about the hat's own origin (brim bottom at y = 0), tilt, then move
  // onto the head. At reveal 0 the hat sits 10 units higher, and from reveal 1 on it rests in
  // place.
  const Matrix hat =
      Matrix::scale(e, e) * Matrix::rotation_radians(-kHatTilt * f) *
      Matrix::translation(x2, y2 - 0.78 * r2 + 1.2 - kHatDrop * (1.0 - std::min(v, 1.0)));
  canvas.set_transform(hat * base);
  // Brim 1.8 r2 wide, crown 1.1 r2 wide and r2 tall above it, then a red band across the crown.
  canvas.fill_rectangle({-0.9 * r2, -2.4, 0.9 * r2, 0.0}, coal);
  canvas.fill_rectangle({-0.55 * r2, -2.4 - r2, 0.55 * r2, -2.4}, coal);
  canvas.fill_rectangle({-0.55 * r2, -2.4 - 0.34 * r2, 0.55 * r2, -0.6 - 0.34 * r2}, red);
  canvas.set_transform(base);
  return {};
}

void quad(PathGeometry& path, Point a, Point b, Point c, Point d) {
  path.begin_figure(a);
  path.add_line(b);
  path.add_line(c);
  path.add_line(d);
  path.end_figure(FigureEnd::Closed);
}

Result<void> draw_load(Canvas& canvas, double load, const Matrix& frame, PathGeometry& path) {
  // The heap scales from 0.35 of full size when empty to full size at a load of 1 or more.
  const double k = 0.35 + 0.65 * std::min(load, 1.0);
  path.clear();
  path.begin_figure({0.0, 0.0});
  path.add_line({0.0, -11.5 * k});
  path.add_bezier({1.5 * k, -13 * k}, {4.5 * k, -12.6 * k}, {6 * k, -11 * k});
  path.add_bezier({8 * k, -10.5 * k}, {9.5 * k, -7 * k}, {12 * k, -7.5 * k});
  path.add_bezier({14 * k, -8 * k}, {15 * k, -4.4 * k}, {17 * k, -4.5 * k});
  path.add_bezier({20 * k, -4.4 * k}, {22 * k, -1.2 * k}, {24 * k, 0.0});
  path.end_figure(FigureEnd::Closed);
  canvas.set_transform(Matrix::translation(0.0, 0.7) * frame);
  const Result<void> shadow = canvas.fill_geometry(path, solid(kLoadShadow));
  // The frame transform is put back before the shadow's result is checked, so a failure does not
  // leave the 0.7 offset on the canvas.
  canvas.set_transform(frame);
  GLIM_TRY(shadow);
  // The gradient runs from the heap top (-13 k) down to the ground.
  GLIM_TRY(canvas.fill_geometry(
      path, LinearGradientBrush{snow_gradient_stops(), {0.0, -13 * k}, {0.0, 0.0}}));
  const Brush lump = solid(kLoadLump);
  canvas.fill_ellipse({{5 * k, -8 * k}, 0.9 * k, 0.9 * k}, lump);
  canvas.fill_ellipse({{10.5 * k, -5 * k}, 0.8 * k, 0.8 * k}, lump);
  canvas.fill_ellipse({{15 * k, -2.6 * k}, 0.7 * k, 0.7 * k}, lump);
  canvas.fill_ellipse({{3 * k, -4 * k}, 0.8 * k, 0.8 * k}, lump);
  return {};
}

// Frame units: the ground is y = 0, the body rises into negative y and the blade is at +x, so the
// frame's x scale decides which way the plow faces.
Result<void> draw_vehicle(Canvas& canvas, double clock, PathGeometry& path) {
  const Brush dark = solid(kPlowDark), yellow = solid(kPlowYellow);
  canvas.fill_ellipse({{2.0, -0.5}, 24.0, 1.5}, solid(kPlowShadow));
  canvas.fill_rectangle({-21.0, -8.0, 19.0, -4.0}, dark);
  canvas.fill_rounded_rectangle({{-21.0, -17.0, 3.0, -7.0}, 2.0, 2.0}, yellow);
  path.clear();
  // Four slanted tread blocks, recorded as four figures in one path and filled in one call.
  for (double a : {-19.0, -13.0, -7.0, -1.0}) {
    quad(path, {a, -8.0}, {a + 3.0, -8.0}, {a + 5.0, -11.0}, {a + 2.0, -11.0});
  }
  GLIM_TRY(canvas.fill_geometry(path, dark));
  canvas.fill_rounded_rectangle({{3.0, -23.0, 16.0, -7.0}, 2.5, 2.5}, yellow);
  canvas.fill_rounded_rectangle({{6.5, -21.0, 14.0, -14.5}, 1.2, 1.2}, solid(kCabWindow));
  canvas.fill_ellipse({{-9.5, -17.0}, 10.5, 2.0}, solid(kWhite));
  canvas.fill_ellipse({{9.5, -23.25}, 6.0, 1.75}, solid(kWhite));

  // b swings between 0 and 1 with the clock; the lamp colour and the glow alpha follow it.
  const double b = 0.5 + 0.5 * std::sin(kBeaconRate * clock);
  canvas.fill_rectangle({8.0, -27.0, 12.0, -24.0}, solid({1.0, 0.5 + 0.25 * b, 0.1, 1.0}));
  RadialGradientBrush glow{{{0.0, {1.0, 0.55, 0.1, 0.9 * b}},
                            {0.1, {1.0, 0.55, 0.1, 0.85 * b}},
                            {1.0, {1.0, 0.55, 0.1, 0.0}}},
                           {10.0, -25.5},
                           {},
                           12.0,
                           10.5};
  canvas.fill_ellipse({{10.0, -25.5}, 12.0, 10.5}, glow);

  canvas.fill_rectangle({16.0, -8.0, 21.0, -6.0}, dark);
  path.clear();
  // Blade face, then its darker edge along the front slope.
  quad(path, {20.0, -13.0}, {24.0, -15.0}, {27.0, 0.0}, {20.0, 0.0});
  GLIM_TRY(canvas.fill_geometry(path, solid(kBladeFace)));
  path.clear();
  quad(path, {24.0, -15.0}, {27.0, 0.0}, {25.6, 0.0}, {22.8, -14.2});
  GLIM_TRY(canvas.fill_geometry(path, solid(kBladeEdge)));

  for (double wx : {-13.0, 10.0}) {
    canvas.fill_ellipse({{wx, -4.0}, 4.5, 4.5}, dark);
    canvas.fill_ellipse({{wx, -4.0}, 1.6, 1.6}, solid(kHub));
  }
  return {};
}

}  // namespace

// Back-out ease: 0 at v = 0, 1 at v = 1, rising above 1 in between before it settles.
double reveal_ease(double v) {
  const double q = v - 1.0;
  return 1.0 + 2.70158 * q * q * q + 1.70158 * q * q;
}

Result<void> draw_stack(Canvas& canvas, const World& world, uint32_t base_id,
                        PathGeometry& scratch) {
  std::vector<const Ball*> stack;
  // The pointers refer to balls owned by `world`, which must outlive this call.
  for (uint32_t id : world.stack_of(base_id)) stack.push_back(&world.ball(id));
  if (stack.empty()) return {};
  const Ball& b0 = *stack[0];
  const double x0 = b0.x, y0 = b0.y, r0 = b0.r;
  // A held stack casts two faint shadows 6 below it, a resting stack casts one, and a flying stack
  // casts none.
  if (b0.held) {
    canvas.fill_ellipse({{x0, y0 + r0 + 6.0}, r0, 3.0}, solid(kHeldShadow));
    canvas.fill_ellipse({{x0, y0 + r0 + 6.0}, 0.7 * r0, 2.1}, solid(kHeldShadow));
  } else if (!b0.flying) {
    canvas.fill_ellipse({{x0, y0 + r0 - 0.5}, 0.95 * r0, 2.0}, solid(kRestingShadow));
  }
  // Arms are painted before the balls so the balls cover the roots of the arms.
  const bool snowman = stack.size() >= 3;
  if (snowman) {
    const Ball& b1 = *stack[1];
    const double x1 = b1.x, y1 = b1.y, r1 = b1.r;
    draw_arm(canvas, {x1 - 0.7 * r1, y1 - 0.2 * r1}, {x1 - 1.9 * r1, y1 - 0.95 * r1}, -1.0);
    draw_arm(canvas, {x1 + 0.7 * r1, y1 - 0.2 * r1}, {x1 + 1.9 * r1, y1 - 0.95 * r1}, 1.0);
  }
  // Every ball in the stack takes the base ball's highlight.
  for (const Ball* b : stack) draw_ball(canvas, *b, b0.highlight);
  if (!snowman) return {};
  return draw_face_and_hat(canvas, b0, *stack[1], *stack[2], scratch);
}

Result<void> draw_plow(Canvas& canvas, const World& world, PathGeometry& scratch) {
  // With no plow, or a dock index out of range, nothing is drawn and success is returned.
  if (!world.plow || world.plow->dock >= world.docks.size()) return {};
  const Plow& p = *world.plow;
  const Surface& dock = world.docks[p.dock];
  const Matrix base = canvas.transform();
  canvas.push_axis_aligned_clip(
      {dock.left, dock.top - kPlowClipAbove, dock.left + dock.width, dock.top + kPlowClipBelow},
      AntialiasMode::Aliased);
  const Matrix frame =
      Matrix::scale(p.dir, 1.0) *
      Matrix::translation(p.x, dock.top + kPlowRideHeight + kPlowLiftDepth * p.lift) * base;
  Result<void> drawn;
  // The load is painted first so the vehicle covers its back; if the load fails, the vehicle is
  // skipped.
  if (p.load > kMinLoad) {
    // The heap rides 24.5 ahead of the frame origin, in front of the blade.
    drawn = draw_load(canvas, p.load, Matrix::translation(kLoadAhead, kLoadDrop) * frame, scratch);
  }
  if (drawn) {
    canvas.set_transform(frame);
    drawn = draw_vehicle(canvas, world.clock, scratch);
  }
  // The clip and transform are undone whatever happened.
  canvas.set_transform(base);
  canvas.pop_axis_aligned_clip();
  return drawn;
}

Result<void> draw_objects(Canvas& canvas, const World& world, PathGeometry& scratch) {
  auto dock_fade = [&](const Ball& b) {
    // A ball whose dock index is out of range fades as 0.
    return b.dock < world.docks.size() ? world.docks[b.dock].fade : 0.0;
  };
  for (const Ball& b : world.balls) {
    // Held stacks are skipped here and drawn last; stacks below or unsupported are not drawn.
    if (b.below || b.held || !world.is_supported(b)) continue;
    // Only stacks resting on a dock fade with it; flying stacks and caps draw at full opacity.
    const bool on_dock = !b.flying && !b.cap;
    GLIM_TRY(at_fade(canvas, dock_fade(b), on_dock,
                     [&] { return draw_stack(canvas, world, b.id, scratch); }));
  }
  // The plow fades with its own dock.
  if (world.plow && world.plow->dock < world.docks.size()) {
    GLIM_TRY(at_fade(canvas, world.docks[world.plow->dock].fade, true,
                     [&] { return draw_plow(canvas, world, scratch); }));
  }
  // Held stacks are drawn last, without fading, above everything else here.
  for (const Ball& b : world.balls) {
    if (b.below || !b.held) continue;
    GLIM_TRY(draw_stack(canvas, world, b.id, scratch));
  }
  return {};
}

}  // namespace glim
