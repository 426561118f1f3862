// A small multi-producer, single-consumer queue: the one way the update workers hand their
// results to the UI thread. Its mutex is the only lock the updater has.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace glim {

template <class T>
class Channel {
 public:
  void send(T message) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
  }

  // The oldest message, or nothing when the queue is empty; never waits.
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::deque<T> queue_;
};

}  // namespace glim
