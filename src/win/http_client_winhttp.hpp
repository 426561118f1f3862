// The updater's HTTP client on Windows: WinHTTP, one session per client, the system's proxy
// settings, redirects followed as WinHTTP does by default, error statuses handed back as
// statuses, and the body read in 64 KiB pieces. The settings' timeout is each of WinHTTP's
// four (resolve, connect, send, receive), so a body that stops arriving ends after it with
// ERROR_WINHTTP_TIMEOUT; the overall limit of a download is the caller's.
//
// Implements: HttpClientFactory (WinHttpClientFactory) and HttpClient (WinHttpClient).
// Not implemented: nothing. Falls back: none; a failure is reported with WinHTTP's error.
#pragma once

#include "app/ports/http_client.hpp"

namespace glim::win {

class WinHttpClientFactory final : public HttpClientFactory {
 public:
  std::unique_ptr<HttpClient> create(const HttpClientSettings& settings) override;
};

}  // namespace glim::win
