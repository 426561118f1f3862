// Real windows for the Windows adapter suites: one window class with the default procedure,
// windows destroyed with their owner object.
#pragma once

#include <windows.h>

namespace glim::testing {

inline constexpr const wchar_t* kTestWindowClass = L"glimmet-test.window";

inline void register_test_window_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kTestWindowClass;
  RegisterClassExW(&wc);  // a second registration fails harmlessly
}

class TestWindow {
 public:
  TestWindow(DWORD style, DWORD ex_style, RECT r, HWND parent = nullptr) {
    register_test_window_class();
    hwnd_ = CreateWindowExW(ex_style, kTestWindowClass, L"glimmet test", style, r.left, r.top,
                            r.right - r.left, r.bottom - r.top, parent, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  }
  ~TestWindow() {
    if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// Lets the window manager and Wine's driver catch up with what the test just did.
inline void pump_messages(DWORD ms = 50) {
  const DWORD end = GetTickCount() + ms;
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

}  // namespace glim::testing
