// The publishing side of update envelopes: used by the release tools and the tests, never
// by the running program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ed25519.hpp"

namespace glim {

// {"manifest": <the text as a JSON string>, "sig": <standard Base64 of the signature>}.
// Nothing when the text is not UTF-8: a JSON string could not carry its exact bytes.
std::optional<std::string> sign_envelope(std::string_view manifest_text, const Ed25519Seed& seed);

}  // namespace glim
