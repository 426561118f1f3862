// Steps the benchmark scenes for a long stretch and prints a hash of the whole world state
// every minute of world time, so a change meant to keep behaviour can be checked bit for bit:
// the output before and after must be identical.
//
// calm and worst are the benchmark's scenes as it steps them. busy is the calm scene with the
// rest of the world at work: windows dragged, jumping and closing, snowmen built and pushed,
// shakes and plow runs.
//
// Run: cmake --preset release && cmake --build build/release -j2 --target glimcore_scene_hash &&
//      build/release/bench/glimcore_scene_hash [seconds]
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/world.hpp"
#include "support/snowfall_scenes.hpp"

namespace glim {
namespace {

class Hash {
 public:
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      h_ ^= p[i];
      h_ *= 0x100000001b3ULL;
    }
  }
  void u64(uint64_t v) { bytes(&v, sizeof v); }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void flag(bool v) { u64(v ? 1 : 0); }
  void vec(Vec2 v) { f64(v.x), f64(v.y); }
  void doubles(const std::vector<double>& v) {
    u64(v.size());
    for (double d : v) f64(d);
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

void mix(Hash& h, const Particle& p) {
  for (double d : {p.x, p.y, p.vx, p.vy, p.size, p.alpha, p.phase, p.sway, p.kill_y, p.life,
                   p.amount, p.grace, p.angle, p.spin}) {
    h.f64(d);
  }
  h.u64(static_cast<uint64_t>(p.source));
  h.u64(static_cast<uint64_t>(p.kind));
}

void mix(Hash& h, const Surface& s) {
  h.doubles(s.heights);
  h.doubles(s.displayed);
  h.doubles(s.noise);
  h.u64(s.spans.size());
  for (const auto& [a, b] : s.spans) h.f64(a), h.f64(b);
  h.u64(s.id);
  for (double d : {s.left, s.top, s.width, s.max_depth, s.corner_radius, s.fade, s.spill_left,
                   s.spill_right, s.spill_left_age, s.spill_right_age, s.display_change}) {
    h.f64(d);
  }
  h.u64(s.change_count);
  for (bool b : {s.hidden, s.blocked, s.has_taskbar, s.changed}) h.flag(b);
}

void mix(Hash& h, const Ball& b) {
  h.u64(b.id);
  h.u64(b.cap.value_or(~0ull));
  h.u64(b.dock);
  h.u64(b.below.value_or(~0u));
  h.u64(b.above.value_or(~0u));
  for (double d : {b.x, b.y, b.vx, b.vy, b.r, b.facing, b.born, b.roll, b.pop, b.reveal,
                   b.highlight, b.lean, b.lean_vel}) {
    h.f64(d);
  }
  for (bool f : {b.from_cap, b.flying, b.held}) h.flag(f);
}

void mix(Hash& h, const WindowTrack& t) {
  h.flag(t.missing), h.f64(t.missing_since), h.flag(t.parked), h.f64(t.parked_since);
  h.doubles(t.reversals);
  h.vec(t.pos), h.vec(t.size), h.f64(t.last_seen), h.vec(t.velocity), h.f64(t.peak_speed);
  h.vec(t.peak_velocity), h.f64(t.jump_time), h.vec(t.last_direction);
  h.u64(t.miss_count), h.flag(t.missing_hidden);
}

uint64_t world_hash(const World& w) {
  Hash h;
  h.f64(w.clock), h.f64(w.now), h.u64(w.rng.state), h.f64(w.floor);
  for (size_t r : w.fullscreen_regions) h.u64(r);
  h.u64(w.particles.size());
  for (const Particle& p : w.particles) mix(h, p);
  h.u64(w.docks.size());
  for (const Surface& d : w.docks) mix(h, d);
  // The caps in window order, then any others by handle, so the table's layout does not count.
  h.u64(w.caps.size());
  for (uint64_t handle : w.window_order) {
    h.u64(handle);
    if (const auto it = w.caps.find(handle); it != w.caps.end()) mix(h, it->second);
    if (const auto it = w.tracks.find(handle); it != w.tracks.end()) mix(h, it->second);
  }
  std::vector<uint64_t> others;
  for (const auto& [handle, cap] : w.caps) others.push_back(handle);
  for (const auto& [handle, track] : w.tracks) others.push_back(handle);
  std::sort(others.begin(), others.end());
  others.erase(std::unique(others.begin(), others.end()), others.end());
  for (uint64_t handle : others) {
    h.u64(handle);
    if (const auto it = w.caps.find(handle); it != w.caps.end()) mix(h, it->second);
    if (const auto it = w.tracks.find(handle); it != w.tracks.end()) mix(h, it->second);
  }
  for (uint64_t handle : w.watch) h.u64(handle);
  h.f64(w.last_motion);
  for (const auto& drift : w.pending_drifts) h.doubles(drift);
  h.u64(w.balls.size());
  for (const Ball& b : w.balls) mix(h, b);
  h.u64(w.next_ball_id), h.u64(w.drag.value_or(~0u)), h.u64(w.hover.value_or(~0u));
  h.vec(w.grab_offset);
  for (const TrailSample& s : w.drag_trail) h.f64(s.t), h.f64(s.x), h.f64(s.y);
  if (w.plow) {
    const Plow& p = *w.plow;
    for (double d : {p.x, p.dir, p.timer, p.lift, p.load, p.dump_x}) h.f64(d);
    h.u64(p.dock), h.u64(static_cast<uint64_t>(p.state)), h.flag(p.started);
  }
  h.vec(w.pointer), h.vec(w.prev_pointer), h.vec(w.pointer_velocity);
  for (double d : {w.wind, w.gust, w.gust_target, w.next_gust, w.next_plow_check, w.next_auto_ball,
                   w.substep_acc, w.burst_until, w.accumulation, w.roll_energy, w.last_scrub_dir}) {
    h.f64(d);
  }
  h.u64(w.landed), h.u64(w.snowmen), h.u64(w.plow_trips), h.flag(w.saver);
  return h.value();
}

// The calm scene's windows as the desktop would report them, for the busy run.
struct Desktop {
  std::vector<WindowSample> windows;

  explicit Desktop(const World& w) {
    for (uint64_t handle : w.window_order) {
      const Surface& cap = w.caps.at(handle);
      WindowSample s;
      s.handle = handle;
      s.x = cap.left;
      s.y = cap.top - 0.5;
      s.width = cap.width;
      s.height = 400.0;
      s.ledge_top = s.y;
      s.corner_radius = 8.0;
      s.eligible = true;
      s.big = true;
      windows.push_back(s);
    }
  }
  DesktopScan scan(double now) const {
    DesktopScan d;
    d.samples = windows;
    d.now = now;
    return d;
  }
};

// Every few seconds something happens on the desktop or in the panel.
void busy_events(World& w, Desktop& desk, int step, double t) {
  const int second = step / 30;
  const int frame = step % 30;
  std::vector<WindowSample>& win = desk.windows;
  if (!win.empty()) {
    WindowSample& first = win[static_cast<size_t>(second) % win.size()];
    if (second % 7 == 2 && frame < 20) first.x += 9.0;                          // a slow drag
    if (second % 11 == 5 && frame < 10) first.x += (frame % 2 ? 60.0 : -60.0);  // a shake
    if (second % 13 == 7 && frame == 0) first.y += 200.0;                       // a jump
    if (second % 29 == 17 && frame == 0) win.erase(win.begin());                // a window closes
  }
  if (second % 3 == 0 && frame % 3 == 0) {
    w.sync_windows(desk.scan(t));
    w.set_docks(std::vector<DockSpec>{{0.0, 1032.0, 1920.0, 0.0, true},
                                      {1920.0, 1032.0, 1920.0, 0.0, true}});
  }
  if (frame == 0 && second % 40 == 20) w.build_snowman();
  if (frame == 0 && second % 90 == 45) w.shake();
  if (frame == 0 && second % 60 == 30) w.start_plow();
  if (frame == 0 && second % 50 == 10) w.burst_until = w.clock + 8.0;
}

Vec2 busy_pointer(double t) {
  // Sweeps along the first dock now and then, rests elsewhere.
  const double phase = std::fmod(t, 20.0);
  if (phase < 4.0) return {200.0 + 400.0 * phase, 1025.0};
  return scenes::worst_pointer(t);
}

void run(const char* name, World w, Vec2 (*pointer)(double), bool busy, int seconds) {
  Desktop desk(w);
  double t = 0.0;
  for (int step = 1; step <= seconds * 30; ++step) {
    t += scenes::kFrame;
    if (busy) busy_events(w, desk, step, t);
    const Vec2 p = pointer(t);
    w.step(scenes::kFrame, p.x, p.y, t);
    w.clear_changed();
    if (step % (60 * 30) == 0 || step == seconds * 30) {
      std::printf("%s %5d s %016" PRIx64 "  particles %zu balls %zu snowmen %" PRIu64
                  " plow trips %" PRIu64 "\n",
                  name, step / 30, world_hash(w), w.particles.size(), w.balls.size(), w.snowmen,
                  w.plow_trips);
    }
  }
}

}  // namespace
}  // namespace glim

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  using namespace glim;
  run("calm ", scenes::calm_scene(), scenes::calm_pointer, false, seconds);
  run("worst", scenes::worst_scene(), scenes::worst_pointer, false, seconds);
  run("busy ", scenes::calm_scene(), busy_pointer, true, seconds);
  return 0;
}
