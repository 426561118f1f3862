// Replaces the global allocation functions with ones that can count, for the checks that a
// warmed-up world steps without touching the heap (a test and a benchmark). Include it in
// exactly one file of a program: the replacements are definitions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace glim::counting_new {

inline thread_local bool counting = false;
inline thread_local uint64_t allocations = 0;

inline void* allocate(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

// The allocations this thread made while `work` ran.
uint64_t allocations_while(const auto& work) {
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations;
}

}  // namespace glim::counting_new

void* operator new(std::size_t size) { return glim::counting_new::allocate(size); }
void* operator new[](std::size_t size) { return glim::counting_new::allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
