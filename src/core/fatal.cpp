#include "core/fatal.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace glim {
namespace {

void default_fatal(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

// Process-wide by nature: there is one way to die.
std::atomic<FatalHandler> g_handler{nullptr};

}  // namespace

FatalHandler set_fatal_handler(FatalHandler handler) { return g_handler.exchange(handler); }

void fatal(std::string_view message) {
  const FatalHandler handler = g_handler.load();
  (handler != nullptr ? handler : default_fatal)(message);
  std::abort();
}

}  // namespace glim
