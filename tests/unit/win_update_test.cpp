// The updater's Windows adapters against the real system under Wine: WinHTTP against a
// loopback server, process start, version resources and Authenticode lookups.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h.
#include <gtest/gtest.h>
#include <windows.h>

#include <winhttp.h>
#include <winioctl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "win/file_system_win32.hpp"
#include "win/file_identity_wintrust.hpp"
#include "win/http_client_winhttp.hpp"
#include "win/process_launcher_win32.hpp"
#include "win/wide.hpp"

namespace glim {
namespace {

// A loopback server that answers each connection with the next canned response (sent as it
// is, so a test can promise more than it sends) and keeps the requests it read.
class CannedServer {
 public:
  // `hold_ms`: how long each connection stays open after its response was sent.
  explicit CannedServer(std::vector<std::string> responses, int hold_ms = 0) {
    // Starts Winsock 2.2 for this object's lifetime; the destructor's WSACleanup balances it, so
    // two servers alive at once simply nest the count.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for any free port; getsockname below reads back the one chosen, so
    // url() can name it and runs never need a fixed port.
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    // A backlog of 4 lets further connections queue while the thread is still serving an earlier
    // one.
    listen(listener_, 4);
    int len = sizeof(addr);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Serves exactly one connection per canned response, in order, then the thread ends; a failed
    // accept ends it early, which is how the destructor stops a server that got fewer connections
    // than responses.
    thread_ = std::thread([this, hold_ms, responses = std::move(responses)] {
      for (const std::string& response : responses) {
        const SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        std::string request;
        char buffer[4096];
        // Reads only until the blank line that ends the headers; the GET requests here carry no
        // body, so nothing more is awaited, and a peer that closes first leaves what already
        // arrived.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = recv(s, buffer, sizeof(buffer), 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        // Pushed before the response goes out, so once the client has read the response this
        // request is already stored.
        requests_.push_back(request);
        // Loops because send may take fewer bytes than asked; the response goes out exactly as
        // built, so a promised length larger than the body is what the client meets.
        for (size_t sent = 0; sent < response.size();) {
          const int n =
              send(s, response.data() + sent, static_cast<int>(response.size() - sent), 0);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        // Keeping the socket open after sending leaves the client waiting for bytes that never
        // come; without the hold the close would end its read at once.
        if (hold_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        // Shutting down both ways before closing gives the client an orderly end of stream instead
        // of a bare close.
        shutdown(s, SD_BOTH);
        closesocket(s);
      }
    });
  }
  // Closing the listener first makes a pending accept fail, so the join below cannot hang when
  // fewer connections came than responses.
  ~CannedServer() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  // The numeric IPv4 loopback address matches the socket bound above.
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

// Builds a full response with Content-Length and Connection: close; for example answer(200, "OK",
// "abc", 10) announces 10 bytes but carries 3, leaving the client 7 short.
std::string answer(int status, std::string_view reason, std::string_view body,
                   size_t promised = std::string::npos) {
  const size_t length = promised == std::string::npos ? body.size() : promised;
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// Everything one GET produced: the call's result, the status if the status callback ran, the body
// pieces joined, and the largest single piece handed over.
struct Exchange {
  Result<void> result = {};
  std::optional<uint16_t> status;
  std::string body;
  size_t largest_piece = 0;
};

// Both callbacks return true so the transfer always runs to its end; the user agent and wait limit
// go to the factory, not to the request.
Exchange fetch(const std::string& url, uint32_t timeout_seconds = 600) {
  win::WinHttpClientFactory factory;
  auto client = factory.create({"glimmet-windows/1.0.0", timeout_seconds});
  Exchange e;
  e.result = client->get(
      url,
      [&](uint16_t s) {
        e.status = s;
        return true;
      },
      [&](std::span<const uint8_t> piece) {
        e.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        // The largest piece shows whether the body was streamed in parts or delivered whole.
        e.largest_piece = std::max(e.largest_piece, piece.size());
        return true;
      });
  return e;
}

TEST(WinHttp, BodyArrivesInPiecesWithTheUserAgentAndErrorStatusesAreStatuses) {
  // 300 KiB of varying bytes, far larger than one piece, so any lost, repeated or reordered piece
  // changes the comparison below.
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  CannedServer server({answer(200, "OK", big), answer(404, "Not Found", "gone")});
  Exchange ok = fetch(server.url("/api/v1/update?platform=windows&build=2"));
  EXPECT_TRUE(ok.result.ok()) << ok.result.error().text;
  EXPECT_EQ(ok.status, std::optional<uint16_t>(200));
  EXPECT_TRUE(ok.body == big);
  // With pieces of at most 64 KiB, the 300 KiB body needs at least five of them.
  EXPECT_LE(ok.largest_piece, 64u * 1024u);

  Exchange missing = fetch(server.url("/missing"));
  // A 404 is a delivered status, not a failure of the call itself.
  EXPECT_TRUE(missing.result.ok());
  EXPECT_EQ(missing.status, std::optional<uint16_t>(404));

  ASSERT_EQ(server.requests().size(), 2u);
  // rfind at position 0 returns 0 only when the request line stands at the very start of the
  // request.
  EXPECT_EQ(
      server.requests()[0].rfind("GET /api/v1/update?platform=windows&build=2 HTTP/1.1\r\n", 0),
      0u);
  EXPECT_NE(server.requests()[0].find("User-Agent: glimmet-windows/1.0.0\r\n"), std::string::npos);
}

TEST(WinHttp, BodyCutShortAndRefusedConnectionAreFailures) {
  std::string url;
  {
    // Promises 1000 bytes, sends 500 and closes, so the body ends 500 bytes short after a 200
    // status.
    CannedServer server({answer(200, "OK", std::string(500, 'x'), 1000)});
    // The URL outlives the server so the refused case below reuses a port that nothing listens on
    // any more.
    url = server.url("/package.zip");
    Exchange cut = fetch(url);
    EXPECT_EQ(cut.status, std::optional<uint16_t>(200));
    ASSERT_FALSE(cut.result.ok());
    EXPECT_FALSE(cut.result.error().text.empty());
  }
  // The server is gone: nothing listens on its port any more.
  Exchange refused = fetch(url);
  // A refused connection never reaches the status callback.
  EXPECT_FALSE(refused.status);
  ASSERT_FALSE(refused.result.ok());
  EXPECT_FALSE(refused.result.error().text.empty());
}

TEST(WinHttp, ABodyThatStopsArrivingEndsAfterTheWaitLimit) {
  // Half the promised body, then a silent open connection for 4 s.
  CannedServer server({answer(200, "OK", std::string(500, 'x'), 1000)}, 4000);
  const auto started = std::chrono::steady_clock::now();
  // A 1 s wait limit against a 4 s hold: finishing under 3.5 s shows the limit ended the read, not
  // the server's close.
  Exchange stalled = fetch(server.url("/package.zip"), 1);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(stalled.status, std::optional<uint16_t>(200));
  // Windows hands over what arrived; Wine waits to fill the 64 KiB piece and loses it.
  EXPECT_LE(stalled.body.size(), 500u);
  ASSERT_FALSE(stalled.result.ok());
  // ERROR_WINHTTP_TIMEOUT on Windows; Wine passes the socket's WSAETIMEDOUT on.
  EXPECT_TRUE(stalled.result.error().code == ERROR_WINHTTP_TIMEOUT ||
              stalled.result.error().code == WSAETIMEDOUT)
      << stalled.result.error().code << " " << stalled.result.error().text;
  EXPECT_LT(took, 3.5) << "ended by the server's close, not by the wait limit";
}

std::filesystem::path system_folder() {
  wchar_t buffer[MAX_PATH];
  // Uses the returned length so the path takes none of the buffer's unused tail.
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
  // Exactly two dots means the version text has three dot-separated parts.
  EXPECT_EQ(std::count(kernel->version.begin(), kernel->version.end(), '.'), 2);
  EXPECT_FALSE(identity.file_version(own_exe()));
  EXPECT_FALSE(identity.file_version(system_folder() / "no-such-file.exe"));
  // An unsigned file has no signer.
  EXPECT_FALSE(identity.file_signer(own_exe()));
  EXPECT_FALSE(identity.file_signer(system_folder() / "no-such-file.exe"));
}

TEST(WinProcess, StartsAProgramAndReportsTheSystemsTextOnFailure) {
  win::WinProcessLauncher launcher;
  // cmd.exe /c exit starts and ends at once; only a successful start is checked.
  const Result<void> started = launcher.start(system_folder() / "cmd.exe", {"/c", "exit"});
  EXPECT_TRUE(started.ok()) << started.error().text;
  const Result<void> missing =
      launcher.start(system_folder() / "no-such-program.exe", {"--updated"});
  ASSERT_FALSE(missing.ok());
  // The code is the system's own error for the missing program, passed through unchanged.
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(missing.error().text.empty());
}

TEST(WinProcess, ArgumentsAreQuotedAsTheRuntimeSplitsThem) {
  // Plain words stay as they are; spaces or an empty argument get quotes; inner quotes get a
  // backslash; a trailing backslash is doubled so it does not escape the closing quote.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"--updated", L"--updated"},
      {L"C:\\Program Files\\glimmet\\glimmet.exe", L"\"C:\\Program Files\\glimmet\\glimmet.exe\""},
      {L"", L"\"\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"ends in \\", L"\"ends in \\\\\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(win::quote_argument(in), out);
}

// --- The file-system port ------------------------------------------------------------

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path;
  TempFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    // Non-ASCII letters exercise wide paths; the process id and tick count keep repeated or
    // concurrent runs in separate folders.
    path = fs::path(std::wstring(buffer, n)) /
           (L"glim-files-\u00e4\u0436-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64()));
    fs::create_directories(path);
  }
  ~TempFolder() {
    // Removed with the port itself: std::filesystem would follow the links made here.
    (void)win::WinFileSystem().remove_tree(path);
  }
};

void write(const fs::path& file, std::string_view text) {
  // Binary mode writes the text byte for byte, with no newline translation.
  std::ofstream(file, std::ios::binary) << text;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A directory junction (a mount-point reparse point) from `link` to `target`, as
// "mklink /J" makes it; false when the system refuses.
bool make_junction(const fs::path& link, const fs::path& target) {
  // The link begins as an empty directory; the reparse data written below turns it into the
  // junction.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Backup semantics are needed to open a directory, and opening the reparse point opens the link
  // itself rather than its target.
  const HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    RemoveDirectoryW(link.c_str());
    return false;
  }
  // REPARSE_DATA_BUFFER's mount-point form (ntifs.h, which MinGW lacks): tag, data length,
  // reserved, then the substitute name (\??\ + path) and the print name, both terminated.
  const std::wstring substitute = L"\\??\\" + target.wstring();
  const std::wstring print = target.wstring();
  const size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  // 8 header bytes (tag, data length, reserved) plus 8 bytes of name offsets and lengths, then the
  // names.
  std::vector<uint8_t> buffer(8 + 8 + names);
  auto put16 = [&](size_t at, size_t v) {
    buffer[at] = static_cast<uint8_t>(v & 0xff);
    buffer[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The data length counts everything after the 8-byte header: the offset fields and both names.
  put16(4, 8 + names);
  // The substitute name starts at offset 0 of the name area; lengths exclude the terminator.
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  // The print name starts just past the substitute's terminator.
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL ok =
      DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                      nullptr, 0, &returned, nullptr);
  CloseHandle(h);
  // On failure the plain directory is removed so no empty folder is left where the link should be.
  if (!ok) RemoveDirectoryW(link.c_str());
  return ok != FALSE;
}

bool make_folder_symlink(const fs::path& link, const fs::path& target) {
  constexpr DWORD kDirectory = 0x1;     // SYMBOLIC_LINK_FLAG_DIRECTORY
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), kDirectory | kUnprivileged)) return false;
  // Wine 8 answers TRUE and makes nothing.
  const DWORD attributes = GetFileAttributesW(link.c_str());
  // The attribute check catches a call that reports success yet leaves no link.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(WinFileSystem, LinksAreRemovedAsLinksAndNeverDescendedInto) {
  struct Kind {
    const char* name;
    bool (*make)(const fs::path&, const fs::path&);
  };
  const Kind kinds[] = {{"junction", make_junction}, {"folder symbolic link", make_folder_symlink}};
  // Counts the kinds this system could create, so the test is skipped only when it made none.
  int made = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TempFolder tmp;
    const fs::path target = tmp.path / L"elsewhere";
    fs::create_directories(target / "inner");
    write(target / "precious.txt", "keep me");
    write(target / "inner" / "deep.txt", "keep me too");
    const fs::path tree = tmp.path / L"Music.old";
    fs::create_directories(tree / "sub");
    write(tree / "sub" / "old.mp3", "old carol");
    // A kind the system refuses is noted and skipped, not failed.
    if (!kind.make(tree / "sub" / "link", target)) {
      std::cout << kind.name << ": this system makes none\n";
      continue;
    }
    ++made;
    win::WinFileSystem files;
    EXPECT_FALSE(files.is_real_folder(tree / "sub" / "link"));
    EXPECT_TRUE(files.exists(tree / "sub" / "link"));
    const std::vector<FolderEntry> listed = files.list(tree / "sub");
    // The folder holds old.mp3 and the link.
    ASSERT_EQ(listed.size(), 2u);
    for (const FolderEntry& e : listed) {
      // A link lists as Other, never as a folder, so a walk over the listing does not step into
      // it.
      EXPECT_EQ(e.kind, e.name == "link" ? FolderEntry::Kind::Other : FolderEntry::Kind::File)
          << e.name;
    }
    // A link on its own: only the link goes.
    const fs::path second = tmp.path / L"second";
    ASSERT_TRUE(kind.make(second, target));
    // A link given directly to remove_tree is removed as a link; its target keeps its files.
    EXPECT_TRUE(files.remove_tree(second).ok());
    EXPECT_FALSE(files.exists(second));
    EXPECT_EQ(read(target / "precious.txt"), "keep me");
    // A link inside a tree: the tree goes, what the link points at stays.
    const Result<void> removed = files.remove_tree(tree);
    EXPECT_TRUE(removed.ok()) << removed.error().text;
    EXPECT_FALSE(files.exists(tree));
    // These reads would fail had remove_tree followed the link into the target.
    EXPECT_EQ(read(target / "precious.txt"), "keep me");
    EXPECT_EQ(read(target / "inner" / "deep.txt"), "keep me too");
  }
  // The walk itself is shown on a fake tree (FileTree in the portable suite).
  if (made == 0) GTEST_SKIP() << "this system makes neither junctions nor folder links";
}

TEST(WinFileSystem, FoldersFilesRenamesAndCopiesWithTheSystemsText) {
  TempFolder tmp;
  win::WinFileSystem files;
  const fs::path deep = tmp.path / L"a" / L"\u00e9t\u00e9" / L"c";
  EXPECT_TRUE(files.create_folders(deep).ok());
  EXPECT_TRUE(files.is_real_folder(deep));
  // Creating an existing folder succeeds, while creating one where a file stands fails.
  EXPECT_TRUE(files.create_folder(deep).ok());  // already a folder: fine
  write(tmp.path / "file.txt", "one");
  EXPECT_FALSE(files.create_folder(tmp.path / "file.txt").ok());
  EXPECT_FALSE(files.is_real_folder(tmp.path / "file.txt"));

  // Renaming never replaces; copying does.
  write(tmp.path / "other.txt", "two");
  const Result<void> clash = files.rename(tmp.path / "file.txt", tmp.path / "other.txt");
  ASSERT_FALSE(clash.ok());
  // Renaming onto an existing file fails with the system's already-exists code instead of
  // replacing it.
  EXPECT_EQ(clash.error().code, ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(clash.error().text.empty());
  EXPECT_TRUE(files.rename(tmp.path / "file.txt", deep / "moved.txt").ok());
  // Copying onto other.txt replaces its "two" with "one".
  EXPECT_TRUE(files.copy_file(deep / "moved.txt", tmp.path / "other.txt").ok());
  EXPECT_EQ(read(tmp.path / "other.txt"), "one");

  // A read-only file is still removed with its tree.
  write(deep / "locked.txt", "ro");
  // A read-only file refuses plain deletion, yet the tree holding it must still go.
  SetFileAttributesW((deep / "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(files.remove_tree(tmp.path / L"a").ok());
  EXPECT_FALSE(files.exists(tmp.path / L"a"));
  // Removing a tree that is already gone succeeds, unlike remove_file on a missing file.
  EXPECT_TRUE(files.remove_tree(tmp.path / L"a").ok());  // nothing there
  const Result<void> missing = files.remove_file(tmp.path / "missing.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(files.remove_file(tmp.path / "other.txt").ok());
  EXPECT_FALSE(files.exists(tmp.path / "other.txt"));
}

}  // namespace
}  // namespace glim
