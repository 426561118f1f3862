// Shared by the updater suites (Linux): a loopback update server, a throwaway signing key,
// a program folder with a runnable "glimmet.exe", real packages and signed envelopes, and
// a file system that can be told to fail where Windows would (a locked file, a folder the
// user may not write to).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/std_file_system.hpp"
#include "app/updater.hpp"
#include "app/zip_writer.hpp"
#include "core/base64.hpp"
#include "core/sha256.hpp"
#include "core/update_sign.hpp"
#include "linux/http_client_httplib.hpp"
#include "linux/process_launcher_posix.hpp"

namespace glim::testing {

namespace fs = std::filesystem;

inline constexpr std::string_view kTestWebsite = "https://glimmet.example";

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("glim-upd-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// "glimmet.exe" for the tests: a shell script that records its arguments beside itself, with
// its "version resource" and "signature" in comment lines that TextFileIdentity reads.
inline std::string fake_exe(std::string_view version4, std::string_view signer = "") {
  std::string text = "#!/bin/sh\n# version " + std::string(version4) + "\n";
  if (!signer.empty()) text += "# signer " + std::string(signer) + "\n";
  text += "echo \"$@\" > \"$(dirname \"$0\")/started.txt\"\n";
  return text;
}

// Reads what fake_exe wrote: the Windows build reads the version resource and the
// Authenticode signature instead.
class TextFileIdentity final : public FileIdentity {
 public:
  std::optional<FileVersion> file_version(const fs::path& file) override {
    const std::string v = line_after(file, "# version ");
    const size_t dot = v.rfind('.');
    if (v.empty() || dot == std::string::npos) return std::nullopt;
    return FileVersion{v.substr(0, dot), std::stoull(v.substr(dot + 1))};
  }
  std::optional<std::string> file_signer(const fs::path& file) override {
    const std::string s = line_after(file, "# signer ");
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
  }

 private:
  static std::string line_after(const fs::path& file, std::string_view prefix) {
    std::istringstream in(slurp(file));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(prefix)) return line.substr(prefix.size());
    }
    return "";
  }
};

// The real file system, except for the operations a test marks as failing: what a file held
// open by another program, or a folder without write access, does on Windows.
class FaultyFileSystem final : public FileSystem {
 public:
  enum class Op : uint8_t { CreateFolder, RemoveFile, RemoveTree, Rename };

  // Runs before every operation of the port, on the caller's thread: a test can change the
  // files at a chosen moment of the update.
  std::function<void(Op, const fs::path&)> before;

  // `times` failures, then the operation works again.
  void fail(Op op, const fs::path& path, std::string text, int times = 1000) {
    std::lock_guard lock(mutex_);
    faults_[{op, path.lexically_normal().string()}] = Fault{std::move(text), times};
  }

  bool exists(const fs::path& p) override { return real_.exists(p); }
  bool is_real_folder(const fs::path& p) override { return real_.is_real_folder(p); }
  std::vector<FolderEntry> list(const fs::path& p) override { return real_.list(p); }
  Result<void> create_folder(const fs::path& p) override {
    GLIM_TRY(injected(Op::CreateFolder, p));
    return real_.create_folder(p);
  }
  Result<void> create_folders(const fs::path& p) override { return real_.create_folders(p); }
  Result<void> remove_file(const fs::path& p) override {
    GLIM_TRY(injected(Op::RemoveFile, p));
    return real_.remove_file(p);
  }
  Result<void> remove_tree(const fs::path& p) override {
    GLIM_TRY(injected(Op::RemoveTree, p));
    return real_.remove_tree(p);
  }
  Result<void> rename(const fs::path& from, const fs::path& to) override {
    GLIM_TRY(injected(Op::Rename, from));
    return real_.rename(from, to);
  }
  Result<void> copy_file(const fs::path& from, const fs::path& to) override {
    return real_.copy_file(from, to);
  }

 private:
  struct Fault {
    std::string text;
    int times = 0;
  };
  Result<void> injected(Op op, const fs::path& p) {
    if (before) before(op, p);
    std::lock_guard lock(mutex_);
    const auto it = faults_.find({op, p.lexically_normal().string()});
    if (it == faults_.end() || it->second.times == 0) return {};
    --it->second.times;
    return glim::fail(it->second.text);
  }

  StdFileSystem real_;
  std::mutex mutex_;
  std::map<std::pair<Op, std::string>, Fault> faults_;
};

// What the server sends for a package. Trickle: 16 bytes every 50 ms. Stall: half of it,
// then nothing until the server stops.
enum class Delivery : uint8_t { Whole, CutShort, WithExtraBytes, Trickle, Stall };

