#include "linux/process_launcher_posix.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace glim {

Result<void> PosixProcessLauncher::start(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // glibc reports a failed exec here, not as an exit of the child.
  const int rc = posix_spawn(&pid, words[0].c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(std::generic_category().message(rc), rc);
  // Reap the child whenever it ends, so it never lingers as a zombie; we never wait for it.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace glim
