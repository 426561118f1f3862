#include <benchmark/benchmark.h>

#include <string>

#include "core/base64.hpp"
#include "core/ed25519.hpp"
#include "core/sha256.hpp"
#include "core/update_sign.hpp"
#include "core/update_verify.hpp"

namespace {

glim::Ed25519Seed bench_seed() {
  glim::Ed25519Seed seed{};
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(i + 1);
  return seed;
}

// One update check's verification: envelope, key, signature, manifest rules.
void BM_VerifyEnvelope(benchmark::State& state) {
  const std::string manifest =
      R"({"v": 1, "platform": "windows", "version": "1.0.1", "build": 3, )"
      R"("url": "https://updates.example.net/glimmet-1.0.1.zip", "sha256": ")" +
      std::string(64, 'a') +
      R"(", "size": 12345678, "minOS": "10.0.19041", "notes": "Fresher snow.", "critical": false})";
  const std::string envelope = *glim::sign_envelope(manifest, bench_seed());
  const std::string key =
      glim::base64_encode(glim::ed25519_public_key(bench_seed()), glim::Base64Alphabet::Standard,
                          glim::Base64Padding::Required);
  for (auto _ : state) {
    auto result = glim::verify_envelope(key, envelope, "windows", 2, 22631);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_VerifyEnvelope)->Unit(benchmark::kMicrosecond);

// Package hashing speed in 64 KiB chunks, bytes per second.
void BM_Sha256Chunks(benchmark::State& state) {
  const std::string chunk(64 * 1024, 'x');
  for (auto _ : state) {
    glim::Sha256 hash;
    for (int i = 0; i < 16; ++i) hash.update(chunk);
    benchmark::DoNotOptimize(hash.finish());
  }
  state.SetBytesProcessed(state.iterations() * 16 * static_cast<int64_t>(chunk.size()));
}
BENCHMARK(BM_Sha256Chunks)->Unit(benchmark::kMillisecond);

}  // namespace