// The update server on 127.0.0.1 with a port of its own: the check endpoint and the packages.
class UpdateServer {
 public:
  UpdateServer() {
    server_.Get("/api/v1/update", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++checks_;
      last_check_target_ = req.target;
      last_user_agent_ = req.get_header_value("User-Agent");
      res.status = check_status_;
      if (check_status_ == 200) res.set_content(envelope_, "application/json");
    });
    server_.Get(R"(/pkg/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++downloads_;
      last_user_agent_ = req.get_header_value("User-Agent");
      res.status = package_status_;
      if (package_status_ != 200) return;
      if (!package_file_.empty()) {
        serve_file(res, package_file_);
        return;
      }
      std::string body = package_;
      if (delivery_ == Delivery::WithExtraBytes) body += "trailing bytes";
      if (delivery_ == Delivery::Trickle || delivery_ == Delivery::Stall) {
        const size_t stop_at = delivery_ == Delivery::Stall ? body.size() / 2 : body.size();
        res.set_content_provider(
            body.size(), "application/zip",
            [this, body, stop_at](size_t offset, size_t, httplib::DataSink& sink) {
              while (offset >= stop_at && !stopping_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
              if (stopping_ || !sink.is_writable()) return false;
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              sink.write(body.data() + offset, std::min<size_t>(16, stop_at - offset));
              return true;
            });
        return;
      }
      if (delivery_ == Delivery::CutShort) {
        // Promises the whole package, sends half of it and hangs up.
        const std::string half = body.substr(0, body.size() / 2);
        res.set_content_provider(body.size(), "application/zip",
                                 [half](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset < half.size()) {
                                     sink.write(half.data() + offset, half.size() - offset);
                                     return true;
                                   }
                                   return false;
                                 });
        return;
      }
      res.set_content(body, "application/zip");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the accept loop runs would be lost.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServer() { stop(); }

  void stop() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string package_url(std::string_view name = "glimmet-1.0.1.zip") const {
    return base_url() + "/pkg/" + std::string(name);
  }

  void answer_check(int status, std::string envelope = "") {
    std::lock_guard lock(mutex_);
    check_status_ = status;
    envelope_ = std::move(envelope);
  }
  void offer_package(std::string bytes, Delivery delivery = Delivery::Whole, int status = 200) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
    delivery_ = delivery;
    package_status_ = status;
  }
  // Streams the package from a file in 64 KiB pieces instead of holding it in memory.
  void offer_package_file(fs::path file) {
    std::lock_guard lock(mutex_);
    package_file_ = std::move(file);
    package_status_ = 200;
  }

  int checks() const {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  int downloads() const {
    std::lock_guard lock(mutex_);
    return downloads_;
  }
  std::string last_check_target() const {
    std::lock_guard lock(mutex_);
    return last_check_target_;
  }
  std::string last_user_agent() const {
    std::lock_guard lock(mutex_);
    return last_user_agent_;
  }

 private:
  static void serve_file(httplib::Response& res, const fs::path& file) {
    const auto size = static_cast<size_t>(fs::file_size(file));
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    res.set_content_provider(size, "application/zip",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::vector<char> buffer(std::min<size_t>(length, 64 * 1024));
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                               sink.write(buffer.data(), static_cast<size_t>(in->gcount()));
                               return in->gcount() > 0;
                             });
  }

  httplib::Server server_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  int check_status_ = 204;
  std::string envelope_;
  std::string package_;
  fs::path package_file_;
  Delivery delivery_ = Delivery::Whole;
  int package_status_ = 200;
  int checks_ = 0;
  int downloads_ = 0;
  std::string last_check_target_;
  std::string last_user_agent_;
};

// A throwaway signing key: the public half is what the program under test compiles in.
struct TestKey {
  Ed25519Seed seed{};
  TestKey() {
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));
  }
  std::string public_text() const {
    return base64_encode(ed25519_public_key(seed), Base64Alphabet::Standard,
                         Base64Padding::Required);
  }
};

// The manifest as glim-make-package writes it.
inline std::string manifest_text(std::string_view version, uint64_t build, std::string_view url,
                                 std::string_view sha256, uint64_t size) {
  return "{\n  \"v\": 1,\n  \"platform\": \"windows\",\n  \"version\": \"" + std::string(version) +
         "\",\n  \"build\": " + std::to_string(build) + ",\n  \"url\": \"" + std::string(url) +
         "\",\n  \"sha256\": \"" + std::string(sha256) +
         "\",\n  \"size\": " + std::to_string(size) +
         ",\n  \"notes\": \"Fresher snow.\",\n  \"critical\": false\n}\n";
}

