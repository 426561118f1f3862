// One instance per logon: a second start sees the first, and an updated program waits for
// the old one to go (or gives up after its time).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win/single_instance.hpp"

namespace glim {
namespace {

constexpr const wchar_t* kTestMutex = L"Local\\glimmet-test.single-instance";

// The running instance, on a thread of its own (a mutex is re-entrant for its owner thread).
class OldInstance {
 public:
  explicit OldInstance(DWORD hold_ms) {
    thread_ = std::thread([this, hold_ms] {
      win::SingleInstance first(kTestMutex);
      owned_ = first.owned();
      started_ = true;
      Sleep(hold_ms);
    });
    while (!started_) Sleep(1);
  }
  ~OldInstance() { thread_.join(); }
  bool owned() const { return owned_; }

 private:
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> owned_{false};
};

TEST(SingleInstance, TheUpdatedProgramWaitsForTheOldOne) {
  OldInstance old(300);
  ASSERT_TRUE(old.owned());
  win::SingleInstance second(kTestMutex);
  EXPECT_TRUE(second.another_running());
  EXPECT_FALSE(second.owned());
  const DWORD t0 = GetTickCount();
  EXPECT_TRUE(second.wait_for_other(win::kUpdatedWaitMs));
  EXPECT_TRUE(second.owned());
  EXPECT_LT(GetTickCount() - t0, 5000u);
}

TEST(SingleInstance, GivesUpWhenTheOldOneStays) {
  OldInstance old(1500);
  win::SingleInstance second(kTestMutex);
  ASSERT_TRUE(second.another_running());
  EXPECT_FALSE(second.wait_for_other(100));
  EXPECT_FALSE(second.owned());
}

TEST(SingleInstance, AloneOwnsTheMutex) {
  win::SingleInstance only(kTestMutex);
  EXPECT_FALSE(only.another_running());
  EXPECT_TRUE(only.owned());
}

}  // namespace
}  // namespace glim
