// glim-sign-manifest SECRET_KEY_FILE MANIFEST_FILE [ENVELOPE_FILE]
// Signs the manifest file's exact bytes and writes the envelope the update server sends
// (to stdout without ENVELOPE_FILE). The envelope is checked with the same verification
// the program runs, so a manifest the program would refuse is never published.
#include <cstdio>
#include <string>
#include <variant>

#include "core/update_sign.hpp"
#include "core/update_verify.hpp"
#include "tool_io.hpp"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s SECRET_KEY_FILE MANIFEST_FILE [ENVELOPE_FILE]\n", argv[0]);
    return 2;
  }
  const auto seed = glim::tools::read_secret_key(argv[1]);
  if (!seed) {
    std::fprintf(stderr, "%s: not a secret key file\n", argv[1]);
    return 1;
  }
  const auto manifest = glim::tools::read_whole_file(argv[2]);
  if (!manifest) {
    std::perror(argv[2]);
    return 1;
  }
  const auto envelope = glim::sign_envelope(*manifest, *seed);
  if (!envelope) {
    std::fprintf(stderr, "%s: the manifest is not UTF-8\n", argv[2]);
    return 1;
  }
  const auto parsed = glim::parse_manifest(*manifest);
  const std::string platform = parsed ? parsed->platform : "";
  // Running build 0 and an unknown Windows build: every other rule applies.
  const auto check =
      glim::verify_envelope(glim::tools::public_key_text(*seed), *envelope, platform, 0, 0);
  if (const auto* error = std::get_if<glim::UpdateError>(&check)) {
    std::fprintf(stderr, "%s: the program would refuse this manifest: %s\n", argv[2],
                 glim::describe(*error).c_str());
    return 1;
  }
  if (argc == 4) {
    if (!glim::tools::write_whole_file(argv[3], *envelope + "\n")) {
      std::perror(argv[3]);
      return 1;
    }
  } else {
    std::printf("%s\n", envelope->c_str());
  }
  return 0;
}
