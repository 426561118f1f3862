/*
 * Fetches one URL per call with a fresh cpp-httplib client: it splits the URL into origin and
 * path, sets one timeout for connecting, reading and writing, and follows redirects inside the
 * library. The final status goes to `on_status` and body chunks go to `on_data`. Either handler
 * can stop the transfer by returning false, and that stop counts as success. Library errors come
 * back as short texts.
 */
#include "linux/http_client_httplib.hpp"

#include <httplib.h>

#include <algorithm>

namespace glim {
namespace {

class HttplibClient final : public HttpClient {
 public:
  explicit HttplibClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

  Result<void> get(std::string_view url, const StatusHandler& on_status,
                   const DataHandler& on_data) override {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return fail("relative URL without a base");
    const size_t path_start = url.find('/', scheme_end + 3);
    const std::string origin(url.substr(0, path_start));
    const std::string path =
        path_start == std::string_view::npos ? "/" : std::string(url.substr(path_start));

    httplib::Client client(origin);
    if (!client.is_valid()) return fail("unsupported URL: " + origin);
    // The single `timeout_seconds` setting bounds connecting, reading and writing alike.
    const auto timeout = static_cast<time_t>(settings_.timeout_seconds);
    client.set_connection_timeout(timeout);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    client.set_follow_location(true);
    const httplib::Headers headers{{"User-Agent", settings_.user_agent}};

    // `stopped` lets a library Canceled error caused by a handler be told apart from a real
    // failure; `answered` records whether `on_status` already ran.
    bool stopped = false;
    bool answered = false;
    const httplib::Result result = client.Get(
        path, headers,
        [&](const httplib::Response& response) {
          // Redirects are followed inside the library; only the final answer counts.
          if (response.status >= 300 && response.status < 400 && response.has_header("Location")) {
            return true;
          }
          answered = true;
          // A false return from `on_status` aborts the request before any body is read.
          stopped = !on_status(static_cast<uint16_t>(response.status));
          return !stopped;
        },
        [&](const char* data, size_t length) {
          const auto* bytes = reinterpret_cast<const uint8_t*>(data);
          stopped = !on_data(std::span<const uint8_t>(bytes, length));
          return !stopped;
        });
    if (result) {
      // The library skips the handler for answers that cannot have a body (204, 304).
      if (!answered) (void)on_status(static_cast<uint16_t>(result->status));
      return {};
    }
    // A transfer the handlers stopped on purpose is not reported as a failure.
    if (stopped && result.error() == httplib::Error::Canceled) return {};
    return fail(describe(result.error()));
  }

 private:
  // Common errors get plain sentences; any other error falls back to the library's own name for
  // it.
  static std::string describe(httplib::Error error) {
    switch (error) {
      case httplib::Error::Connection: return "connection refused or unreachable";
      case httplib::Error::Read: return "connection closed before the whole answer arrived";
      case httplib::Error::Write: return "the request could not be sent";
      case httplib::Error::ConnectionTimeout: return "timed out connecting";
      case httplib::Error::SSLConnection: return "TLS connection failed";
      case httplib::Error::SSLServerVerification: return "the server's certificate was refused";
      case httplib::Error::ExceedRedirectCount: return "too many redirects";
      default: return httplib::to_string(error);
    }
  }

  HttpClientSettings settings_;
};

}  // namespace

std::unique_ptr<HttpClient> HttplibClientFactory::create(const HttpClientSettings& settings) {
  return std::make_unique<HttplibClient>(settings);
}

}  // namespace glim
