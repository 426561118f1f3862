// The system port on Windows. Paths travel as UTF-16 all the way to the API, so a profile
// folder with any letters in its name works; text crosses into the portable code as UTF-8.
#include <windows.h>
// windows.h first: the shell headers build on it.
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <system_error>
#include <vector>

#include "app/ports/system.hpp"
#include "win/wide.hpp"

namespace glim {
namespace {

// Longest path the wide API takes.
constexpr DWORD kMaxWidePath = 32768;
// One WriteFile/ReadFile call moves at most this much, well inside a DWORD.
constexpr DWORD kIoChunk = 1u << 20;

Failure last_error() {
  const DWORD code = GetLastError();
  return fail(win::error_text(code), static_cast<int32_t>(code));
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  bool close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

bool write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() < kIoChunk ? static_cast<DWORD>(bytes.size()) : kIoChunk;
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

FaultReporter g_fault_reporter = nullptr;

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
  if (FaultReporter report = g_fault_reporter) {
    char description[96];
    const EXCEPTION_RECORD* record = info != nullptr ? info->ExceptionRecord : nullptr;
    std::snprintf(description, sizeof description, "unhandled exception 0x%08lX at %p",
                  record != nullptr ? static_cast<unsigned long>(record->ExceptionCode) : 0ul,
                  record != nullptr ? record->ExceptionAddress : nullptr);
    report(description);
  }
  return EXCEPTION_CONTINUE_SEARCH;  // let the system end the process as it would have
}

class WindowsSystem final : public SystemPort {
 public:
  std::optional<std::filesystem::path> known_folder(KnownFolder which) override {
    const KNOWNFOLDERID& id =
        which == KnownFolder::RoamingAppData ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData;
    PWSTR folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &folder);
    std::optional<std::filesystem::path> result;
    if (SUCCEEDED(hr) && folder != nullptr) result = std::filesystem::path(folder);
    CoTaskMemFree(folder);  // owed even when the call failed
    return result;
  }

  std::filesystem::path temp_folder() override {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n > buffer.size()) {
      buffer.resize(n);
      n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (n == 0 || n > buffer.size()) return std::filesystem::path(L".");
    return std::filesystem::path(std::wstring(buffer.data(), n));
  }

  // The folders inherit the per-user folder's access list, which is the user's already.
  Result<void> create_folders(const std::filesystem::path& folder) override {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ec.message(), ec.value());
    return {};
  }

  Result<std::string> read_file(const std::filesystem::path& file) override {
    Handle h(CreateFileW(file.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return last_error();
    std::string bytes;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(h.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
        return last_error();
      if (got == 0) break;
      bytes.append(chunk.data(), got);
    }
    return bytes;
  }

  Result<void> write_file_durably(const std::filesystem::path& file,
                                  std::string_view bytes) override {
    Handle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return last_error();
    if (!write_all(h.get(), bytes)) return last_error();
    // The data must be on the disk before the rename makes it the real file.
    if (!FlushFileBuffers(h.get())) return last_error();
    if (!h.close()) return last_error();
    return {};
  }

  Result<void> replace_file(const std::filesystem::path& from,
                            const std::filesystem::path& to) override {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return last_error();
    return {};
  }

  Result<void> append_file(const std::filesystem::path& file, std::string_view bytes) override {
    Handle h(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return last_error();
    if (!write_all(h.get(), bytes)) return last_error();
    return {};
  }

  uint64_t system_file_time() override {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  }

  CivilDate local_today() override {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay};
  }

  std::optional<std::filesystem::path> executable_path() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return std::nullopt;
      if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
      // Truncated: try again with more room, up to the longest path there can be.
      if (buffer.size() >= kMaxWidePath) return std::nullopt;
      buffer.resize(buffer.size() * 2 > kMaxWidePath ? kMaxWidePath : buffer.size() * 2);
    }
  }

  bool has_environment_variable(std::string_view name) override {
    // An empty variable also reports length 0; only the error code tells it from a missing one.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(win::to_wide(name).c_str(), nullptr, 0);
    return n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }

  std::vector<std::string> preferred_languages() override {
    // A list of NUL-terminated names ending in an empty one: "de-DE\0en-US\0\0".
    ULONG count = 0;
    ULONG units = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &units) || units == 0) {
      return {};
    }
    std::vector<wchar_t> names(units);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &units)) return {};
    std::vector<std::string> out;
    for (const wchar_t* name = names.data(); name < names.data() + names.size() && *name != 0;
         name += wcslen(name) + 1) {
      out.push_back(win::to_utf8(name));
    }
    return out;
  }

  std::vector<std::string> command_line_arguments() override {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (argv == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(win::to_utf8(argv[i]));
    LocalFree(argv);
    return args;
  }

  void shell_open(std::string_view url) override {
    ShellExecuteW(nullptr, L"open", win::to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

  void install_fault_reporter(FaultReporter report) override {
    g_fault_reporter = report;
    SetUnhandledExceptionFilter(on_unhandled_exception);
  }
};

}  // namespace

SystemPort& native_system() {
  static WindowsSystem system;
  return system;
}

}  // namespace glim
