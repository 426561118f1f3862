#include "sim/headless_run.hpp"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/events.hpp"
#include "app/host_skeleton.hpp"
#include "app/os_helpers.hpp"
#include "app/store.hpp"
#include "linux/clock_steady.hpp"
#include "sim/preview_rig.hpp"

namespace glim {
namespace {

// The frame timer in virtual time: waiting jumps the clock to the timer's next firing or to
// the next scheduled message, whichever comes first.
class VirtualTimer final : public DeadlineFrameTimer {
 public:
  VirtualTimer(ManualClock& clock, std::function<double()> next_message)
      : DeadlineFrameTimer(clock), clock_(&clock), next_message_(std::move(next_message)) {}

  Wake wait(WaitFor what) override {
    PeriodicDeadline& frame = frame_deadline();
    const double message = next_message_();
    const double fire = what == WaitFor::MessageOrTimer ? frame.next() : kNever;
    if (message <= fire) {
      clock_->t = std::max(clock_->t, message);
      return Wake::Message;
    }
    clock_->t = std::max(clock_->t, fire);
    frame.advance(clock_->t);
    return Wake::Timer;
  }

 private:
  ManualClock* clock_;
  std::function<double()> next_message_;
};

struct Cue {
  double at = 0.0;
  std::function<void()> run;
};

void post_window_event(uint32_t id) { post_event(Event::of(EventKind::WindowEvent, id)); }

uint64_t handle_of(const SimDesktop& desktop, std::string_view title) {
  for (const SimWindow& w : desktop.windows()) {
    if (w.title == title) return w.handle;
  }
  return 0;
}

// The scene: a window opens, another is dragged fast to the right and stops, a third closes;
// then a snow burst, a snowman and a plow run.
std::vector<Cue> scene(SimDesktop& desktop) {
  std::vector<Cue> cues;
  cues.push_back({0.6, [&desktop] {
                    desktop.open("Terminal", {260, 90, 900, 470}, 0x0f6b5c);
                    post_window_event(win_event::kObjectShow);
                  }});
  const uint64_t browser = handle_of(desktop, "Browser");
  cues.push_back({1.6, [] { post_event(Event::of(EventKind::MoveSize, 1)); }});
  for (int i = 1; i <= 30; ++i) {
    cues.push_back({1.6 + i / 60.0, [&desktop, browser] {
                      if (const SimWindow* w = desktop.find(browser)) {
                        desktop.move_to(browser, w->rect.l + 16, w->rect.t);
                        post_window_event(win_event::kLocationChange);
                      }
                    }});
  }
  cues.push_back({2.2, [] { post_event(Event::of(EventKind::MoveSize, 0)); }});
  const uint64_t chat = handle_of(desktop, "Chat");
  cues.push_back({3.2, [&desktop, chat] {
                    desktop.close(chat);
                    post_window_event(win_event::kObjectDestroy);
                  }});
  cues.push_back({4.0, [] { post_web_message(R"({"cmd":"action","name":"burst"})"); }});
  cues.push_back({5.0, [] { post_web_message(R"({"cmd":"action","name":"snowman"})"); }});
  cues.push_back({6.5, [] { post_web_message(R"({"cmd":"action","name":"plow"})"); }});
  return cues;
}

bool write_png(const PreviewRig& rig, const std::filesystem::path& file, double now) {
  const PxRect b = rig.desktop.bounds();
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.r - b.l, b.b - b.t);
  cairo_t* cr = cairo_create(img);
  rig.desktop.paint(cr);
  rig.overlays.compose(cr, b.l, b.t, now);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(img, file.string().c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(img);
  return ok;
}

// The composited desktop as PNG files, one every `every` seconds of virtual time.
class FrameFiles {
 public:
  FrameFiles(std::string out, double every) : out_(std::move(out)), every_(every), next_(every) {}
  double next() const { return next_; }
  int written() const { return written_; }
  // Writes the frame due by `now`, if any; false when it cannot be written.
  bool write_due(const PreviewRig& rig, double now) {
    if (next_ > now) return true;
    const auto file =
        std::filesystem::path(out_) / fmt::format("frame_{:05}.png", std::lround(next_ * 1000));
    if (!write_png(rig, file, now)) {
      std::fprintf(stderr, "glimmet-preview: cannot write %s\n", file.string().c_str());
      return false;
    }
    ++written_;
    next_ += every_;
    return true;
  }

 private:
  std::string out_;
  double every_;
  double next_;
  int written_ = 0;
};

}  // namespace

int run_headless(const HeadlessOptions& o) {
  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) {
    std::fprintf(stderr, "glimmet-preview: cannot create %s: %s\n", o.out.c_str(),
                 ec.message().c_str());
    return 1;
  }
  ManualClock clock;
  PreviewRig rig(clock, o.monitors, o.verbose);
  App& app = *rig.app;
  std::vector<Cue> cues = scene(rig.desktop);
  size_t next_cue = 0;
  PeriodicDeadline second;
  second.arm(clock.t, 1.0);
  FrameFiles frames(o.out, o.every);
  bool write_failed = false;

  VirtualTimer timer(clock, [&] {
    double t = std::min({second.next(), frames.next(), o.seconds});
    if (next_cue < cues.size()) t = std::min(t, cues[next_cue].at);
    return t;
  });
  FrameScheduler scheduler(timer, clock.t);
  LoopHooks hooks;
  hooks.platform_events = [&] {
    while (next_cue < cues.size() && cues[next_cue].at <= clock.t) cues[next_cue++].run();
    for (uint64_t n = second.advance(clock.t); n > 0; --n) {
      post_event(Event::of(EventKind::SecondTimer));
    }
    return true;
  };
  // The frame due by now, then the end of the scene.
  hooks.stop = [&] {
    write_failed = !frames.write_due(rig, clock.t);
    return write_failed || clock.t >= o.seconds;
  };
  HostLoop(app, rig.pump, scheduler, std::move(hooks)).run();
  if (write_failed) return 1;
  app.shutdown();

  const World& w = app.world();
  std::printf(
      "preview: %.1f s, %llu ticks, %d frames in %s; caps %zu, balls %zu, snowmen today %llu, "
      "landed today %llu, files in %s\n",
      clock.t, static_cast<unsigned long long>(app.ticks()), frames.written(), o.out.c_str(),
      w.caps.size(), w.balls.size(), static_cast<unsigned long long>(app.stats().snowmen),
      static_cast<unsigned long long>(app.stats().landedToday),
      path_to_utf8(data_dir(native_system())).c_str());
  return 0;
}

}  // namespace glim
