#include "win/single_instance.hpp"

#include <string>

#include "win/message_window.hpp"
#include "win/wide.hpp"

namespace glim::win {

SingleInstance::SingleInstance(const wchar_t* name) {
  mutex_ = CreateMutexW(nullptr, TRUE, name);
  another_ = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  owned_ = mutex_ != nullptr && !another_;
}

SingleInstance::~SingleInstance() {
  if (mutex_ == nullptr) return;
  if (owned_) ReleaseMutex(mutex_);
  CloseHandle(mutex_);
}

bool SingleInstance::wait_for_other(DWORD ms) {
  if (mutex_ == nullptr || owned_) return owned_;
  const DWORD r = WaitForSingleObject(mutex_, ms);
  owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  return owned_;
}

bool hand_over(std::string_view text, ULONG_PTR id) {
  HWND running = FindWindowW(kMessageWindowClass, nullptr);
  if (running == nullptr) return false;
  const std::wstring wide = to_wide(text);
  COPYDATASTRUCT data{};
  data.dwData = id;
  data.cbData = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
  data.lpData = const_cast<wchar_t*>(wide.data());
  DWORD_PTR result = 0;
  // The outcome does not matter: a hung instance cannot be helped from here.
  SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                      kHandOverTimeoutMs, &result);
  return true;
}

}  // namespace glim::win
