// The Media Foundation engine against the real system: a generated MP3 loads, plays, pauses,
// seeks and ends, every event arriving as the program gets it (posted to the message window,
// queued as MusicEvent, offered to absorb_event first); a URL the engine refuses falls back to
// the plain path; a missing file reports exactly one error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/event_pump.hpp"
#include "app/ports/media_engine.hpp"
#include "win/media_engine_mf.hpp"
#include "win/message_window.hpp"

namespace glim {
namespace {

namespace fs = std::filesystem;

fs::path runner_dir() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, n)).parent_path();
}

class MediaEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    while (take_event()) {
    }
    HINSTANCE module = GetModuleHandleW(nullptr);
    win::register_window_class(module, win::kMessageWindowClass, win::message_window_proc);
    Result<HWND> w = win::create_message_window(module);
    ASSERT_TRUE(w) << w.error().text;
    window_ = *w;

    const fs::path tone = runner_dir() / "media" / "tone.mp3";
    ASSERT_TRUE(fs::is_regular_file(tone)) << "the build generates " << tone.string();
    // A folder whose name needs every escape of the URL form, under the profile's temp folder
    // (whose name the test set-up gives non-Latin letters).
    // One folder per test: the engine of the last test may still hold its file for a moment.
    dir_ = fs::temp_directory_path() / L"glimmet media a b#c" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ec;
    fs::create_directories(dir_, ec);
    ASSERT_FALSE(ec) << ec.message();
    track_ = dir_ / L"tone #1.mp3";
    fs::copy_file(tone, track_, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  void TearDown() override {
    engine_.reset();
    if (window_) DestroyWindow(window_);
    while (take_event()) {
    }
    std::error_code ignored;
    fs::remove_all(dir_.parent_path(), ignored);
    if (SUCCEEDED(com_)) CoUninitialize();
  }

  void make_engine(win::MfMediaEngine::UrlFor url_for = {}) {
    engine_ = std::make_unique<win::MfMediaEngine>(window_, std::move(url_for));
    const Result<void> created = engine_->create();
    ASSERT_TRUE(created) << created.error().text;
  }

  // Runs the thread's messages as the program's loop does until `done` holds or `ms` pass.
  // Each MusicEvent goes to absorb_event first; the ones it leaves are what the App would see.
  bool pump_until(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      while (auto e = take_event()) {
        if (e->kind != EventKind::MusicEvent) continue;
        if (engine_ && engine_->absorb_event(e->value)) {
          ++absorbed_;
        } else {
          seen_.push_back(e->value);
        }
      }
      if (done()) return true;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::milliseconds(0)) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  bool saw(int64_t code) const { return std::count(seen_.begin(), seen_.end(), code) > 0; }
  bool wait_for(int64_t code, int ms) {
    return pump_until([&] { return saw(code); }, ms);
  }
  bool loaded() const { return saw(media_event::kLoadedMetadata) || saw(media_event::kCanPlay); }
  void pump_for(int ms) {
    pump_until([] { return false; }, ms);
  }
  std::string seen_text() const {
    std::string s;
    for (const int64_t c : seen_) s += std::to_string(c) + " ";
    return s;
  }

  HRESULT com_ = E_FAIL;
  HWND window_ = nullptr;
  fs::path dir_;
  fs::path track_;
  std::unique_ptr<win::MfMediaEngine> engine_;
  std::vector<int64_t> seen_;
  int absorbed_ = 0;
};

