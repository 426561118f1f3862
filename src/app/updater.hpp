// The updater as the App holds it: when to ask the server, what it answered, the download
// in progress and the install that follows. It lives on the UI thread; the check and
// download workers reach it only through its channel, and the waker tells the UI thread
// (a WorkerWake event) that news is waiting for `poll`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ports/file_identity.hpp"
#include "app/ports/file_system.hpp"
#include "app/ports/http_client.hpp"
#include "app/ports/process_launcher.hpp"
#include "app/update_worker.hpp"
#include "core/result.hpp"
#include "core/update_verify.hpp"

namespace glim {

inline constexpr double kFirstCheckDelay = 30.0;
inline constexpr double kCheckInterval = 21600.0;  // six hours
inline constexpr double kResumeCheckDelay = 15.0;
// The previous instance may still be quitting just after an update restarted us: seconds
// after this program's start (the clock itself may count from the machine's boot).
inline constexpr double kCleanupAfter = 5.0;

struct UpdateStatus {
  enum class Kind : uint8_t { Idle, Downloading, Installing, Error };
  Kind kind = Kind::Idle;
  double fraction = 0.0;  // Downloading
  std::string error;      // Error

  static UpdateStatus idle() { return {}; }
  static UpdateStatus downloading(double f) { return {Kind::Downloading, f, {}}; }
  static UpdateStatus installing() { return {Kind::Installing, 1.0, {}}; }
  static UpdateStatus failed(std::string text) { return {Kind::Error, 0.0, std::move(text)}; }

  // The panel's "state": "idle", "downloading", "installing" or "error".
  std::string_view state_name() const;
  // The panel's "progress": the fraction while downloading, 1 while installing, else 0.
  double progress() const;
  bool busy() const { return kind == Kind::Downloading || kind == Kind::Installing; }
  bool operator==(const UpdateStatus&) const = default;
};

struct UpdaterPorts {
  std::shared_ptr<HttpClientFactory> http;
  std::shared_ptr<FileSystem> files;
  std::shared_ptr<FileIdentity> file_identity;
  std::shared_ptr<ProcessLauncher> launcher;
  // The running Windows build, 0 when unknown. Called on the check worker.
  std::function<uint64_t()> windows_build;
  // Posts the wake-up for `poll`; called on the worker threads.
  Waker waker;
  // One line to the log (UI thread only); `debug` says whether diagnostic lines are wanted.
  std::function<void(std::string_view)> log;
  bool debug = false;
};

class Updater {
 public:
  Updater(UpdateIdentity identity, UpdaterPorts ports, double now);
  // Workers still running when the updater goes are left to finish on their own (they
  // hold what they use); the process's end stops them.
  ~Updater() = default;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // The one-second timer: the start-up cleanup, and a check when one is due.
  void tick(double now);
  // Drains the channel. True when something the panel or the tray shows has changed.
  bool poll();
  // Back from sleep: the next check comes within 15 s.
  void after_resume(double now);
  // The panel's "update_install": downloads the available update unless one is on its way.
  void start_install();
  // The proven update waiting to be installed, handed over once.
  std::optional<std::filesystem::path> take_staged();
  // Replaces the running program with the staged update and starts it. Success means the
  // caller quits now; a failure is also the Error status the panel shows.
  Result<void> install_and_restart(const std::filesystem::path& staged);

  const std::optional<Manifest>& available() const { return available_; }
  const UpdateStatus& status() const { return status_; }
  double next_check() const { return next_check_; }
  bool check_running() const { return check_running_; }
  bool cleanup_done() const { return cleanup_done_; }
  const UpdateIdentity& identity() const { return *identity_; }
  // What the last finished check found ("no update", "update available: 1.0.1 build 3", the
  // failure); empty before the first one. The count tells one check from the next.
  const std::string& last_check() const { return last_check_; }
  uint64_t checks_done() const { return checks_done_; }

 private:
  WorkerContext worker_context() const;
  // False when the system would not give us a thread.
  bool spawn(std::function<void()> body);
  void log(std::string_view line) const;
  void debug_log(std::string_view line) const;

  std::shared_ptr<const UpdateIdentity> identity_;
  UpdaterPorts ports_;
  std::shared_ptr<WorkerChannel> channel_;

  std::optional<Manifest> available_;
  std::optional<std::filesystem::path> staged_;
  UpdateStatus status_;
  double next_check_ = 0.0;
  bool check_running_ = false;
  double started_ = 0.0;  // the clock's time when the program started
  bool cleanup_done_ = false;
  // Set once a swap failed after moving the running executable; further attempts end here.
  std::optional<std::string> install_blocked_;
  std::string last_check_;
  uint64_t checks_done_ = 0;
};

}  // namespace glim
