// One running instance per user logon: the named mutex, the hand-over of a second start's
// text to the running instance's message window, and the wait of a freshly updated program
// for the old one to go.
#pragma once

#include <windows.h>

#include <string_view>

namespace glim::win {

inline constexpr const wchar_t* kInstanceMutexName = L"Local\\glimmet.single-instance";
// How long the updated program waits for the old instance to close.
inline constexpr DWORD kUpdatedWaitMs = 15000;
// How long a second start waits for the running instance to take its text.
inline constexpr UINT kHandOverTimeoutMs = 3000;

class SingleInstance {
 public:
  // Creates (or opens) the mutex, initially owned when this process made it.
  explicit SingleInstance(const wchar_t* name = kInstanceMutexName);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Another process holds (or held) the mutex when this one asked.
  bool another_running() const { return another_; }
  // Waits up to `ms` for the other instance to release the mutex; true when this process owns
  // it now (also when the other one ended without releasing it).
  bool wait_for_other(DWORD ms);
  bool owned() const { return owned_; }

 private:
  HANDLE mutex_ = nullptr;
  bool another_ = false;
  bool owned_ = false;
};

// Sends `text` (UTF-8) to the running instance's message window as WM_COPYDATA with the
// identifier `id`, UTF-16 without a terminator. False when no such window exists; a hung or
// refusing instance counts as reached.
bool hand_over(std::string_view text, ULONG_PTR id);

}  // namespace glim::win
