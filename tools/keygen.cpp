// glim-keygen SECRET_KEY_FILE
// Creates a new update-signing key pair. The secret seed goes into a new file readable
// only by its owner (an existing file is never overwritten); the public key, in the form
// compiled into the program, is printed.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/base64.hpp"
#include "core/ed25519.hpp"
#include "tool_io.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SECRET_KEY_FILE\n", argv[0]);
    return 2;
  }
  // The kernel's generator, which blocks until it is seeded.
  glim::Ed25519Seed seed{};
  if (getrandom(seed.data(), seed.size(), 0) != static_cast<ssize_t>(seed.size())) {
    std::perror("getrandom");
    return 1;
  }

  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string line =
      glim::base64_encode(seed, glim::Base64Alphabet::Standard, glim::Base64Padding::Required) +
      "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (::close(fd) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%s\n", glim::tools::public_key_text(seed).c_str());
  return 0;
}
