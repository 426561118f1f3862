#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "app/file_digest.hpp"
#include "core/sha256.hpp"

namespace glim {
namespace {

namespace fs = std::filesystem;

TEST(FileDigest, HashesFilesAcrossChunkBoundaries) {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("glim-digest-" + std::to_string(rd()));
  fs::create_directories(dir);
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{200000}}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 % 253);
    const fs::path file = dir / ("package-" + std::to_string(size) + ".zip");
    std::ofstream(file, std::ios::binary) << data;
    const auto result = sha256_file(file);
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->sha256, to_hex(sha256(data))) << size;
    EXPECT_EQ(result->size, size);
  }
  const auto missing = sha256_file(dir / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().text.empty());
  fs::remove_all(dir);
}

TEST(FileDigest, PackageMatchesOnlyExactDigestAndSize) {
  const std::string hex = to_hex(sha256("package"));
  Manifest m;
  m.sha256 = hex;
  m.size = 7;
  EXPECT_TRUE(package_matches({hex, 7}, m));
  EXPECT_FALSE(package_matches({hex, 8}, m));
  std::string other = hex;
  other[63] = other[63] == '0' ? '1' : '0';
  EXPECT_FALSE(package_matches({other, 7}, m));
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  m.sha256 = upper;
  EXPECT_FALSE(package_matches({hex, 7}, m));
}

}  // namespace
}  // namespace glim
