#include "app/event_pump.hpp"

#include <utility>

namespace glim {
namespace {

thread_local EventPump* t_current = nullptr;

}  // namespace

EventPump::EventPump(Handler handler) : handler_(std::move(handler)), previous_(t_current) {
  t_current = this;
}

EventPump::~EventPump() {
  if (t_current == this) t_current = previous_;
}

void EventPump::handle(const Event& event) {
  ++depth_;
  handler_(event);
  --depth_;
}

void EventPump::drain() {
  while (std::optional<Event> e = take_event()) handle(*e);
}

bool dispatch_now(Event event) {
  EventPump* pump = t_current;
  if (pump == nullptr) {
    post_event(std::move(event));
    return false;
  }
  if (pump->dispatching()) {
    pump->handle(event);
  } else {
    post_event(std::move(event));
    pump->drain();
  }
  return true;
}

}  // namespace glim
