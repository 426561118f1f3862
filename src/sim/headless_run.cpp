#include "sim/headless_run.hpp"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "app/events.hpp"
#include "app/os_helpers.hpp"
#include "app/pacing.hpp"
#include "app/store.hpp"
#include "linux/clock_steady.hpp"
#include "sim/preview_rig.hpp"

namespace glim {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

// The frame timer in virtual time: waiting jumps the clock to the timer's next firing or to
// the next scheduled message, whichever comes first.
class VirtualTimer final : public FrameTimer {
 public:
  VirtualTimer(ManualClock& clock, std::function<double()> next_message)
      : clock_(&clock), next_message_(std::move(next_message)) {}

  void arm(double interval) override {
    interval_ = interval;
    next_fire_ = clock_->t + interval;
  }
  void cancel() override { interval_ = 0.0; }
  Wake wait(WaitFor what) override {
    const bool with_timer = what == WaitFor::MessageOrTimer;
    const double message = next_message_();
    const double fire = (with_timer && interval_ > 0.0) ? next_fire_ : kNever;
    if (message <= fire) {
      clock_->t = std::max(clock_->t, message);
      return Wake::Message;
    }
    clock_->t = std::max(clock_->t, fire);
    while (next_fire_ <= clock_->t) next_fire_ += interval_;
    return Wake::Timer;
  }

 private:
  ManualClock* clock_;
  std::function<double()> next_message_;
  double interval_ = 0.0;
  double next_fire_ = 0.0;
};

struct Cue {
  double at = 0.0;
  std::function<void()> run;
};

void post_window_event(WindowChange change) { post_event(Event::of(change)); }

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
                    post_window_event(WindowChange::Shown);
                  }});
  const uint64_t browser = handle_of(desktop, "Browser");
  cues.push_back({1.6, [] { post_event(Event::of(EventKind::MoveSize, 1)); }});
  for (int i = 1; i <= 30; ++i) {
    cues.push_back({1.6 + i / 60.0, [&desktop, browser] {
                      if (const SimWindow* w = desktop.find(browser)) {
                        desktop.move_to(browser, w->rect.l + 16, w->rect.t);
                        post_window_event(WindowChange::Location);
                      }
                    }});
  }
  cues.push_back({2.2, [] { post_event(Event::of(EventKind::MoveSize, 0)); }});
  const uint64_t chat = handle_of(desktop, "Chat");
  cues.push_back({3.2, [&desktop, chat] {
                    desktop.close(chat);
                    post_window_event(WindowChange::Destroyed);
                  }});
  cues.push_back(
      {4.0, [] { PreviewRig::post_panel_message(R"({"cmd":"action","name":"burst"})"); }});
  cues.push_back(
      {5.0, [] { PreviewRig::post_panel_message(R"({"cmd":"action","name":"snowman"})"); }});
  cues.push_back(
      {6.5, [] { PreviewRig::post_panel_message(R"({"cmd":"action","name":"plow"})"); }});
  return cues;
}

bool write_frame(const PreviewRig& rig, const std::filesystem::path& file, double now) {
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
  double next_second = 1.0;
  double next_frame = o.every;
  int frames_written = 0;

  auto next_message = [&] {
    double t = std::min({next_second, next_frame, o.seconds});
    if (next_cue < cues.size()) t = std::min(t, cues[next_cue].at);
    return t;
  };
  VirtualTimer timer(clock, next_message);
  FrameScheduler scheduler(timer, clock.t);

  for (;;) {
    while (next_cue < cues.size() && cues[next_cue].at <= clock.t) cues[next_cue++].run();
    while (next_second <= clock.t) {
      post_event(Event::of(EventKind::SecondTimer));
      next_second += 1.0;
    }
    rig.dispatch();
    if (app.quit_requested()) break;
    if (next_frame <= clock.t) {
      const auto file = std::filesystem::path(o.out) /
                        fmt::format("frame_{:05}.png", std::lround(next_frame * 1000));
      if (!write_frame(rig, file, clock.t)) {
        std::fprintf(stderr, "glimmet-preview: cannot write %s\n", file.string().c_str());
        return 1;
      }
      ++frames_written;
      next_frame += o.every;
    }
    if (clock.t >= o.seconds) break;
    scheduler.step(app);
  }
  app.shutdown();

  const World& w = app.world();
  std::printf(
      "preview: %.1f s, %llu ticks, %d frames in %s; caps %zu, balls %zu, snowmen today %llu, "
      "landed today %llu, files in %s\n",
      clock.t, static_cast<unsigned long long>(app.ticks()), frames_written, o.out.c_str(),
      w.caps.size(), w.balls.size(), static_cast<unsigned long long>(app.stats().snowmen),
      static_cast<unsigned long long>(app.stats().landedToday),
      path_to_utf8(data_dir(native_system())).c_str());
  return 0;
}

}  // namespace glim
