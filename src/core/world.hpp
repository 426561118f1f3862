// The snow world: flakes and thrown snow, the snow lying on window caps and docks, snowballs
// and snowmen, the plow, the wind and a copy of the user's settings. Deterministic for a given
// seed and input sequence; owned and driven by the UI thread.
//
// The implementation is split by topic: world.cpp (state, the frame step and its upkeep
// stages), flakes.cpp, clumps.cpp, balls.cpp, ball_physics.cpp, plow.cpp and window_sync.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/ball.hpp"
#include "core/geometry.hpp"
#include "core/landing_grid.hpp"
#include "core/particle.hpp"
#include "core/plow.hpp"
#include "core/rng.hpp"
#include "core/settings.hpp"
#include "core/surface.hpp"
#include "core/window_sync.hpp"

namespace glim {

// One monitor's area in overlay units.
struct Region {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  bool operator==(const Region&) const = default;
};

// A surface something can land on: a dock by index or a cap by window handle.
struct Target {
  enum class Kind : uint8_t { Dock, Cap };
  Kind kind = Kind::Dock;
  uint64_t id = 0;  // dock index or window handle
  // Resolved when the list is made; valid until caps or docks gain or lose members.
  Surface* surface = nullptr;
  bool operator==(const Target&) const = default;
};

// The seed start-up gives the world: whole seconds since 1970 XOR 0x5EED, or 0x5EED itself
// for a clock before 1970.
uint64_t world_seed(int64_t unix_seconds);

class World {
 public:
  // Where clumps and puffs stop existing: this far below the floor.
  static constexpr double kFloorMargin = 10.0;
  // The floor while there are no regions.
  static constexpr double kDefaultFloor = 2000.0;

  // Declaration order follows the record's definition; keep it.
  Settings config;
  double clock = 0.0;  // world time: the sum of every dt stepped
  double now = 0.0;    // the caller's monotonic time at the latest step
  Rng rng;
  std::vector<Region> regions;
  double floor = kDefaultFloor;
  std::set<size_t> fullscreen_regions;
  std::vector<Particle> particles;
  std::vector<Surface> docks;
  std::unordered_map<uint64_t, Surface> caps;
  std::vector<uint64_t> window_order;  // handles of the caps, frontmost first
  std::unordered_map<uint64_t, WindowTrack> tracks;
  std::set<uint64_t> watch;
  double last_motion = 0.0;
  std::vector<std::vector<double>> pending_drifts;
  std::vector<Ball> balls;
  uint32_t next_ball_id = 1;
  std::optional<uint32_t> drag;
  std::optional<uint32_t> hover;
  Vec2 grab_offset;
  std::vector<TrailSample> drag_trail;
  std::optional<Plow> plow;
  Vec2 pointer;
  Vec2 prev_pointer;
  Vec2 pointer_velocity;
  double wind = 0.0;
  double gust = 0.0;
  double gust_target = 0.0;
  double next_gust = 0.0;
  double next_plow_check = 50.0;
  double next_auto_ball = 120.0;
  double substep_acc = 0.0;
  double burst_until = -1.0;
  double accumulation = 1.0;
  double roll_energy = 0.0;
  double last_scrub_dir = 0.0;
  uint64_t landed = 0;
  uint64_t snowmen = 0;
  uint64_t plow_trips = 0;
  double thrown_landed = 0.0;  // snow thrown as clumps that came down on a surface, all time
  bool saver = false;

  World(const Settings& settings, uint64_t seed);

  // --- Frame step and world queries (world.cpp) ---
  void step(double dt, double cursor_x, double cursor_y, double now_time);
  void set_regions(std::span<const Region> new_regions);
  std::vector<Target> landing_targets();
  // The same list written into out, which keeps its capacity: the per-step passes use this so
  // a warmed-up world does not allocate.
  void landing_targets_into(std::vector<Target>& out);
  bool is_quiescent() const;
  std::vector<std::vector<double>> drift_snapshot() const;
  void clear_changed();
  // The surface a target names, or nullptr when it no longer exists.
  Surface* surface_of(const Target& target);

