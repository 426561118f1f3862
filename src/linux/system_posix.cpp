// The system port on POSIX systems, shared by the Linux hosts and the native tests. Per-user
// folders follow the XDG base directories: roaming data in $XDG_CONFIG_HOME (~/.config), local
// data in $XDG_STATE_HOME (~/.local/state). The program's folders are 0700 and its files 0600,
// and a stored file is never opened through a symbolic link.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>

#include "app/os_helpers.hpp"
#include "app/ports/system.hpp"
#include "app/strings.hpp"

extern char** environ;

namespace glim {
namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000u;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

Failure errno_failure(int err) { return fail(std::generic_category().message(err), err); }

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the error close found, if any (delayed write errors show here).
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// An XDG variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
    return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return std::filesystem::path(home) / fallback;
}

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
// Opens of stored files: never through a link, never inherited by a started program.
constexpr int kStoredFileFlags = O_NOFOLLOW | O_CLOEXEC;

// A folder only this user may enter: a real folder (not a link), the user's own, closed to
// group and others.
bool is_private_folder(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// Another version may have made the file with wider rights; the next write narrows them. A
// file of someone else's (an administrator's copy) is written as it is.
void make_private(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != kPrivateFile)
    (void)::fchmod(fd, kPrivateFile);
}

// A fresh folder of this process's in the temporary folder, made 0700 by mkdtemp; "." when
// even that fails.
std::filesystem::path make_private_temp_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "glimmet-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::filesystem::path(".");
  return std::filesystem::path(pattern);
}

FaultReporter g_fault_reporter = nullptr;

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    default: return "signal";
  }
}

// Best effort: writing the log is not async-signal-safe, but the process is going down
// anyway and the line is worth the risk. The handler was reset on entry, so re-raising
// ends the process with the signal's usual outcome.
void on_fatal_signal(int sig) {
  if (FaultReporter report = g_fault_reporter) {
    const std::string description = std::string("fatal signal ") + signal_name(sig);
    report(description);
  }
  ::raise(sig);
}

class PosixSystem final : public SystemPort {
 public:
  std::optional<std::filesystem::path> known_folder(KnownFolder which) override {
    return which == KnownFolder::RoamingAppData ? xdg_folder("XDG_CONFIG_HOME", ".config")
                                                : xdg_folder("XDG_STATE_HOME", ".local/state");
  }

  std::filesystem::path temp_folder() override {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && runtime[0] == '/' && is_private_folder(runtime))
      return std::filesystem::path(runtime);
    // Made once: every fallback folder of this run is the same one.
    static const std::filesystem::path made = make_private_temp_folder();
    return made;
  }

  Result<void> create_folders(const std::filesystem::path& folder) override {
    std::filesystem::path so_far;
    for (const std::filesystem::path& part : folder) {
      so_far /= part;
      if (::mkdir(so_far.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
        return errno_failure(errno);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno_failure(errno);
    if (!S_ISDIR(st.st_mode)) return errno_failure(ENOTDIR);
    // A folder an older version made 0755 becomes private; a link the user made to keep the
    // files elsewhere is left as it is.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
      (void)::chmod(folder.c_str(), kPrivateFolder);
    return {};
  }

  Result<std::string> read_file(const std::filesystem::path& file) override {
    Fd fd(::open(file.c_str(), O_RDONLY | kStoredFileFlags));
    if (fd.get() < 0) return errno_failure(errno);
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_failure(errno);
      }
      if (n == 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  Result<void> write_file_durably(const std::filesystem::path& file,
                                  std::string_view bytes) override {
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kStoredFileFlags, kPrivateFile));
    if (fd.get() < 0) return errno_failure(errno);
    make_private(fd.get());
    if (int err = write_all(fd.get(), bytes)) return errno_failure(err);
    if (::fsync(fd.get()) != 0) return errno_failure(errno);
    if (int err = fd.close_checked()) return errno_failure(err);
    return {};
  }

  Result<void> replace_file(const std::filesystem::path& from,
                            const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure(errno);
    // The rename itself lives in the folder's entry list; flush that too so it survives a
    // power cut. A folder that cannot be flushed does not undo the rename.
    Fd dir(::open(to.parent_path().empty() ? "." : to.parent_path().c_str(),
                  O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
    return {};
  }

  Result<void> append_file(const std::filesystem::path& file, std::string_view bytes) override {
    Fd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | kStoredFileFlags, kPrivateFile));
    if (fd.get() < 0) return errno_failure(errno);
    make_private(fd.get());
    if (int err = write_all(fd.get(), bytes)) return errno_failure(err);
    return {};
  }

  uint64_t system_file_time() override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ticks_since_1970 =
        static_cast<int64_t>(now.tv_sec) * 10000000 + static_cast<int64_t>(now.tv_nsec) / 100;
    const int64_t ticks = ticks_since_1970 + static_cast<int64_t>(kUnixEpochAsFileTime);
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
  }

  CivilDate local_today() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  std::optional<std::filesystem::path> executable_path() override {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
  }

  bool has_environment_variable(std::string_view name) override {
    return std::getenv(std::string(name).c_str()) != nullptr;
  }

  std::vector<std::string> preferred_languages() override {
    return environment_languages([](const char* name) -> std::string_view {
      const char* value = std::getenv(name);
      return value == nullptr ? std::string_view() : std::string_view(value);
    });
  }

  std::vector<std::string> command_line_arguments() override {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    bool program_name = true;
    while (std::getline(in, arg, '\0')) {
      if (!program_name) args.push_back(arg);
      program_name = false;
    }
    return args;
  }

  void shell_open(std::string_view url) override {
    // The shell backgrounds xdg-open, so only the short-lived shell is waited for and no
    // child is left to reap.
    const std::string link(url);
    const char* argv[] = {"/bin/sh", "-c",         "xdg-open \"$1\" >/dev/null 2>&1 &",
                          "sh",      link.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) ==
        0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  void install_fault_reporter(FaultReporter report) override {
    g_fault_reporter = report;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);
  }
};

}  // namespace

SystemPort& native_system() {
  static PosixSystem system;
  return system;
}

}  // namespace glim
