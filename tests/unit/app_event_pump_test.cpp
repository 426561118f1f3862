// The hand-over from a window procedure to the dispatcher: dispatch_now handles its event
// before returning, keeps the queue's order, and never re-enters a running drain with the
// other queued events.
#include <gtest/gtest.h>

#include <vector>

#include "app/event_pump.hpp"

namespace glim {
namespace {

std::vector<EventKind> drain_all() {
  std::vector<EventKind> kinds;
  while (auto e = take_event()) kinds.push_back(e->kind);
  return kinds;
}

TEST(EventPump, DispatchNowDrainsTheEarlierEventsFirst) {
  std::vector<EventKind> seen;
  EventPump pump([&seen](const Event& e) { seen.push_back(e.kind); });
  post_event(Event::of(EventKind::SecondTimer));
  post_event(Event::of(EventKind::PowerSource, 1));
  EXPECT_TRUE(dispatch_now(Event::of(EventKind::SessionEnding)));
  EXPECT_EQ(seen, (std::vector<EventKind>{EventKind::SecondTimer, EventKind::PowerSource,
                                          EventKind::SessionEnding}));
  EXPECT_TRUE(drain_all().empty());
}

TEST(EventPump, InsideAHandlerOnlyTheHandedEventRunsAtOnce) {
  // A handler that opens a modal loop (a menu) during which the session ends.
  std::vector<EventKind> seen;
  EventPump* self = nullptr;
  EventPump pump([&](const Event& e) {
    seen.push_back(e.kind);
    if (e.kind == EventKind::TrayMenu) {
      post_event(Event::of(EventKind::SecondTimer));
      EXPECT_TRUE(self->dispatching());
      dispatch_now(Event::of(EventKind::SessionEnding));
      // Handled before the menu returns; the timer waits for the running drain.
      EXPECT_EQ(seen.back(), EventKind::SessionEnding);
    }
  });
  self = &pump;
  post_event(Event::of(EventKind::TrayMenu));
  pump.drain();
  EXPECT_FALSE(pump.dispatching());
  EXPECT_EQ(seen, (std::vector<EventKind>{EventKind::TrayMenu, EventKind::SessionEnding,
                                          EventKind::SecondTimer}));
}

TEST(EventPump, WithoutAPumpTheEventIsOnlyQueued) {
  {
    EventPump gone([](const Event&) { FAIL() << "a destroyed pump was reached"; });
  }
  EXPECT_FALSE(dispatch_now(Event::of(EventKind::SessionEnding)));
  EXPECT_EQ(drain_all(), std::vector<EventKind>{EventKind::SessionEnding});
}

}  // namespace
}  // namespace glim