  // --- Thrown snow (clumps.cpp) ---
  void puff(double x, double y, size_t n);
  void add_clump(double x, double y, double vx, double vy, double size, double amount,
                 int64_t source, double grace);
  void shed_snow(double x, double y, double total, double vx, double vy, int64_t source,
                 double half_width, Drop drop);
  void shake();

  // --- Snowballs (balls.cpp) ---
  // A missing id is a broken invariant and ends the program ("ball id").
  Ball& ball(uint32_t id);
  const Ball& ball(uint32_t id) const;
  std::vector<uint32_t> stack_of(uint32_t id) const;
  Rect stack_bounds(uint32_t id) const;
  bool is_supported(const Ball& ball) const;
  bool grab_at(double x, double y);
  void release();
  void build_snowman();
  // Shared by the snowball topics and the window sync.
  uint32_t new_ball(double x, double y, double r, size_t dock);
  void cull();
  std::optional<uint32_t> hover_test(double x, double y) const;
  void restack(uint32_t base);
  std::optional<uint32_t> find_stack_to_land_on(uint32_t ball_id) const;
  void stack_onto(uint32_t ball_id, uint32_t base);
  void complete_snowman(uint32_t base);
  // Bases of the stacks resting on a window, in list order.
  std::vector<uint32_t> stack_bases_on(uint64_t handle) const;
  void carry(uint32_t base, double dx, double dy);
  void knock_off(uint32_t base, double bx, double by);

  // --- Plow (plow.cpp) ---
  void start_plow();

  // --- Desktop windows and docks (window_sync.cpp) ---
  void sync_windows(const DesktopScan& scan);
  void remove_cap(uint64_t handle, Drop drop_snow);
  void set_docks(std::span<const DockSpec> specs);

  bool operator==(const World&) const = default;

 private:
  // Stages of step, in order. Each topic file defines its own.
  void track_pointer(double dt, Vec2 cursor);  // world.cpp
  void update_wind(double dt);                 // world.cpp
  void apply_depth_limits();                   // world.cpp
  void update_cap_visibility();                // world.cpp
  void fade_docks(double dt);                  // world.cpp
  void spawn_flakes(double dt);                // flakes.cpp
  void move_particles(double dt);              // flakes.cpp
  void brush_caps();                           // clumps.cpp
  void scrub_docks(double dt);                 // balls.cpp
  void upkeep_surfaces(double dt);             // world.cpp
  void melt_snow(double dt);                   // flakes.cpp
  void update_balls(double dt);                // balls.cpp
  void run_substeps(double dt);                // world.cpp: decides, the topics move
  void advance_plow(double dt);                // plow.cpp
  void cap_thrown_particles();                 // clumps.cpp

  // The parts of run_substeps.
  bool needs_substeps();          // world.cpp
  void substep_clumps(double h);  // clumps.cpp
  void substep_balls(double h);   // ball_physics.cpp
  void seat_resting_balls();      // ball_physics.cpp

  // --- Private helpers of flakes.cpp ---
  // Where a clump hit, and how many puffs the impact raises.
  struct Impact {
    double x = 0.0;
    double y = 0.0;
    size_t puffs = 0;
  };
  // Working lists of the flake pass and the clump substeps (clumps.cpp), reused from step to
  // step so that a warmed-up world does not allocate. They carry nothing from one step to the
  // next and take no part in comparing worlds.
  struct Scratch {
    std::vector<Target> targets;
    LandingGrid grid;              // over targets
    std::vector<Particle> landed;  // landed flakes made during the flake pass
    std::vector<double> sways;     // the flake pass's sines of each particle's next phase
    std::vector<Particle> pieces;  // splat pieces of one clump substep
    std::vector<Impact> impacts;
    std::vector<Surface*> settling;                     // the surfaces one step settles
    std::vector<uint32_t> bases;                        // the stack bases one ball substep moves
    std::vector<uint32_t> removals;                     // the stacks one ball substep removes
    std::vector<Ball*> resting;                         // the resting bases collide_balls sorts
    std::vector<std::pair<double, double>> footprints;  // balls the plow leaves alone
    // Where the clumps are in the particle list, and how many puffs it holds, kept from the
    // flake pass through the substeps and the cap on thrown snow of one step so that none of
    // them need search the whole list. Exact for the first clumps_size entries; valid while
    // clumps_pass equals pass, which the flake pass advances every step. In between, the
    // list only grows, except where the substeps remove clumps and keep this up to date.
    std::vector<uint32_t> clumps;
    size_t puffs = 0;
    size_t clumps_size = 0;
    uint64_t clumps_pass = 0;
    uint64_t pass = 0;
    // Room for a busy step from the first use on, so the lists seldom have to grow later.
    void reserve_once() {
      if (landed.capacity() != 0) return;
      targets.reserve(64);
      landed.reserve(256);
      sways.reserve(kMaxParticles + 512);
      pieces.reserve(64);
      impacts.reserve(64);
      settling.reserve(64);
      clumps.reserve(512);
    }
    bool operator==(const Scratch&) const { return true; }
  };
  Scratch scratch;

