// The updater's Windows adapters against the real system under Wine: WinHTTP against a
// loopback server, process start, version resources and Authenticode lookups.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "win/file_trust.hpp"
#include "win/http_winhttp.hpp"
#include "win/process_win.hpp"
#include "win/wide.hpp"

namespace glim {
namespace {

// A loopback server that answers each connection with the next canned response (sent as it
// is, so a test can promise more than it sends) and keeps the requests it read.
class CannedServer {
 public:
  explicit CannedServer(std::vector<std::string> responses) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(listener_, 4);
    int len = sizeof(addr);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, responses = std::move(responses)] {
      for (const std::string& response : responses) {
        const SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = recv(s, buffer, sizeof(buffer), 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        requests_.push_back(request);
        for (size_t sent = 0; sent < response.size();) {
          const int n =
              send(s, response.data() + sent, static_cast<int>(response.size() - sent), 0);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        shutdown(s, SD_BOTH);
        closesocket(s);
      }
    });
  }
  ~CannedServer() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Only once the exchange is over.
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> requests_;
};

std::string answer(int status, std::string_view reason, std::string_view body,
                   size_t promised = std::string::npos) {
  const size_t length = promised == std::string::npos ? body.size() : promised;
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

struct Exchange {
  Result<void> result = {};
  std::optional<uint16_t> status;
  std::string body;
  size_t largest_piece = 0;
};

Exchange fetch(const std::string& url) {
  win::WinHttpClientFactory factory;
  auto client = factory.create({"glimmet-windows/1.0.0", 600});
  Exchange e;
  e.result = client->get(
      url,
      [&](uint16_t s) {
        e.status = s;
        return true;
      },
      [&](std::span<const uint8_t> piece) {
        e.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        e.largest_piece = std::max(e.largest_piece, piece.size());
        return true;
      });
  return e;
}

TEST(WinHttp, BodyArrivesInPiecesWithTheUserAgentAndErrorStatusesAreStatuses) {
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  CannedServer server({answer(200, "OK", big), answer(404, "Not Found", "gone")});
  Exchange ok = fetch(server.url("/api/v1/update?platform=windows&build=2"));
  EXPECT_TRUE(ok.result.ok()) << ok.result.error().text;
  EXPECT_EQ(ok.status, std::optional<uint16_t>(200));
  EXPECT_TRUE(ok.body == big);
  EXPECT_LE(ok.largest_piece, 64u * 1024u);

  Exchange missing = fetch(server.url("/missing"));
  EXPECT_TRUE(missing.result.ok());
  EXPECT_EQ(missing.status, std::optional<uint16_t>(404));

  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(
      server.requests()[0].rfind("GET /api/v1/update?platform=windows&build=2 HTTP/1.1\r\n", 0),
      0u);
  EXPECT_NE(server.requests()[0].find("User-Agent: glimmet-windows/1.0.0\r\n"), std::string::npos);
}

TEST(WinHttp, BodyCutShortAndRefusedConnectionAreFailures) {
  std::string url;
  {
    CannedServer server({answer(200, "OK", std::string(500, 'x'), 1000)});
    url = server.url("/package.zip");
    Exchange cut = fetch(url);
    EXPECT_EQ(cut.status, std::optional<uint16_t>(200));
    ASSERT_FALSE(cut.result.ok());
    EXPECT_FALSE(cut.result.error().text.empty());
  }
  // The server is gone: nothing listens on its port any more.
  Exchange refused = fetch(url);
  EXPECT_FALSE(refused.status);
  ASSERT_FALSE(refused.result.ok());
  EXPECT_FALSE(refused.result.error().text.empty());
}

std::filesystem::path system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n));
}

std::filesystem::path own_exe() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n));
}

TEST(WinFileIdentity, VersionResourcesAndSigners) {
  win::WinFileIdentity identity;
  // The system's own DLLs carry version resources; this runner and missing files do not.
  const std::optional<FileVersion> kernel = identity.file_version(system_folder() / "kernel32.dll");
  ASSERT_TRUE(kernel);
  EXPECT_EQ(std::count(kernel->version.begin(), kernel->version.end(), '.'), 2);
  EXPECT_FALSE(identity.file_version(own_exe()));
  EXPECT_FALSE(identity.file_version(system_folder() / "no-such-file.exe"));
  // An unsigned file has no signer.
  EXPECT_FALSE(identity.file_signer(own_exe()));
  EXPECT_FALSE(identity.file_signer(system_folder() / "no-such-file.exe"));
}

TEST(WinProcess, StartsAProgramAndReportsTheSystemsTextOnFailure) {
  win::WinProcessLauncher launcher;
  const Result<void> started = launcher.start(system_folder() / "cmd.exe", {"/c", "exit"});
  EXPECT_TRUE(started.ok()) << started.error().text;
  const Result<void> missing =
      launcher.start(system_folder() / "no-such-program.exe", {"--updated"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(missing.error().text.empty());
}

TEST(WinProcess, ArgumentsAreQuotedAsTheRuntimeSplitsThem) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"--updated", L"--updated"},
      {L"C:\\Program Files\\glimmet\\glimmet.exe", L"\"C:\\Program Files\\glimmet\\glimmet.exe\""},
      {L"", L"\"\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"ends in \\", L"\"ends in \\\\\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(win::quote_argument(in), out);
}

}  // namespace
}  // namespace glim
