/*
 * Pins down the settings document. Settings::to_json writes a fixed text with keys in a set order
 * and numbers in shortest form. Settings::from_json reads it back, clamping numbers and dropping
 * unknown keys, and falls back to full defaults when any member has the wrong type or the text is
 * not one strict JSON object. It also covers clamp on non-finite values, set_by_key's per-key type
 * rules, garland style parsing, and the strict parser's handling of duplicate and very many keys.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/json_strict.hpp"
#include "core/settings.hpp"
#include "support/setting_samples.hpp"

namespace glim {
namespace {

// The exact text written for a default Settings, with a two-space indent and one key per line;
// layout and key order are compared as a whole string.
constexpr const char* kDefaultDocument = R"({
  "snowing": true,
  "snowfall": 0.45,
  "flakeSize": 1.0,
  "wind": 0.0,
  "driftDepth": 1.0,
  "windowSnow": true,
  "garlands": true,
  "garlandStyle": "classic",
  "twinkle": 1.0,
  "dockSnow": true,
  "plow": true,
  "snowballs": true,
  "batterySaver": false,
  "snowOverFullscreen": false,
  "musicOn": false,
  "musicVolume": 0.6,
  "shuffle": true,
  "lastTrack": "",
  "lastPosition": 0.0,
  "panelInBrowser": false,
  "language": "auto"
})";

TEST(SettingsDocument, DefaultsWriteExactly) {
  EXPECT_EQ(Settings{}.to_json(), kDefaultDocument);
  EXPECT_EQ(Settings::from_json(kDefaultDocument), Settings{});
}

// Every field is moved off its default. The track name holds a quote, a backslash, a newline, a
// control byte and non-ASCII bytes, and the position of 1e300 is written and read back unclamped.
TEST(SettingsDocument, RoundTripsEveryField) {
  Settings s;
  s.snowing = false;
  s.snowfall = 0.7;
  s.flakeSize = 1.6;
  s.wind = -0.3;
  s.driftDepth = 0.4;
  s.garlandStyle = GarlandStyle::Candy;
  s.twinkle = 2.5;
  s.musicVolume = 0.0;
  s.lastTrack = "Jingle \"Bells\"\\\n\x01 \xc3\xa9";
  s.lastPosition = 1e300;
  s.panelInBrowser = true;
  s.language = "pt-BR";
  const std::string text = s.to_json();
  EXPECT_NE(text.find("\"wind\": -0.3,"), std::string::npos);
  EXPECT_NE(text.find("\"garlandStyle\": \"candy\","), std::string::npos);
  EXPECT_NE(text.find(R"("lastTrack": "Jingle \"Bells\"\\\n\u0001 )"), std::string::npos);
  EXPECT_EQ(Settings::from_json(text), s);
}

// Each row owns one key and one field: changing the field changes that key alone in the
// document, and the document reads back to the same record. A row with a list of known texts
// reads an unknown one as the default.
TEST(SettingsDocument, EveryRowRoundTripsUnderItsOwnKey) {
  // Defaults parsed as JSON, so each key can be compared one by one.
  const auto defaults = nlohmann::json::parse(Settings{}.to_json());
  for (const SettingRow& row : setting_rows()) {
    Settings s;
    testing::change_member(s, row);
    ASSERT_NE(s, Settings{}) << row.key;
    const std::string text = s.to_json();
    const auto doc = nlohmann::json::parse(text);
    // Changing one member must neither add nor remove a key.
    ASSERT_EQ(doc.size(), defaults.size()) << row.key;
    for (const auto& [key, value] : defaults.items())
      EXPECT_EQ(doc[key] != value, key == row.key) << row.key << " changed " << key;
    EXPECT_EQ(Settings::from_json(text), s) << row.key;

    // Only text fields with a non-empty list of names are tried with an unknown value.
    if (const auto* t = std::get_if<std::string Settings::*>(&row.field); t && !row.names.empty()) {
      s.** t = "not-a-known-value";
      EXPECT_EQ(Settings::from_json(s.to_json()), Settings{}) << row.key;
    }
  }
}

// Numbers use the shortest text that reads back the same value, with .0 added to whole numbers;
// 1e20 keeps exponent form without it.
TEST(SettingsDocument, NumberFormatIsShortestWithFraction) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{1.0, "1.0"},   {0.0, "0.0"},     {-0.3, "-0.3"},
                        {0.45, "0.45"}, {250.0, "250.0"}, {0.1 + 0.2, "0.30000000000000004"},
                        {1e20, "1e+20"}};
  for (const auto& c : cases) EXPECT_EQ(format_json_number(c.value), c.text) << c.value;
}

// Each document is read on its own; the expectation is applied to the defaults.
struct ReadCase {
  const char* name;
  const char* document;
  void (*expect)(Settings&);
};

// Read outcomes: snowfall is held to 0..1, a negative position reverts to 0, an integer is
// accepted for a number field, and unknown keys are skipped whatever they contain.
const ReadCase kReadCases[] = {
    {"empty object", "{}", [](Settings&) {}},
    {"empty text", "", [](Settings&) {}},
    {"whitespace around", " \n\t{\"snowing\": false}\r\n ", [](Settings& s) { s.snowing = false; }},
    {"snowfall above range", R"({"snowfall": 5})", [](Settings& s) { s.snowfall = 1.0; }},
    {"snowfall below range", R"({"snowfall": -2.5})", [](Settings& s) { s.snowfall = 0.0; }},
    {"integer for a number", R"({"wind": 1})", [](Settings& s) { s.wind = 1.0; }},
    {"unknown key kept out", R"({"snowing": false, "sparkles": [1, {"a": null}]})",
     [](Settings& s) { s.snowing = false; }},
    {"negative position", R"({"lastPosition": -3.0})", [](Settings&) {}},
    {"huge position kept", R"({"lastPosition": 1.5e300})",
     [](Settings& s) { s.lastPosition = 1.5e300; }},
    {"valid members together",
     R"({"garlandStyle": "icy", "lastTrack": "a.mp3", "musicVolume": 0.25, "twinkle": 0.1})",
     [](Settings& s) {
       s.garlandStyle = GarlandStyle::Icy;
       s.lastTrack = "a.mp3";
       s.musicVolume = 0.25;
       // A twinkle of 0.1 reads as 0.2, so 0.2 is its lower bound.
       s.twinkle = 0.2;
     }},
    // Rejections: the whole record falls back to defaults, even the valid members.
    {"string for a number", R"({"snowing": false, "snowfall": "0.5"})", [](Settings&) {}},
    {"number for a boolean", R"({"snowfall": 0.9, "snowing": 1})", [](Settings&) {}},
    {"null text", R"({"snowfall": 0.9, "lastTrack": null})", [](Settings&) {}},
    {"capitalised style", R"({"snowfall": 0.9, "garlandStyle": "Warm"})", [](Settings&) {}},
    {"unknown style", R"({"garlandStyle": "gold"})", [](Settings&) {}},
    {"duplicate key", R"({"snowfall": 0.9, "snowfall": 0.9})", [](Settings&) {}},
    {"duplicate unknown key", R"({"snowfall": 0.9, "x": 1, "x": 2})", [](Settings&) {}},
    {"trailing text", R"({"snowfall": 0.9} x)", [](Settings&) {}},
    {"two values", R"({"snowfall": 0.9} {})", [](Settings&) {}},
    {"not an object", R"([{"snowfall": 0.9}])", [](Settings&) {}},
    {"truncated", R"({"snowfall": 0.9)", [](Settings&) {}},
    {"number out of range", R"({"snowfall": 0.9, "wind": 1e999})", [](Settings&) {}},
    {"comment", "{\"snowfall\": 0.9 /* no */}", [](Settings&) {}},
};

