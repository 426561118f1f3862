// The HTTP client of the Linux hosts and tests: cpp-httplib (with TLS), following
// redirects, error statuses handed back as statuses.
//
// Implements: HttpClientFactory (HttplibClientFactory) and HttpClient. Not implemented: the
// system's proxy settings. Falls back: none.
#pragma once

#include "app/ports/http_client.hpp"

namespace glim {

class HttplibClientFactory final : public HttpClientFactory {
 public:
  std::unique_ptr<HttpClient> create(const HttpClientSettings& settings) override;
};

}  // namespace glim
