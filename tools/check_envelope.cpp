// glim-check-envelope PUBLIC_KEY ENVELOPE_FILE [RUNNING_BUILD [WINDOWS_BUILD]]
// Runs the program's own verification on a published envelope and prints the accepted
// manifest's facts or the refusal in its debug form (exit status 1).
#include <cstdio>
#include <string>
#include <variant>

#include "core/update_verify.hpp"
#include "tool_io.hpp"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s PUBLIC_KEY ENVELOPE_FILE [RUNNING_BUILD [WINDOWS_BUILD]]\n",
                 argv[0]);
    return 2;
  }
  const auto envelope = glim::tools::read_whole_file(argv[2]);
  if (!envelope) {
    std::perror(argv[2]);
    return 2;
  }
  const uint64_t running = argc > 3 ? std::stoull(argv[3]) : 0;
  const uint64_t windows = argc > 4 ? std::stoull(argv[4]) : 0;
  const auto result = glim::verify_envelope(argv[1], *envelope, "windows", running, windows);
  if (const auto* error = std::get_if<glim::UpdateError>(&result)) {
    std::printf("%s\n", glim::describe(*error).c_str());
    return 1;
  }
  const auto& m = std::get<glim::Manifest>(result);
  std::printf("ok: version %s build %llu, %llu bytes, sha256 %s, %s\n", m.version.c_str(),
              static_cast<unsigned long long>(m.build), static_cast<unsigned long long>(m.size),
              m.sha256.c_str(), m.url.c_str());
  return 0;
}