// Each case starts from defaults plus its own edits, so a rejected document must equal plain
// defaults.
TEST(SettingsDocument, ReadsOrRejectsWhole) {
  for (const auto& c : kReadCases) {
    Settings expected;
    c.expect(expected);
    EXPECT_EQ(Settings::from_json(c.document), expected) << c.name;
  }
}

TEST(SettingsDocument, UnknownKeyIsGoneAfterSave) {
  const auto s = Settings::from_json(R"({"snowing": false, "legacy": 3})");
  EXPECT_EQ(s.to_json().find("legacy"), std::string::npos);
}

// NaN and infinities take the field's default, while the finite but too large driftDepth of 9 is
// cut to 1.6; a second clamp changes nothing.
TEST(SettingsClamp, NonFiniteTakesDefaultAndIsIdempotent) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Settings s;
  s.snowfall = nan;
  s.flakeSize = inf;
  s.wind = -inf;
  s.driftDepth = 9.0;
  s.twinkle = nan;
  s.musicVolume = inf;
  s.lastPosition = nan;
  s.clamp();
  Settings expected;
  expected.driftDepth = 1.6;
  EXPECT_EQ(s, expected);
  s.clamp();
  EXPECT_EQ(s, expected);
}

TEST(SettingsSetter, KeysAndTypes) {
  using nlohmann::json;
  struct Case {
    const char* key;
    json value;
    bool handled;
    void (*expect)(Settings&);
  };
  // set_by_key returns true for keys it handles even when it refuses the value (an unknown style,
  // a number for the style) or changes no field (startWithWindows). A value of the wrong JSON
  // type, such as 0 for a boolean or a string for a number, returns false. Style names ignore case
  // but language codes must match exactly. musicOn, lastTrack, lastPosition and panelInBrowser are
  // not set this way.
  const Case cases[] = {
      {"snowfall", 0.7, true, [](Settings& s) { s.snowfall = 0.7; }},
      {"wind", -1, true, [](Settings& s) { s.wind = -1.0; }},
      {"driftDepth", 9, true, [](Settings& s) { s.driftDepth = 1.6; }},
      {"musicVolume", 7, true, [](Settings& s) { s.musicVolume = 1.0; }},
      {"snowing", false, true, [](Settings& s) { s.snowing = false; }},
      {"shuffle", false, true, [](Settings& s) { s.shuffle = false; }},
      {"snowOverFullscreen", true, true, [](Settings& s) { s.snowOverFullscreen = true; }},
      {"garlandStyle", "wARm", true, [](Settings& s) { s.garlandStyle = GarlandStyle::Warm; }},
      {"garlandStyle", "warmer", true, [](Settings&) {}},
      {"garlandStyle", 2, true, [](Settings&) {}},
      {"startWithWindows", true, true, [](Settings&) {}},
      {"startWithWindows", 1, false, [](Settings&) {}},
      {"snowfall", "0.7", false, [](Settings&) {}},
      {"snowing", 0, false, [](Settings&) {}},
      {"plow", nullptr, false, [](Settings&) {}},
      {"musicOn", true, false, [](Settings&) {}},
      {"lastTrack", "x", false, [](Settings&) {}},
      {"lastPosition", 3.0, false, [](Settings&) {}},
      {"panelInBrowser", true, false, [](Settings&) {}},
      {"language", "ja", true, [](Settings& s) { s.language = "ja"; }},
      {"language", "xx", true, [](Settings&) {}},  // unknown: automatic
      {"language", "DE", true, [](Settings&) {}},  // the codes are exact
      {"language", 7, false, [](Settings&) {}},
      {"nonsense", 1, false, [](Settings&) {}},
  };
  for (const auto& c : cases) {
    Settings s;
    s.garlands = false;  // shows whether a style change switched them on
    Settings expected = s;
    c.expect(expected);
    // Garlands are switched on in the expectation only when the style actually changed.
    if (std::string_view(c.key) == "garlandStyle" && expected.garlandStyle != s.garlandStyle)
      expected.garlands = true;
    EXPECT_EQ(s.set_by_key(c.key, c.value), c.handled) << c.key << " " << c.value;
    EXPECT_EQ(s, expected) << c.key << " " << c.value;
  }
}

