#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/log.hpp"
#include "app/panic.hpp"
#include "unit/app_test_support.hpp"

namespace glim {
namespace {

using testing::read_text;
using testing::TempProfile;

// GoogleTest catches exceptions thrown straight from a death test's statement; one that leaves
// a noexcept function goes to std::terminate as an uncaught one would.
void throw_int() { throw 42; }
void call_noexcept(void (*f)()) noexcept { f(); }

class PanicHook : public ::testing::Test {
 protected:
  // The panic line, with the bracketed time cut off.
  std::string logged() const {
    const std::string text = read_text(log.file());
    const std::size_t at = text.find("] panic: ");
    return at == std::string::npos ? text : text.substr(at + 2);
  }

  TempProfile profile;
  Log log{native_system(), profile.folder_name()};
};

TEST_F(PanicHook, UncaughtExceptionOnAWorkerThread) {
  EXPECT_DEATH(
      {
        install_panic_hook(native_system(), log);
        std::thread([] { throw std::runtime_error("update check went wrong"); }).join();
      },
      "");
  const std::string line = logged();
  EXPECT_EQ(line.rfind("panic: uncaught std::runtime_error on thread ", 0), 0u) << line;
  EXPECT_NE(line.find(": update check went wrong\n"), std::string::npos) << line;
}

TEST_F(PanicHook, UncaughtNonStandardExceptionOnTheMainThread) {
  EXPECT_DEATH(
      {
        install_panic_hook(native_system(), log);
        call_noexcept(throw_int);
      },
      "");
  EXPECT_EQ(logged(), "panic: uncaught exception of type int on the main thread\n");
}

TEST_F(PanicHook, BrokenInvariant) {
  EXPECT_DEATH(
      {
        install_panic_hook(native_system(), log);
        panic("ball id");
      },
      "");
  EXPECT_EQ(logged(), "panic: ball id\n");
}

#ifndef _WIN32
TEST_F(PanicHook, FatalSignal) {
  EXPECT_DEATH(
      {
        install_panic_hook(native_system(), log);
        std::raise(SIGSEGV);
      },
      "");
  EXPECT_EQ(logged(), "panic: fatal signal SIGSEGV on the main thread\n");
}
#endif

}  // namespace
}  // namespace glim
