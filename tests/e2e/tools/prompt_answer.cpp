// Answers glimmet's runtime-missing prompt the way a user would, for the Wine end-to-end
// suites: waits for the message box titled "glimmet" that mentions the WebView2 Runtime, clicks
// the named button, waits for the box to close and exits 0; exits 1 when no such box appears
// (or does not close) in time.
//   prompt_answer.exe no|yes [seconds]
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

namespace {

BOOL CALLBACK find_text(HWND child, LPARAM found) {
  wchar_t text[1024] = {};
  GetWindowTextW(child, text, 1024);
  if (std::wcsstr(text, L"WebView2 Runtime") != nullptr) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int button = argc > 1 && std::wstring(argv[1]) == L"yes" ? IDYES : IDNO;
  const int seconds = argc > 2 ? _wtoi(argv[2]) : 30;
  for (int i = 0; i < seconds * 20; ++i) {
    for (HWND box = nullptr; (box = FindWindowExW(nullptr, box, L"#32770", L"glimmet"));) {
      bool found = false;
      EnumChildWindows(box, find_text, reinterpret_cast<LPARAM>(&found));
      if (!found) continue;
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      // Done once the box is gone, so whatever the suite does next meets the program again.
      for (int j = 0; j < 100 && IsWindow(box); ++j) Sleep(50);
      return IsWindow(box) ? 1 : 0;
    }
    Sleep(50);
  }
  return 1;
}