TEST_F(MediaEngineTest, PlaysPausesAndEnds) {
  make_engine();
  engine_->set_source(track_);
  ASSERT_TRUE(pump_until([&] { return loaded() || saw(media_event::kError); }, 10000))
      << "events: " << seen_text();
  ASSERT_FALSE(saw(media_event::kError)) << "events: " << seen_text();

  engine_->set_volume(1.0);
  RecordProperty("url_form",
                 engine_->using_plain_paths() ? "refused, plain path used" : "accepted");
  RecordProperty("absorbed", absorbed_);
  engine_->play();
  // The position moves while playing.
  ASSERT_TRUE(pump_until([&] { return engine_->current_time() > 0.3; }, 5000))
      << "position " << engine_->current_time() << ", events: " << seen_text();

  engine_->pause();
  ASSERT_TRUE(wait_for(media_event::kPause, 3000)) << "events: " << seen_text();
  pump_for(150);
  const double paused_at = engine_->current_time();
  pump_for(400);
  EXPECT_NEAR(engine_->current_time(), paused_at, 0.05);

  // The rest of the three seconds.
  engine_->play();
  EXPECT_TRUE(wait_for(media_event::kEnded, 6000)) << "events: " << seen_text();
  EXPECT_FALSE(saw(media_event::kError));

  RecordProperty("events", seen_text());
  // Media Foundation goes down with the engine and comes up again for the next one.
  engine_->shutdown();
  EXPECT_EQ(engine_->current_time(), 0.0);
  const Result<void> again = engine_->create();
  EXPECT_TRUE(again) << again.error().text;
}

TEST_F(MediaEngineTest, SeekLands) {
  make_engine();
  engine_->set_source(track_);
  ASSERT_TRUE(pump_until([&] { return loaded() || saw(media_event::kError); }, 10000))
      << "events: " << seen_text();
  const HRESULT hr = engine_->seek(2.0);
  if (hr == E_NOTIMPL) GTEST_SKIP() << "this system's media engine cannot seek";
  ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  ASSERT_TRUE(wait_for(media_event::kSeeked, 3000)) << "events: " << seen_text();
  EXPECT_NEAR(engine_->current_time(), 2.0, 0.25);
}

TEST_F(MediaEngineTest, RefusedUrlFallsBackToThePlainPath) {
  // A URL form the engine cannot open, for a file its plain path reaches.
  make_engine([](const fs::path&) { return std::string("file:///nowhere/at/all/tone.mp3"); });
  // Play at once, as the player does at start-up: the retried source plays too.
  engine_->set_source(track_);
  engine_->play();
  ASSERT_TRUE(pump_until([&] { return loaded() || saw(media_event::kError); }, 10000))
      << "events: " << seen_text();
  EXPECT_FALSE(saw(media_event::kError)) << "events: " << seen_text();
  EXPECT_EQ(absorbed_, 1);
  EXPECT_TRUE(engine_->using_plain_paths());
  EXPECT_TRUE(pump_until([&] { return engine_->current_time() > 0.3; }, 5000))
      << "position " << engine_->current_time() << ", events: " << seen_text();
  engine_->pause();

  // From now on the plain path is used at once: nothing more is absorbed.
  seen_.clear();
  engine_->set_source(track_);
  ASSERT_TRUE(pump_until([&] { return loaded() || saw(media_event::kError); }, 10000))
      << "events: " << seen_text();
  EXPECT_FALSE(saw(media_event::kError));
  EXPECT_EQ(absorbed_, 1);
}

TEST_F(MediaEngineTest, MissingFileReportsOneError) {
  make_engine();
  engine_->set_source(dir_ / L"missing.mp3");
  ASSERT_TRUE(wait_for(media_event::kError, 10000)) << "events: " << seen_text();
  pump_for(500);
  EXPECT_EQ(std::count(seen_.begin(), seen_.end(), media_event::kError), 1)
      << "events: " << seen_text();
  EXPECT_FALSE(loaded());
  EXPECT_FALSE(engine_->using_plain_paths());
}

TEST_F(MediaEngineTest, CallsWithoutAnEngineDoNothing) {
  win::MfMediaEngine idle(window_);
  idle.set_source(track_);
  idle.play();
  idle.set_volume(0.5);
  idle.set_current_time(1.0);
  idle.pause();
  EXPECT_EQ(idle.current_time(), 0.0);
  EXPECT_FALSE(idle.absorb_event(media_event::kError));
  pump_for(200);
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
}  // namespace glim
