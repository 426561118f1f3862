#include <gtest/gtest.h>

#include <limits>

#include "core/documents.hpp"

namespace glim {
namespace {

TEST(StatsDocument, WritesCompactKeysInOrder) {
  EXPECT_EQ(Stats{}.to_json(), R"({"day":"","landedToday":0,"snowmen":0,"plowTrips":0})");
  const Stats s{"2025-12-14", 18446744073709551615u, 3, 12};
  EXPECT_EQ(
      s.to_json(),
      R"({"day":"2025-12-14","landedToday":18446744073709551615,"snowmen":3,"plowTrips":12})");
  EXPECT_EQ(Stats::from_json(s.to_json()), s);
}

TEST(StatsDocument, ReadsAnyOrderSkipsUnknownDefaultsMissing) {
  const Stats s = Stats::from_json(R"( {"snowmen":4,"extra":[1,{"x":null}],"day":"2025-12-13"} )");
  EXPECT_EQ(s, (Stats{"2025-12-13", 0, 4, 0}));
}

TEST(StatsDocument, RejectsWholeDocumentOnAnyFault) {
  const char* bad[] = {
      "",
      "   ",
      "{",
      "[]",
      "null",
      R"({"day":"2025-12-13","snowmen":-1})",
      R"({"day":"2025-12-13","snowmen":1.5})",
      R"({"day":"2025-12-13","snowmen":2.0})",
      R"({"day":"2025-12-13","snowmen":1e3})",
      R"({"day":"2025-12-13","snowmen":"4"})",
      R"({"day":"2025-12-13","snowmen":18446744073709551616})",
      R"({"day":20251213,"snowmen":4})",
      R"({"day":null,"snowmen":4})",
      R"({"day":"2025-12-13","snowmen":4,"snowmen":5})",
      R"({"day":"2025-12-13","snowmen":4}x)",
      R"({"day":"2025-12-13","snowmen":4}{})",
      R"({"x":{"a":1,"a":2},"snowmen":4})",
  };
  for (const char* text : bad) EXPECT_EQ(Stats::from_json(text), Stats{}) << text;
}

TEST(StatsAddDay, RollsOverOnlyTodaysCount) {
  Stats s{"2025-12-13", 500, 2, 7};
  s.add_day("2025-12-13", 25, 1, 0);
  EXPECT_EQ(s, (Stats{"2025-12-13", 525, 3, 7}));
  s.add_day("2025-12-14", 10, 0, 2);
  EXPECT_EQ(s, (Stats{"2025-12-14", 10, 3, 9}));
  // The very first fold fills in the empty day.
  Stats first;
  first.add_day("2025-12-14", 0, 0, 0);
  EXPECT_EQ(first, (Stats{"2025-12-14", 0, 0, 0}));
}

TEST(DriftsDocument, WritesCompactShortestNumbers) {
  EXPECT_EQ(drifts_to_json({}), "[]");
  EXPECT_EQ(drifts_to_json({{0.0, 0.6, 12.4, 3.0}, {}, {-0.0, 1e21}}),
            "[[0.0,0.6,12.4,3.0],[],[-0.0,1e+21]]");
  const DriftProfiles p{{0.1, 22.0, 7.3}, {5.5}};
  EXPECT_EQ(drifts_from_json(drifts_to_json(p)), p);
}

TEST(DriftsDocument, NonFiniteHeightKeepsTheFileReadable) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string text = drifts_to_json({{1.0, std::numeric_limits<double>::quiet_NaN(), inf}});
  EXPECT_EQ(text, "[[1.0,0.0,0.0]]");
  EXPECT_EQ(drifts_from_json(text), (DriftProfiles{{1.0, 0.0, 0.0}}));
}

TEST(DriftsDocument, ReadsListsOfNumbersIntegersIncluded) {
  EXPECT_EQ(drifts_from_json("[[3, 4.5],[7]]"), (DriftProfiles{{3.0, 4.5}, {7.0}}));
  EXPECT_EQ(drifts_from_json(" [ ] "), DriftProfiles{});
  EXPECT_EQ(drifts_from_json("[[]]"), (DriftProfiles{{}}));
}

TEST(DriftsDocument, RejectsAnythingElse) {
  const char* bad[] = {
      "",       "{}",      "[1,2]",  "[[1,null]]", "[[1,\"2\"]]", "[[1],[[2]]]", "[[1]] [[2]]",
      "[[1],]", "[[NaN]]", "[[1]]x",
  };
  for (const char* text : bad) EXPECT_EQ(drifts_from_json(text), DriftProfiles{}) << text;
}

}  // namespace
}  // namespace glim