  // --- Private helpers of clumps.cpp ---
  // move_particles for a puff and a sparkle; false once it is gone.
  bool move_puff(Particle& p, double dt) const;
  static bool move_sparkle(Particle& p, double dt);
  // Brings scratch.clumps and scratch.puffs up to date with the particle list.
  void find_clumps();
  // One substep of one clump; true once it is gone (landed, splatted or fallen out).
  bool fly_clump(Particle& c, double h);
  // brush_caps for one cap; the budgets shrink by what it used.
  void brush_cap(Surface& cap, double throw_speed, Vec2 dir, size_t& clump_budget,
                 size_t& puff_budget);

  // --- Private helpers of balls.cpp ---
 public:
  // The falling-clump facility handed to Surface::shed (clumps.cpp), for every topic that
  // sheds snow.
  void shed_drop(const SnowDrop& drop);
  // Shared with the plow and the desktop sync (public so their rules can be tested alone).
  // Deletes one ball (not its stack): its neighbours lose their links to it and a drag or
  // hover of it ends. For the desktop sync when the surface under a ball goes away.
  void remove_ball(uint32_t id);
  // The intervals [x - r, x + r] of the stack bases resting on a dock and not flying: the
  // plow leaves the snow under them alone.
  std::vector<std::pair<double, double>> ball_footprints(size_t dock) const;
  // The same list written into out, which keeps its capacity.
  void ball_footprints_into(size_t dock, std::vector<std::pair<double, double>>& out) const;

 private:
  // The ids of a stack from one ball upwards (at most nine), without allocating.
  struct StackIds {
    static constexpr size_t kMax = 9;
    std::array<uint32_t, kMax> ids{};
    size_t size = 0;
    const uint32_t* begin() const { return ids.data(); }
    const uint32_t* end() const { return ids.data() + size; }
    uint32_t top() const { return ids[size - 1]; }
  };
  StackIds stack_ids(uint32_t id) const;
  // nullptr when no ball has the id.
  Ball* find_ball(uint32_t id);
  const Ball* find_ball(uint32_t id) const;
  // The bottom ball of the stack the ball belongs to.
  const Ball& base_of(const Ball& ball) const;
  void animate_stacks(double dt, std::optional<uint32_t> hovered_base);
  // Ends a drag that no release will end: the held stack drops where it is.
  void end_drag();

  // --- Private helpers of ball_physics.cpp ---
  // Where a falling ball meets a surface: the surface and the level its bottom reaches.
  struct Landing {
    Target target;
    double level = 0.0;
  };
  std::optional<Landing> find_landing(double x, double r, double y0, double y1);
  // The surface a resting ball stands on, or nullptr when it is gone.
  Surface* support_of(const Ball& ball);
  void move_held(Ball& base, const StackIds& stack, double h);
  void move_flying(Ball& base, const StackIds& stack, double h, std::vector<uint32_t>& removals);
  void move_resting(Ball& base, const StackIds& stack, double h);
  void land(Ball& ball, const Landing& landing);
  void splat(Ball& ball, const Landing& landing, std::vector<uint32_t>& removals);
  void remove_stacks(const std::vector<uint32_t>& removals);
  void collide_balls();

  // --- window_sync.cpp ---
  // The sync's working lists (the steps of sync_windows are free functions there).
  SyncScratch sync_scratch;
};

}  // namespace glim
