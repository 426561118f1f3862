/*
 * Checks Result<T> with the GLIM_TRY and GLIM_TRY_VALUE macros. A failure returns from the
 * enclosing function at once, carrying the first error up unchanged and skipping the rest of that
 * function; success hands on the value, even a move-only one. It also checks value_or's fallback.
 */
#include "core/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace glim {
namespace {

// Counts every call so a test can see which parses ran; a non-digit fails with code 22.
Result<int> parse_digit(char c, int& calls) {
  ++calls;
  if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c, 22);
  return c - '0';
}

// Two digits through GLIM_TRY_VALUE; the second is never looked at when the first fails.
Result<int> parse_pair(const char* text, int& calls) {
  const int tens = GLIM_TRY_VALUE(parse_digit(text[0], calls));
  const int ones = GLIM_TRY_VALUE(parse_digit(text[1], calls));
  return tens * 10 + ones;
}

// reached_end is set only if GLIM_TRY did not return early.
Result<void> check_pair(const char* text, int& calls, bool& reached_end) {
  GLIM_TRY(parse_pair(text, calls));
  reached_end = true;
  return {};
}

TEST(Result, TryPassesTheFirstFailureUpUnchangedAndStopsThere) {
  struct Case {
    const char* text;
    bool ok;
    int value_or_code;
    int calls;
  } cases[] = {
      {"42", true, 42, 2},
      {"x2", false, 22, 1},  // the second digit is never parsed
      {"4y", false, 22, 2},
  };
  for (const Case& c : cases) {
    int calls = 0;
    const Result<int> r = parse_pair(c.text, calls);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    EXPECT_EQ(calls, c.calls) << c.text;
    if (r) {
      EXPECT_EQ(*r, c.value_or_code);
    } else {
      EXPECT_EQ(r.error().code, c.value_or_code);
    }

    calls = 0;
    bool reached_end = false;
    const Result<void> checked = check_pair(c.text, calls, reached_end);
    EXPECT_EQ(checked.ok(), c.ok) << c.text;
    EXPECT_EQ(reached_end, c.ok) << c.text;
    if (!c.ok) {
      // check_pair's error must equal the one parse_pair gave directly, so two layers of macros
      // leave it unchanged.
      EXPECT_EQ(checked.error(), r.error()) << c.text;
    }
  }
}

Result<std::unique_ptr<int>> boxed(int v) {
  if (v < 0) return fail("negative");
  return std::make_unique<int>(v);
}

Result<int> unbox(int v) {
  // The unique_ptr must be moved out of the Result, since it cannot be copied.
  std::unique_ptr<int> p = GLIM_TRY_VALUE(boxed(v));
  return *p + 1;
}

TEST(Result, MoveOnlyValuesAndFallbacks) {
  EXPECT_EQ(*unbox(4), 5);
  ASSERT_FALSE(unbox(-1));
  EXPECT_EQ(unbox(-1).error().text, "negative");

  const Result<std::string> missing = fail("gone", 2);
  EXPECT_EQ(missing.value_or("default"), "default");
  const Result<std::string> present = std::string("here");
  EXPECT_EQ(present.value_or("default"), "here");
}

}  // namespace
}  // namespace glim
