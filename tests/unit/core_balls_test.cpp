#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fatal.hpp"
#include "core/world.hpp"

namespace glim {
namespace {

constexpr double kFrame = 1.0 / 30.0;
constexpr double kPi = std::numbers::pi;

Settings quiet_settings() {
  Settings s;
  s.snowing = false;
  return s;
}

Surface& add_dock(World& w, double left, double top, double width, bool taskbar = true) {
  const uint64_t index = w.docks.size();
  w.docks.emplace_back(~index, left, top, width, 22.0, 0.0);
  w.docks.back().has_taskbar = taskbar;
  return w.docks.back();
}

Surface& add_cap(World& w, uint64_t handle, double left, double top, double width) {
  w.window_order.push_back(handle);
  return w.caps.insert_or_assign(handle, Surface(handle, left, top, width, 15.0, 8.0))
      .first->second;
}

// A ball resting on the snow of dock 0 at x.
uint32_t resting_ball(World& w, double x, double r, size_t dock = 0) {
  const double y = w.docks[dock].snow_top(x).y - r + 1.0;
  return w.new_ball(x, y, r, dock);
}

// A stack of the given radii on dock 0, linked bottom-up and restacked.
std::vector<uint32_t> stack(World& w, double x, std::vector<double> radii) {
  std::vector<uint32_t> ids;
  for (double r : radii) {
    ids.push_back(ids.empty() ? resting_ball(w, x, r) : w.new_ball(x, 0.0, r, 0));
    if (ids.size() > 1) {
      w.ball(ids[ids.size() - 2]).above = ids.back();
      w.ball(ids.back()).below = ids[ids.size() - 2];
    }
  }
  w.restack(ids.front());
  return ids;
}

bool exists(const World& w, uint32_t id) {
  for (const Ball& b : w.balls) {
    if (b.id == id) return true;
  }
  return false;
}

void throwing_handler(std::string_view message) { throw std::runtime_error(std::string(message)); }

TEST(Balls, NewBallsTakeFreshIdsAndDefaults) {
  World w(quiet_settings(), 1);
  w.clock = 12.5;
  const uint32_t a = w.new_ball(100.0, 200.0, 6.0, 3);
  const uint32_t b = w.new_ball(110.0, 200.0, 5.0, 0);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(w.next_ball_id, 3u);
  Ball expected;
  expected.id = a;
  expected.x = 100.0;
  expected.y = 200.0;
  expected.r = 6.0;
  expected.dock = 3;
  expected.born = 12.5;
  EXPECT_EQ(w.ball(a), expected);

  // Ids are never reused, even after removal.
  w.remove_ball(b);
  EXPECT_EQ(w.new_ball(0.0, 0.0, 4.0, 0), 3u);
}

TEST(Balls, MissingIdIsABrokenInvariant) {
  World w(quiet_settings(), 1);
  w.new_ball(0.0, 0.0, 5.0, 0);
  const FatalHandler previous = set_fatal_handler(&throwing_handler);
  EXPECT_THROW(w.ball(7), std::runtime_error);
  EXPECT_THROW(w.stack_of(7), std::runtime_error);
  set_fatal_handler(previous);
}

TEST(Balls, RestackSeatsEachBallOnTheOneBelow) {
  World w(quiet_settings(), 1);
  add_dock(w, 0.0, 1000.0, 1000.0);
  const auto ids = stack(w, 300.0, {15.0, 11.0, 8.0});
  w.ball(ids[0]).lean = 2.0;
  w.ball(ids[0]).cap = 77u;
  w.restack(ids[0]);
  const Ball& base = w.ball(ids[0]);
  const Ball& mid = w.ball(ids[1]);
  const Ball& head = w.ball(ids[2]);
  EXPECT_EQ(base.y, 1000.0 - 15.0 + 1.0);
  EXPECT_EQ(mid.x, 302.0);
  EXPECT_EQ(head.x, 304.0);
  EXPECT_EQ(mid.y, base.y - 15.0 - 0.78 * 11.0);
  EXPECT_EQ(head.y, mid.y - 11.0 - 0.78 * 8.0);
  EXPECT_EQ(head.cap, std::optional<uint64_t>(77u));

  EXPECT_EQ(w.stack_of(ids[0]), ids);
  EXPECT_EQ(w.stack_of(ids[1]), (std::vector<uint32_t>{ids[1], ids[2]}));
  EXPECT_EQ(w.stack_of(ids[2]), (std::vector<uint32_t>{ids[2]}));
}

TEST(Balls, StackBoundsCoverEveryBallWithMargins) {
  World w(quiet_settings(), 1);
  const uint32_t lone = w.new_ball(100.0, 500.0, 10.0, 0);
  const Rect r = w.stack_bounds(lone);
  EXPECT_DOUBLE_EQ(r.x, 100.0 - 22.0 - 6.0);
  EXPECT_DOUBLE_EQ(r.y, 500.0 - 24.0 - 8.0);
  EXPECT_DOUBLE_EQ(r.width, 44.0 + 12.0);
  EXPECT_DOUBLE_EQ(r.height, 36.0 + 16.0);

  // A small ball above and to the right widens the box only where it reaches.
  const uint32_t top = w.new_ball(120.0, 480.0, 5.0, 0);
  w.ball(lone).above = top;
  w.ball(top).below = lone;
  const Rect both = w.stack_bounds(lone);
  EXPECT_DOUBLE_EQ(both.x, r.x);
  EXPECT_DOUBLE_EQ(both.y, 480.0 - 12.0 - 8.0);
  EXPECT_DOUBLE_EQ(both.x + both.width, 120.0 + 11.0 + 6.0);
  EXPECT_DOUBLE_EQ(both.y + both.height, r.y + r.height);
}

TEST(Balls, SupportFollowsTheBaseAndItsSurface) {
  struct Case {
    const char* what;
    void (*setup)(World& w, Ball& base);
    bool supported;
  };
  const Case cases[] = {
      {"on a visible dock", [](World&, Ball&) {}, true},
      {"flying", [](World&, Ball& b) { b.dock = 9, b.flying = true; }, true},
      {"held", [](World&, Ball& b) { b.dock = 9, b.held = true; }, true},
      {"dock index gone", [](World&, Ball& b) { b.dock = 9; }, false},
      {"dock hidden, fading",
       [](World& w, Ball&) { w.docks[0].hidden = true, w.docks[0].fade = 0.02; }, true},
      {"dock hidden, faded",
       [](World& w, Ball&) { w.docks[0].hidden = true, w.docks[0].fade = 0.01; }, false},
      {"on a cap, inside a span", [](World&, Ball& b) { b.cap = 5u, b.x = 250.0; }, true},
      {"on a cap, span end", [](World&, Ball& b) { b.cap = 5u, b.x = 300.0; }, true},
      {"on a cap, covered part", [](World&, Ball& b) { b.cap = 5u, b.x = 300.5; }, false},
      {"cap gone", [](World&, Ball& b) { b.cap = 6u; }, false},
      {"cap hidden", [](World& w, Ball& b) { b.cap = 5u, w.caps.at(5).hidden = true; }, false},
      {"cap without spans",
       [](World& w, Ball& b) { b.cap = 5u, b.x = 250.0, w.caps.at(5).spans.clear(); }, false},
  };
  for (const Case& c : cases) {
    World w(quiet_settings(), 1);
    add_dock(w, 0.0, 1000.0, 1000.0);
    add_cap(w, 5, 200.0, 400.0, 400.0).spans = {{200.0, 300.0}, {350.0, 600.0}};
    const auto ids = stack(w, 250.0, {10.0, 7.0});
    c.setup(w, w.ball(ids[0]));
    EXPECT_EQ(w.is_supported(w.ball(ids[0])), c.supported) << c.what;
    EXPECT_EQ(w.is_supported(w.ball(ids[1])), c.supported) << c.what << " (upper ball)";
  }
}

TEST(Balls, CarryMovesTheBaseAndRealignsItsStack) {
  World w(quiet_settings(), 1);
  add_dock(w, 0.0, 1000.0, 1000.0);
  const auto ids = stack(w, 300.0, {12.0, 9.0});
  const Ball before_top = w.ball(ids[1]);
  w.carry(ids[0], 25.0, -40.0);
  EXPECT_EQ(w.ball(ids[0]).x, 325.0);
  EXPECT_EQ(w.ball(ids[1]).x, 325.0);
  EXPECT_DOUBLE_EQ(w.ball(ids[1]).y, before_top.y - 40.0);
}

TEST(Balls, KnockOffSetsEveryBallOfTheStackLoose) {
  World w(quiet_settings(), 99);
  add_dock(w, 0.0, 1000.0, 1000.0);
  const auto ids = stack(w, 300.0, {15.0, 11.0, 8.0});
  w.ball(ids[0]).reveal = 0.3;
  w.ball(ids[0]).held = true;
  w.drag = ids[0];
  Rng expected = w.rng;
  w.knock_off(ids[0], 120.0, -60.0);
  for (size_t k = 0; k < ids.size(); ++k) {
    const double u = expected.unit();
    const Ball& b = w.ball(ids[k]);
    EXPECT_FALSE(b.below || b.above || b.held) << k;
    EXPECT_TRUE(b.flying && b.from_cap) << k;
    EXPECT_EQ(b.vx, 120.0 - 30.0 + 60.0 * u) << k;
    EXPECT_EQ(b.vy, -60.0 - 40.0 * static_cast<double>(k)) << k;
    EXPECT_EQ(b.reveal, 1.0) << k;
  }
  EXPECT_EQ(w.rng, expected);
  EXPECT_FALSE(w.drag);

  // Knocking off from the middle leaves the base without a dangling link.
  World v(quiet_settings(), 1);
  add_dock(v, 0.0, 1000.0, 1000.0);
  const auto three = stack(v, 300.0, {15.0, 11.0, 8.0});
  v.knock_off(three[1], 0.0, -60.0);
  EXPECT_FALSE(v.ball(three[0]).above);
  EXPECT_EQ(v.stack_of(three[0]).size(), 1u);
}

TEST(Balls, StackBasesOnAWindowInListOrder) {
  World w(quiet_settings(), 1);
  add_dock(w, 0.0, 1000.0, 1000.0);
  add_cap(w, 5, 0.0, 400.0, 800.0);
  const auto on_cap = stack(w, 100.0, {12.0, 9.0});
  w.ball(on_cap[0]).cap = 5u;
  w.restack(on_cap[0]);
  const uint32_t flying = w.new_ball(200.0, 300.0, 6.0, 0);
  w.ball(flying).cap = 5u;
  w.ball(flying).flying = true;
  const uint32_t held = w.new_ball(300.0, 300.0, 6.0, 0);
  w.ball(held).cap = 5u;
  w.ball(held).held = true;
  const uint32_t other_cap = w.new_ball(400.0, 300.0, 6.0, 0);
  w.ball(other_cap).cap = 6u;
  const uint32_t second = w.new_ball(500.0, 390.0, 6.0, 0);
  w.ball(second).cap = 5u;
  EXPECT_EQ(w.stack_bases_on(5), (std::vector<uint32_t>{on_cap[0], second}));
  EXPECT_TRUE(w.stack_bases_on(8).empty());
}

TEST(Balls, FootprintsOfStacksOnADock) {
  World w(quiet_settings(), 1);
  add_dock(w, 0.0, 1000.0, 1000.0);
  add_dock(w, 1000.0, 1000.0, 1000.0);
  stack(w, 100.0, {12.0, 9.0});
  w.ball(w.new_ball(300.0, 900.0, 5.0, 0)).flying = true;
  resting_ball(w, 1500.0, 6.0, 1);
  w.ball(resting_ball(w, 600.0, 6.0)).cap = 3u;
  resting_ball(w, 700.0, 4.0);
  using Span = std::pair<double, double>;
  EXPECT_EQ(w.ball_footprints(0), (std::vector<Span>{{88.0, 112.0}, {696.0, 704.0}}));
  EXPECT_EQ(w.ball_footprints(1), (std::vector<Span>{{1494.0, 1506.0}}));
}

TEST(Balls, RemovingABallUnlinksItAndEndsItsDragAndHover) {
  World w(quiet_settings(), 1);
  add_dock(w, 0.0, 1000.0, 1000.0);
  const auto ids = stack(w, 300.0, {15.0, 11.0, 8.0});
  w.drag = ids[1];
  w.hover = ids[1];
  w.remove_ball(ids[1]);
  EXPECT_EQ(w.balls.size(), 2u);
  EXPECT_FALSE(w.ball(ids[0]).above);
  EXPECT_FALSE(w.ball(ids[2]).below);
  EXPECT_FALSE(w.drag || w.hover);
  w.remove_ball(ids[1]);  // already gone: nothing happens
  EXPECT_EQ(w.balls.size(), 2u);
}

TEST(Balls, CullTakesTheOldestFreeBallButNeverAStackOrAHeldBall) {
  World w(quiet_settings(), 1);
  add_dock(w, 0.0, 1000.0, 2000.0);
  w.clock = 1.0;
  const auto snowman = stack(w, 1800.0, {15.0, 11.0, 8.0});  // oldest of all
  std::vector<uint32_t> free;
  for (int i = 0; i < 13; ++i) {
    w.clock = 2.0 + i;
    free.push_back(resting_ball(w, 50.0 + 100.0 * i, 5.0));
  }
  EXPECT_EQ(w.balls.size(), 16u);
  w.ball(free[0]).held = true;  // the oldest free ball is in the hand
  w.cull();
  EXPECT_EQ(w.balls.size(), 15u);
  EXPECT_EQ(w.stack_of(snowman[0]).size(), 3u);
  EXPECT_TRUE(exists(w, free[0]));
  EXPECT_FALSE(exists(w, free[1]));

  // Equal birth times: the first in list order goes.
  w.clock = 50.0;
  const uint32_t twin_a = resting_ball(w, 1500.0, 5.0);
  for (Ball& b : w.balls) {
    if (!b.below && !b.above && !b.held) b.born = 50.0;
  }
  w.cull();
  EXPECT_EQ(w.balls.size(), 15u);
  EXPECT_FALSE(exists(w, free[2]));
  EXPECT_TRUE(exists(w, twin_a));

  // Only stacked and held balls: nothing qualifies and all stay.
  World s(quiet_settings(), 1);
  add_dock(s, 0.0, 1000.0, 2000.0);
  for (int i = 0; i < 6; ++i) stack(s, 100.0 + 200.0 * i, {12.0, 9.0, 6.0});
  s.cull();
  EXPECT_EQ(s.balls.size(), 18u);
}

}  // namespace
}  // namespace glim
