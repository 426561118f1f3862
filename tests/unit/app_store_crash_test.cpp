// A process killed in the middle of saving must leave a settings file that reads back whole:
// either the last complete save or the one before, never a torn mix. Natively only: the
// child is forked and killed with SIGKILL at random moments.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "app/log.hpp"
#include "app/store.hpp"
#include "core/json_strict.hpp"
#include "unit/app_test_support.hpp"

namespace glim {
namespace {

constexpr int kKills = 300;
// Long enough that a save takes several writes' worth of time to land.
constexpr std::size_t kPadding = 16 * 1024;

Settings numbered(uint64_t n) {
  Settings s;
  s.lastTrack = "save " + std::to_string(n) + " " + std::string(kPadding, 'x');
  s.lastPosition = static_cast<double>(n);
  s.snowing = n % 2 == 0;
  return s;
}

TEST(StoreCrash, KilledWhileSavingLeavesAWholeFile) {
  testing::TempProfile profile;
  const Log log(native_system(), profile.folder_name());
  const Store store(native_system(), log, profile.folder_name());
  const std::filesystem::path file = store.data_dir() / kSettingsFileName;

  // Kills are spread over about six saves' time, measured here because a save's flush to
  // disk costs anything from well under a millisecond to tens of them.
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t n = 0; n < 5; ++n) store.save_settings(numbered(n));
  const auto save_us = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count() /
                       5;
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int64_t> delay_us(0, 6 * save_us + 100);
  std::set<double> seen;
  uint64_t next = 1;
  int survived = 0;
  for (int kill_no = 0; kill_no < kKills; ++kill_no) {
    const uint64_t first = next;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (uint64_t n = first;; ++n) store.save_settings(numbered(n));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;

    const std::string text = testing::read_text(file);
    ASSERT_TRUE(parse_json_strict(text).has_value())
        << "kill " << kill_no << " (seed " << seed << ") tore the file: " << text.substr(0, 80);
    const Settings read = Settings::from_json(text);
    ASSERT_EQ(read.to_json(), text) << "kill " << kill_no << " (seed " << seed << ")";
    ASSERT_EQ(read, numbered(static_cast<uint64_t>(read.lastPosition)));
    seen.insert(read.lastPosition);
    // Later children number their saves past anything an earlier one could have reached.
    next = first + 1000000;
    ++survived;
  }
  // The children got saves through, so the kills landed amid real work.
  EXPECT_GE(seen.size(), 10u);
  EXPECT_EQ(testing::read_text(log.file()), "<missing>") << "a save failed";
  std::printf(
      "survived %d kills while saving; %zu distinct saves observed; %lld us per save "
      "(seed %u)\n",
      survived, seen.size(), static_cast<long long>(save_us), seed);
}

}  // namespace
}  // namespace glim

#endif  // _WIN32
