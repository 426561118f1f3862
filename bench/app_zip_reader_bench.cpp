#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "app/zip_reader.hpp"
#include "app/zip_writer.hpp"

namespace {

// Inflating a package entry: half text-like, half incompressible, 8 MiB uncompressed.
void BM_ReadDeflatedEntry(benchmark::State& state) {
  std::string data;
  for (int i = 0; data.size() < 4 << 20; ++i) data += "flake " + std::to_string(i % 977) + "\n";
  std::mt19937 gen(1);
  while (data.size() < 8 << 20) data += static_cast<char>(gen());
  glim::ZipWriter writer;
  writer.add_file("glimmet.exe", data);
  auto opened = glim::ZipReader::open_memory(writer.finish());
  const glim::ZipReader& reader = *opened;
  for (auto _ : state) {
    uint64_t total = 0;
    const glim::Result<void> read =
        reader.read(reader.entries()[0], [&](std::span<const uint8_t> chunk) {
          total += chunk.size();
          return glim::Result<void>();
        });
    benchmark::DoNotOptimize(read.ok());
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ReadDeflatedEntry)->Unit(benchmark::kMillisecond);

}  // namespace
