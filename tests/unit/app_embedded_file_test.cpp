// Extracting a carried file: reuse by content, replacement of a damaged copy, the fallbacks when
// the folder cannot be written, and no transient file left behind in any case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/embedded_file.hpp"
#include "unit/app_test_support.hpp"

namespace glim {
namespace {

using testing::read_text;
using testing::TempProfile;
using testing::write_text;

// The real system, counting writes and able to refuse the final move.
class CountingSystem final : public testing::ForwardingSystem {
 public:
  int writes = 0;
  bool refuse_replace = false;

  Result<void> write_file_durably(const std::filesystem::path& file,
                                  std::string_view bytes) override {
    ++writes;
    return real().write_file_durably(file, bytes);
  }
  Result<void> replace_file(const std::filesystem::path& from,
                            const std::filesystem::path& to) override {
    if (refuse_replace) return fail("access denied");
    return real().replace_file(from, to);
  }
  void shell_open(std::string_view) override {}
  void install_fault_reporter(FaultReporter) override {}
};

constexpr std::string_view kName = "WebView2Loader.dll";
constexpr std::string_view kTransient = "WebView2Loader.4242.tmp";
const std::string kBytes = std::string("MZ\x90\0loader", 10) + std::string(3000, '\x7f');

class EmbeddedFileTest : public ::testing::Test {
 protected:
  TempProfile profile;
  CountingSystem system;
  std::filesystem::path folder = profile.log_dir();
  std::filesystem::path target = folder / std::string(kName);
  std::filesystem::path transient = folder / std::string(kTransient);

  Result<ExtractedFile> extract() {
    return extract_embedded_file(system, folder, kName, kTransient, kBytes);
  }
};

TEST_F(EmbeddedFileTest, WrittenOnceThenReusedWithoutARewrite) {
  auto first = extract();
  ASSERT_TRUE(first.ok()) << first.error().text;
  EXPECT_EQ(first->outcome, ExtractOutcome::Written);
  EXPECT_EQ(first->path, target);
  EXPECT_EQ(read_text(target), kBytes);
  EXPECT_EQ(system.writes, 1);

  auto second = extract();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->outcome, ExtractOutcome::Reused);
  EXPECT_EQ(system.writes, 1);
  EXPECT_FALSE(std::filesystem::exists(transient));
}

TEST_F(EmbeddedFileTest, DamagedCopiesAreReplacedWhateverTheirLength) {
  std::string same_length = kBytes;
  same_length[1500] ^= 0x55;
  for (const std::string& damaged : {same_length, kBytes.substr(0, 100), kBytes + "x"}) {
    write_text(target, damaged);
    auto r = extract();
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->outcome, ExtractOutcome::Written) << damaged.size();
    EXPECT_EQ(read_text(target), kBytes);
    EXPECT_FALSE(std::filesystem::exists(transient));
  }
}

TEST_F(EmbeddedFileTest, RefusedMoveFallsBackToTheExistingFileAndDropsTheTransient) {
  const std::string other = "another instance's copy";
  write_text(target, other);
  system.refuse_replace = true;
  auto r = extract();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->outcome, ExtractOutcome::Fallback);
  EXPECT_EQ(read_text(target), other);
  EXPECT_FALSE(std::filesystem::exists(transient));

  std::filesystem::remove(target);
  auto none = extract();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text, "access denied");
  EXPECT_FALSE(std::filesystem::exists(transient));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(EmbeddedFileTest, UnwritableFolderWithoutACopyFails) {
  // A folder below a plain file can never be created or written.
  write_text(folder / "plain-file", "x");
  auto r = extract_embedded_file(system, folder / "plain-file" / "sub", kName, kTransient, kBytes);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().text.empty());
}

}  // namespace
}  // namespace glim