inline std::string sign(const TestKey& key, std::string_view manifest) {
  return sign_envelope(manifest, key.seed).value();
}

// A package: "glimmet.exe", a Music folder and a top-level file, as glim-make-package packs
// such a folder.
inline std::string make_package(std::string_view exe, bool with_music = true) {
  ZipWriter zip;
  zip.add_file("glimmet.exe", exe);
  if (with_music) {
    zip.add_directory("Music/");
    zip.add_file("Music/playlist.json", "{\"tracks\": [\"new.mp3\"]}");
    zip.add_file("Music/new.mp3", "new carol");
  }
  zip.add_file("LICENSE.txt", "new licence");
  return zip.finish();
}

inline Manifest manifest_for(std::string_view package, std::string_view url,
                             std::string_view version = "1.0.1", uint64_t build = 3) {
  Manifest m;
  m.v = 1;
  m.platform = "windows";
  m.version = std::string(version);
  m.build = build;
  m.url = std::string(url);
  m.sha256 = to_hex(sha256(package));
  m.size = package.size();
  return m;
}

// Wake-ups from the workers, counted so a test can wait for the next one.
class WakeCounter {
 public:
  Waker waker() {
    return [state = state_] {
      std::lock_guard lock(state->mutex);
      ++state->wakes;
      state->cv.notify_all();
    };
  }
  // Waits until `done` holds, running `on_wake` (what the UI thread does on WM_APP + 2)
  // after every wake-up; false after `seconds`.
  template <class OnWake, class Done>
  bool wait_with(OnWake on_wake, Done done, double seconds = 20.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      on_wake();
      if (done()) return true;
      std::unique_lock lock(state_->mutex);
      const int seen = state_->wakes;
      if (!state_->cv.wait_until(lock, deadline, [&] { return state_->wakes != seen; })) {
        lock.unlock();
        on_wake();
        return done();
      }
    }
  }
  template <class Done>
  bool wait(Updater& updater, Done done, double seconds = 20.0) {
    return wait_with([&] { updater.poll(); }, done, seconds);
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    int wakes = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An installed program: "glimmet.exe" 1.0.0 build 2 with a Music folder, in a scratch folder,
// and everything an Updater for it needs.
struct Installation {
  ScratchFolder scratch;
  fs::path program = scratch.path() / "Program Files" / "glimmet";
  fs::path exe = program / "glimmet.exe";
  fs::path downloads = scratch.path() / "local" / "glimmet" / "update";
  std::shared_ptr<FaultyFileSystem> files = std::make_shared<FaultyFileSystem>();
  std::shared_ptr<TextFileIdentity> identity = std::make_shared<TextFileIdentity>();
  WakeCounter wakes;
  std::vector<std::string> log;
  TestKey key;

  explicit Installation(std::string_view running_signer = "") {
    spit(exe, fake_exe("1.0.0.2", running_signer));
    spit(program / "Music" / "playlist.json", "{\"tracks\": [\"old.mp3\"]}");
    spit(program / "Music" / "old.mp3", "old carol");
    fs::permissions(exe, fs::perms::owner_all);
  }

  UpdateIdentity update_identity(const std::string& base_url) const {
    UpdateIdentity id;
    id.base_url = base_url;
    id.public_key = key.public_text();
    id.website = std::string(kTestWebsite);
    id.exe_path = exe;
    id.download_dir = downloads;
    id.plain_http = PlainHttp::Loopback;  // the test server
    return id;
  }

  UpdaterPorts ports(std::function<uint64_t()> windows_build = [] { return uint64_t{19045}; }) {
    UpdaterPorts p;
    p.http = std::make_shared<HttplibClientFactory>();
    p.files = files;
    p.file_identity = identity;
    p.launcher = std::make_shared<PosixProcessLauncher>();
    p.windows_build = std::move(windows_build);
    p.waker = wakes.waker();
    p.log = [this](std::string_view line) { log.emplace_back(line); };
    p.debug = true;
    return p;
  }

  WorkerContext worker_context(const std::string& base_url) {
    const UpdaterPorts p = ports();
    return WorkerContext{std::make_shared<const UpdateIdentity>(update_identity(base_url)),
                         p.http,
                         p.files,
                         p.file_identity,
                         p.windows_build,
                         std::make_shared<WorkerChannel>(),
                         nullptr};
  }

  bool logged(std::string_view line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

}  // namespace glim::testing
