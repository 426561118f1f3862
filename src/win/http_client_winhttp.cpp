/*
 * Performs HTTP GET requests through WinHTTP for the updater; the factory hands out a
 * WinHttpClient that keeps only its settings. Each get call opens its own session, connection and
 * request handles, which close in reverse order when they go out of scope. It splits the URL into
 * host and path, reports the numeric status to on_status, then streams the body to on_data. Either
 * handler returning false ends the call with success. Every WinHTTP failure returns the thread's
 * last error together with its message text.
 */
#include "win/http_client_winhttp.hpp"

#include <windows.h>
// windows.h first.
#include <winhttp.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "win/wide.hpp"

namespace glim::win {
namespace {

// Size of the read buffer, and so the largest chunk on_data ever receives: 65536 bytes.
constexpr DWORD kPiece = 64 * 1024;

// WinHTTP's own errors (12xxx) have their texts in winhttp.dll, not in the system's table.
std::string winhttp_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // ALLOCATE_BUFFER makes FormatMessage store a LocalAlloc'd pointer in `buffer`, hence the cast
  // of &buffer and the LocalFree below; the module's table is searched before the system's.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  // Message texts end in a line break; trimming trailing CR, LF and spaces keeps the appended "
  // (code)" on the same line.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return error_text(code);
  return to_utf8(text) + " (" + std::to_string(code) + ")";
}

// Must run straight after the failing WinHTTP call, before anything else can overwrite the
// thread's last error.
Failure last_failure() {
  const DWORD code = GetLastError();
  return fail(winhttp_error_text(code), static_cast<int32_t>(code));
}

// Owns one HINTERNET and cannot be copied, so each handle is closed once; declared session,
// connection, request, they close request first.
struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle) : h(handle) {}
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

  Result<void> get(std::string_view url, const StatusHandler& on_status,
                   const DataHandler& on_data) override {
    const std::wstring agent = to_wide(settings_.user_agent);
    // The automatic proxy (Windows 8.1 on) where the system has it, else the configured one.
    Handle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    // If automatic proxy detection is refused, opens again with the default proxy, assigning the
    // field directly.
    if (session.h == nullptr) {
      session.h = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (session.h == nullptr) return last_failure();
    // The same value serves all four timeouts: 30 seconds gives 30000 ms each.
    const int timeout_ms = static_cast<int>(settings_.timeout_seconds * 1000);
    WinHttpSetTimeouts(session.h, timeout_ms, timeout_ms, timeout_ms, timeout_ms);

    const std::wstring wide_url = to_wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 makes WinHttpCrackUrl point into wide_url instead of copying, so the strings
    // are copied out at once below.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return last_failure();
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // A URL with only a scheme and host has an empty path and query, so the request asks for "/".
    if (target.empty()) target = L"/";

    Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
    if (connection.h == nullptr) return last_failure();
    // Any scheme but HTTPS goes unencrypted, on the port cracked from the URL.
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Handle request(WinHttpOpenRequest(connection.h, L"GET", target.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (request.h == nullptr) return last_failure();
    if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr)) {
      return last_failure();
    }

    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return last_failure();
    }
    // A false from on_status skips the body and still returns success.
    if (!on_status(static_cast<uint16_t>(status))) return {};

    // A server that promised a length and hung up early must not look like a whole body.
    std::optional<uint64_t> promised;
    wchar_t length_text[32] = {};
    // The size is given in bytes, not characters; without the header `promised` stays empty and
    // the length check is skipped.
    DWORD length_size = sizeof(length_text);
    if (WinHttpQueryHeaders(request.h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                            length_text, &length_size, WINHTTP_NO_HEADER_INDEX)) {
      promised = std::wcstoull(length_text, nullptr, 10);
    }

    std::vector<uint8_t> piece(kPiece);
    uint64_t received = 0;
    for (;;) {
      DWORD got = 0;
      if (!WinHttpReadData(request.h, piece.data(), kPiece, &got)) return last_failure();
      // A read of zero bytes marks the end of the body.
      if (got == 0) break;
      received += got;
      if (!on_data(std::span<const uint8_t>(piece.data(), got))) return {};
    }
    // Promised 1000 bytes but received 600 fails; receiving more than promised is not checked.
    if (promised && received < *promised) {
      return fail("the connection closed before the whole answer arrived");
    }
    return {};
  }

 private:
  HttpClientSettings settings_;
};

}  // namespace

std::unique_ptr<HttpClient> WinHttpClientFactory::create(const HttpClientSettings& settings) {
  return std::make_unique<WinHttpClient>(settings);
}

}  // namespace glim::win
