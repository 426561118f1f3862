#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/log.hpp"
#include "app/panic.hpp"
#include "core/fatal.hpp"
#include "unit/app_test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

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
#ifdef _WIN32
  // GoogleTest's death tests on Windows make a temporary file through the ANSI API, which
  // cannot spell a non-ASCII profile folder; the public profile folder is ASCII everywhere.
  void SetUp() override {
    saved_tmp_ = testing::get_env("TMP");
    saved_temp_ = testing::get_env("TEMP");
    const std::string public_folder = testing::get_env("PUBLIC").value_or("C:\\Users\\Public");
    testing::set_env("TMP", public_folder.c_str());
    testing::set_env("TEMP", public_folder.c_str());
  }
  void TearDown() override {
    testing::set_env("TMP", saved_tmp_ ? saved_tmp_->c_str() : nullptr);
    testing::set_env("TEMP", saved_temp_ ? saved_temp_->c_str() : nullptr);
  }
  std::optional<std::string> saved_tmp_, saved_temp_;
#endif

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
        fatal("ball id");
      },
      "");
  EXPECT_EQ(logged(), "panic: ball id\n");
}

#ifndef _WIN32
// The real system, except that the first line appended to the log dies of a fatal signal, as
// a fault inside a log line would, with the log's lock held.
class FirstAppendFaults final : public testing::ForwardingSystem {
 public:
  Result<void> append_file(const std::filesystem::path& file, std::string_view bytes) override {
    if (!faulted_) {
      faulted_ = true;
      std::raise(SIGSEGV);
    }
    return real().append_file(file, bytes);
  }

 private:
  bool faulted_ = false;
};

TEST_F(PanicHook, APanicInsideALogLineIsStillWrittenAndNeverWaits) {
  FirstAppendFaults system;
  const Log faulty{system, profile.folder_name()};
  EXPECT_DEATH(
      {
        install_panic_hook(native_system(), faulty);
        // Were the panic to wait for the lock its own thread holds, this ends the wait.
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(5));
          std::_Exit(3);
        }).detach();
        faulty.line("an ordinary line");
      },
      "");
  EXPECT_EQ(logged(), "panic: fatal signal SIGSEGV on the main thread\n");
}
#endif

#ifdef _WIN32
// Runs after the hook's filter and ends the process quietly, where the system would start a
// crash report (or, under Wine, a debugger dumping its whole state).
LPTOP_LEVEL_EXCEPTION_FILTER g_hook_filter = nullptr;
LONG WINAPI end_quietly_after_hook(EXCEPTION_POINTERS* info) {
  if (g_hook_filter != nullptr && g_hook_filter(info) == EXCEPTION_CONTINUE_SEARCH)
    TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

TEST_F(PanicHook, UnhandledStructuredException) {
  EXPECT_DEATH(
      {
        install_panic_hook(native_system(), log);
        g_hook_filter = SetUnhandledExceptionFilter(end_quietly_after_hook);
        RaiseException(0xE0474C4D, EXCEPTION_NONCONTINUABLE, 0, nullptr);
      },
      "");
  const std::string line = logged();
  EXPECT_EQ(line.rfind("panic: unhandled exception 0xE0474C4D at ", 0), 0u) << line;
  EXPECT_NE(line.find(" on the main thread\n"), std::string::npos) << line;
}
#else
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
