#include "app/events.hpp"

#include <deque>

namespace glim {
namespace {

std::deque<Event>& queue() {
  thread_local std::deque<Event> events;
  return events;
}

}  // namespace

void post_event(Event event) { queue().push_back(std::move(event)); }

std::optional<Event> take_event() {
  auto& q = queue();
  if (q.empty()) return std::nullopt;
  Event e = std::move(q.front());
  q.pop_front();
  return e;
}

}  // namespace glim
