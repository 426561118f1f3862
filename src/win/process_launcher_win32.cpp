/*
 * Starts a program by joining its path and each argument, widened from UTF-8, into one quoted
 * command line for CreateProcessW. It returns as soon as the process exists, without waiting for
 * it. A failed start carries the system's error text and code.
 */
#include "win/process_launcher_win32.hpp"

#include <windows.h>

#include "win/wide.hpp"

namespace glim::win {

std::wstring quote_argument(std::wstring_view arg) {
  // A non-empty argument with no whitespace or quotes passes unchanged; an empty one still becomes
  // "" so it keeps its place.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(arg);
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    if (ch == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(ch);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

Result<void> WinProcessLauncher::start(const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments) {
  const std::wstring exe = program.wstring();
  std::wstring command_line = quote_argument(exe);
  for (const std::string& a : arguments) command_line += L" " + quote_argument(to_wide(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    const DWORD code = GetLastError();
    return fail(error_text(code), static_cast<int32_t>(code));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

}  // namespace glim::win
