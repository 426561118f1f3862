// When the stored files are written and how the world's counters reach the statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/persistence.hpp"
#include "unit/app_fakes.hpp"

namespace glim {
namespace {

using testing::ManualClock;
using testing::MemoryStore;
using testing::SystemSpy;

struct Rig {
  SystemSpy system;
  ManualClock clock;
  MemoryStore store;
  World world{Settings{}, 1};
  Settings settings;
  Persistence saver{store, system, clock};

  void second(double dt) {
    clock.t += dt;
    saver.save_due(settings, world, clock.t);
  }
};

TEST(Persistence, SettingsWaitHalfASecondFromTheFirstUnsavedChangeNotTheLast) {
  Rig r;
  r.saver.mark_settings_dirty(r.clock.t);
  r.second(0.3);
  r.saver.mark_settings_dirty(r.clock.t);  // a slider still moving
  r.second(0.1);
  EXPECT_EQ(r.store.settings_saves, 0);
  r.second(0.2);
  EXPECT_EQ(r.store.settings_saves, 1);
  EXPECT_FALSE(r.saver.settings_dirty());
  r.second(1.0);
  EXPECT_EQ(r.store.settings_saves, 1);
}

TEST(Persistence, CountersFoldIntoTodayAndCountBeforeTheyAreFolded) {
  Rig r;
  r.world.landed = 5;
  r.world.snowmen = 1;
  const std::string today = local_date(r.system);
  const Stats shown = r.saver.stats_with_counts(r.world, today);
  EXPECT_EQ(shown.day, today);
  EXPECT_EQ(shown.landedToday, 5u);
  EXPECT_EQ(shown.snowmen, 1u);
  EXPECT_EQ(r.world.landed, 5u);  // only shown, not handed over
  EXPECT_EQ(r.saver.stats().landedToday, 0u);

  // Between frames the counters wait a second after the last save.
  r.saver.save_all(r.settings, r.world);
  r.world.landed = 2;
  r.saver.fold_if_due(r.world, r.clock.t + 0.5);
  EXPECT_EQ(r.world.landed, 2u);
  EXPECT_FALSE(r.saver.stats_dirty());
  r.saver.fold_if_due(r.world, r.clock.t + 1.5);
  EXPECT_EQ(r.world.landed, 0u);
  EXPECT_EQ(r.saver.stats().landedToday, 7u);
  EXPECT_TRUE(r.saver.stats_dirty());

  // Nothing to fold leaves the statistics clean.
  Rig quiet;
  quiet.saver.fold_counters(quiet.world);
  EXPECT_FALSE(quiet.saver.stats_dirty());
}

TEST(Persistence, SaveAllWritesEverythingAndDriftsOnlyWithDocks) {
  Rig r;
  r.world.landed = 3;
  r.saver.mark_settings_dirty(r.clock.t);
  r.saver.save_all(r.settings, r.world);
  EXPECT_EQ(r.store.settings_saves, 1);
  EXPECT_EQ(r.store.stats_saves, 1);
  EXPECT_EQ(r.store.stats.landedToday, 3u);
  EXPECT_EQ(r.store.drift_saves, 0);
  EXPECT_FALSE(r.saver.settings_dirty() || r.saver.stats_dirty());

  const std::vector<DockSpec> dock = {{0.0, 1000.0, 1920.0, 0.0, true}};
  r.world.set_docks(dock);
  r.saver.save_all(r.settings, r.world);
  EXPECT_EQ(r.store.drift_saves, 1);
  // The periodic drift save counts from the last one.
  r.second(59.0);
  EXPECT_EQ(r.store.drift_saves, 1);
  r.second(2.0);
  EXPECT_EQ(r.store.drift_saves, 2);
}

}  // namespace
}  // namespace glim