// Any letter case is accepted, but the whole text must be a name: a trailing space, empty text or
// an embedded NUL gives nullopt.
TEST(GarlandStyleParse, WholeWordsInAnyCase) {
  EXPECT_EQ(parse_garland_style("CLASSIC"), GarlandStyle::Classic);
  EXPECT_EQ(parse_garland_style("Icy"), GarlandStyle::Icy);
  EXPECT_EQ(parse_garland_style("candy"), GarlandStyle::Candy);
  EXPECT_EQ(parse_garland_style("candy "), std::nullopt);
  EXPECT_EQ(parse_garland_style(""), std::nullopt);
  EXPECT_EQ(parse_garland_style(std::string_view("warm\0", 5)), std::nullopt);
}

TEST(StrictJson, RejectsNestedDuplicatesAndAcceptsNesting) {
  // A duplicate is rejected at any depth, whether inside an object or an array.
  EXPECT_FALSE(parse_json_strict(R"({"a": {"b": 1, "b": 2}})"));
  EXPECT_FALSE(parse_json_strict(R"([{"b": 1, "b": 2}])"));
  const auto doc = parse_json_strict(R"({"a": [1, {"b": [true, null]}], "c": "d"})");
  ASSERT_TRUE(doc);
  // The accepted document dumps compactly and keeps its key order.
  EXPECT_EQ(doc->dump(), R"({"a":[1,{"b":[true,null]}],"c":"d"})");
}

// A damaged file or a hostile panel message with a hundred thousand keys reads in a moment
// (it once took seconds per read, freezing start-up), keeps the written order, and a
// duplicate as the very last key still rejects it.
TEST(StrictJson, ReadsAHundredThousandKeysInOrderAndStillRejectsALateDuplicate) {
  constexpr int kKeys = 100000;
  // Keys k0 to k99999 with their index as value, each followed by a comma, so the text can end
  // either with a new key k100000 or with a repeat of k5.
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const std::string last = "\"k" + std::to_string(kKeys) + "\":0}";
  const auto doc = parse_json_strict(text + last);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->size(), static_cast<size_t>(kKeys) + 1);
  EXPECT_EQ(doc->begin().key(), "k0");
  EXPECT_EQ((*doc)["k99999"], 99999);
  EXPECT_EQ(std::prev(doc->end()).key(), "k100000");
  // The repeated k5 comes last, after every other key.
  EXPECT_FALSE(parse_json_strict(text + "\"k5\":0}"));
}

}  // namespace
}  // namespace glim
