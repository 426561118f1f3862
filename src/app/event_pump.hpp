// Hands the queued events to the dispatcher. The message loop drains the queue once per
// iteration; a window procedure that must see an event handled before it returns (the end of
// the session: Windows may end the process as soon as the procedure returns) hands it over
// with dispatch_now, which goes through the same dispatcher on the same thread.
#pragma once

#include <functional>

#include "app/events.hpp"

namespace glim {

class EventPump {
 public:
  using Handler = std::function<void(const Event&)>;

  // Becomes the pump that dispatch_now reaches on this thread, for as long as it lives.
  explicit EventPump(Handler handler);
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Takes events until the queue is empty, in order.
  void drain();
  // True while the handler runs (also inside a modal loop a handler opened).
  bool dispatching() const { return depth_ > 0; }

 private:
  friend bool dispatch_now(Event event);
  void handle(const Event& event);

  Handler handler_;
  int depth_ = 0;
  EventPump* previous_ = nullptr;
};

// Handles `event` before returning. Outside a dispatch the queue is drained first, so the
// events queued before it keep their order. Inside one (a menu or message box a handler
// opened runs its own message loop) only this event is handled and the rest stays queued for
// the running drain. Without a pump on this thread the event is only queued; returns false then.
bool dispatch_now(Event event);

}  // namespace glim
