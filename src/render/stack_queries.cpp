/*
 * Answers the renderer's stack questions from the world's ball records alone. Balls are found by a
 * linear search on id, and stacks are walked through the `above` and `below` ids for at most
 * kMaxStackWalk steps, so a walk ends even when the links loop.
 */
#include "render/stack_queries.hpp"

#include <algorithm>

namespace glim {
namespace {

constexpr size_t kMaxStackWalk = 9;
constexpr double kHiddenDockFade = 0.01;

}  // namespace

const Ball* find_ball(const World& world, uint32_t id) {
  for (const Ball& b : world.balls) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

std::vector<const Ball*> stack_balls(const World& world, uint32_t id) {
  std::vector<const Ball*> out;
  const Ball* b = find_ball(world, id);
  while (b && out.size() < kMaxStackWalk) {
    out.push_back(b);
    b = b->above ? find_ball(world, *b->above) : nullptr;
  }
  return out;
}

bool stack_supported(const World& world, const Ball& ball) {
  const Ball* base = &ball;
  for (size_t i = 0; i < kMaxStackWalk && base->below; ++i) {
    const Ball* next = find_ball(world, *base->below);
    if (!next) break;
    base = next;
  }
  // Only the bottom ball decides. A flying or held base carries the stack. A dock base needs a
  // dock that is shown or whose fade is above 0.01. A cap base needs a shown cap with a span that
  // holds its x.
  if (base->flying || base->held) return true;
  if (!base->cap) {
    if (base->dock >= world.docks.size()) return false;
    const Surface& d = world.docks[base->dock];
    return !d.hidden || d.fade > kHiddenDockFade;
  }
  const auto it = world.caps.find(*base->cap);
  if (it == world.caps.end()) return false;
  const Surface& cap = it->second;
  if (cap.hidden || cap.spans.empty()) return false;
  return cap.in_span(base->x);
}

Rect stack_box(const World& world, uint32_t id) {
  double l = 0, t = 0, r = 0, b = 0;
  bool any = false;
  for (const Ball* ball : stack_balls(world, id)) {
    // For r = 10 at (100, 200), the box spans 78..122 across and 176..212 down.
    const double bl = ball->x - 2.2 * ball->r, bt = ball->y - 2.4 * ball->r;
    const double br = bl + 4.4 * ball->r, bb = bt + 3.6 * ball->r;
    if (!any) {
      l = bl, t = bt, r = br, b = bb;
      any = true;
    } else {
      l = std::min(l, bl), t = std::min(t, bt), r = std::max(r, br), b = std::max(b, bb);
    }
  }
  if (!any) return {};
  return {l - 6.0, t - 8.0, (r - l) + 12.0, (b - t) + 16.0};
}

}  // namespace glim
