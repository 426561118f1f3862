#include "core/update_sign.hpp"

#include "core/base64.hpp"
#include "core/json_strict.hpp"
#include "core/update_verify.hpp"

namespace glim {

std::optional<std::string> sign_envelope(std::string_view manifest_text, const Ed25519Seed& seed) {
  const Ed25519Signature sig = ed25519_sign(seed, manifest_text);
  std::string envelope = "{\"manifest\":" + format_json_string(manifest_text) + ",\"sig\":\"" +
                         base64_encode(sig, Base64Alphabet::Standard, Base64Padding::Required) +
                         "\"}";
  // Text that is not UTF-8 cannot be carried in a JSON string unchanged.
  const std::optional<Envelope> back = parse_envelope(envelope);
  if (!back || back->manifest != manifest_text) return std::nullopt;
  return envelope;
}

}  // namespace glim
