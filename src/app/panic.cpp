#include "app/panic.hpp"

#include <cxxabi.h>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include "core/fatal.hpp"

namespace glim {
namespace {

std::atomic<const Log*> g_panic_log{nullptr};
// The thread that installed the hook is the UI thread; naming it makes the line readable.
std::thread::id g_main_thread;
std::atomic<bool> g_panicking{false};

const Log& panic_log() {
  const Log* log = g_panic_log.load();
  return log != nullptr ? *log : process_log();
}

std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::string this_thread_label() {
  const std::thread::id id = std::this_thread::get_id();
  if (id == g_main_thread) return "the main thread";
  std::ostringstream out;
  out << "thread " << id;
  return out.str();
}

void log_panic_once(std::string_view description) {
  // A panic while logging a panic (or two threads dying together) must not recurse or
  // write twice; the first description is the one that matters.
  if (g_panicking.exchange(true)) return;
  panic_log().line_without_waiting("panic: " + std::string(description));
}

[[noreturn]] void on_terminate() {
  log_panic_once(describe_uncaught(std::current_exception()));
  std::abort();
}

void on_fault(std::string_view description) {
  log_panic_once(std::string(description) + " on " + this_thread_label());
}

}  // namespace

std::string describe_uncaught(std::exception_ptr error) {
  const std::string where = " on " + this_thread_label();
  if (!error) return "terminate without an active exception" + where;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return "uncaught " + demangle(typeid(e).name()) + where + ": " + e.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return "uncaught exception of type " + (type ? demangle(type->name()) : "unknown") + where;
  }
}

void install_panic_hook(SystemPort& system, const Log& log) {
  g_main_thread = std::this_thread::get_id();
  g_panic_log.store(&log);
  std::set_terminate(on_terminate);
  system.install_fault_reporter(on_fault);
  set_fatal_handler(panic);  // broken invariants in the core ("ball id")
}

void panic(std::string_view description) {
  log_panic_once(description);
  std::abort();
}

}  // namespace glim
