#include "x11/loop_wake.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/events.hpp"

namespace glim::x11 {

LoopWake::~LoopWake() {
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

Result<void> LoopWake::open() {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    return fail(std::string("cannot create the wake pipe: ") + std::strerror(errno));
  }
  return {};
}

void LoopWake::wake() {
  const char byte = 1;
  // A full pipe already holds a wake; nothing is lost when the write fails.
  [[maybe_unused]] const ssize_t n = write(fds_[1], &byte, 1);
}

void LoopWake::post_music_event(int64_t code) {
  {
    std::lock_guard lock(mutex_);
    music_.push_back(code);
  }
  wake();
}

void LoopWake::take() {
  char buf[64];
  while (read(fds_[0], buf, sizeof buf) > 0) {
  }
  std::vector<int64_t> codes;
  {
    std::lock_guard lock(mutex_);
    codes.swap(music_);
  }
  for (int64_t code : codes) post_event(Event::of(EventKind::MusicEvent, code));
}

}  // namespace glim::x11
