#include "app/strings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "core/settings.hpp"

namespace glim {
namespace {

std::set<std::string> placeholders_of(const nlohmann::json& value) {
  static const std::regex placeholder(R"(\{[a-z_]+\})");
  std::set<std::string> out;
  const auto add = [&](const std::string& text) {
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
         it != std::sregex_iterator(); ++it) {
      out.insert(it->str());
    }
  };
  if (value.is_string()) add(value.get<std::string>());
  if (value.is_object()) {
    for (const auto& [form, text] : value.items()) add(text.get<std::string>());
  }
  return out;
}

std::set<std::string> forms_for(std::string_view code) {
  if (code == "ja" || code == "zh-Hans" || code == "ko") return {"other"};
  if (code == "pl" || code == "ru" || code == "uk") return {"one", "few", "many", "other"};
  return {"one", "other"};
}

// Every language holds every English key, in the same shape, with the same placeholders and
// the plural forms its rule can ask for; and nothing English lacks.
TEST(Strings, EveryLanguageIsComplete) {
  const auto languages = embedded_languages();
  ASSERT_GE(languages.size(), 15u);  // English, thirteen translations, the pseudo-locale
  ASSERT_EQ(languages[0].code, "en");
  const nlohmann::json english = nlohmann::json::parse(languages[0].json);
  for (const EmbeddedLanguage& language : languages) {
    SCOPED_TRACE(std::string(language.code));
    const nlohmann::json table = nlohmann::json::parse(language.json);
    for (const auto& [key, value] : english.items()) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(table.contains(key)) << "missing";
      const nlohmann::json& mine = table.at(key);
      ASSERT_EQ(mine.is_object(), value.is_object());
      EXPECT_EQ(placeholders_of(mine), placeholders_of(value));
      if (mine.is_object()) {
        std::set<std::string> forms;
        for (const auto& [form, text] : mine.items()) forms.insert(form);
        EXPECT_EQ(forms, language.code == kPseudoLanguage ? forms_for("en")
                                                          : forms_for(language.code));
      }
    }
    for (const auto& [key, value] : table.items()) EXPECT_TRUE(english.contains(key)) << key;
  }
}

// The setting accepts exactly the table's languages.
TEST(Strings, TheSettingKnowsEveryLanguage) {
  std::vector<std::string> codes = language_codes();
  std::sort(codes.begin(), codes.end());
  std::vector<std::string> known(std::begin(kLanguageCodes), std::end(kLanguageCodes));
  std::sort(known.begin(), known.end());
  EXPECT_EQ(codes, known);
}

TEST(Strings, LookupFillsPlaceholdersAndFallsBackToEnglish) {
  EXPECT_EQ(tr("en", "tray.install_update", {{"version", "1.2.0"}}),
            "Install update\u2026 (v1.2.0)");
  EXPECT_EQ(tr("de", "tray.quit"), "glimmet beenden");
  EXPECT_EQ(tr("xx", "tray.quit"), "Quit glimmet");  // an unknown language is English
  EXPECT_EQ(tr("de", "no.such.key"), "no.such.key");
  EXPECT_EQ(tr("qps-ploc", "tray.quit").front(), '[');
  EXPECT_EQ(tr("qps-ploc", "tray.quit").back(), ']');
}

TEST(Strings, PluralFormsAndGrouping) {
  struct Case {
    const char* language;
    uint64_t n;
    const char* want;
  };
  const Case cases[] = {
      {"en", 1, "1 snowman built"},
      {"en", 6, "6 snowmen built"},
      {"en", 18217, "18 217 snowmen built"},
      {"de", 18217, "18.217 Schneemänner gebaut"},
      {"pl", 1, "1 bałwan ulepiony"},
      {"pl", 3, "3 bałwany ulepione"},
      {"pl", 5, "5 bałwanów ulepionych"},
      {"pl", 22, "22 bałwany ulepione"},
      {"pl", 1235, "1235 bałwanów ulepionych"},
      {"ru", 1, "1 снеговик слеплен"},
      {"ru", 21, "21 снеговик слеплен"},
      {"ru", 3, "3 снеговика слеплено"},
      {"ru", 11, "11 снеговиков слеплено"},
      {"ru", 12345, "12\u00A0345 снеговиков слеплено"},
      {"fr", 0, "0 bonhomme de neige construit"},
      {"ja", 18217, "雪だるまを18,217個作りました"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tr_count(c.language, "tray.tooltip_snowmen", c.n), c.want)
        << c.language << " " << c.n;
  }
  EXPECT_EQ(format_count("es", 1234), "1234");
  EXPECT_EQ(format_count("es", 12345), "12.345");
  EXPECT_EQ(format_count("fr", 1234567), "1\u202F234\u202F567");
  EXPECT_EQ(format_count("en", 999), "999");
}

TEST(Strings, PreferredLanguagesPickTheFirstMatch) {
  using List = std::vector<std::string>;
  EXPECT_EQ(match_language(List{"de-AT", "fr-FR"}), "de");
  EXPECT_EQ(match_language(List{"pt-PT", "en-US"}), "pt-BR");  // region falls back to the base
  EXPECT_EQ(match_language(List{"PT_br"}), "pt-BR");
  EXPECT_EQ(match_language(List{"zh-TW", "ja-JP"}), "ja");  // no Traditional Chinese
  EXPECT_EQ(match_language(List{"zh-Hans-CN"}), "zh-Hans");
  EXPECT_EQ(match_language(List{"zh-CN"}), "zh-Hans");
  EXPECT_EQ(match_language(List{"qps-ploc"}), "qps-ploc");
  EXPECT_EQ(match_language(List{"sv-SE", "fi-FI"}), "en");
  EXPECT_EQ(match_language(List{}), "en");

  EXPECT_EQ(locale_tag("de_DE.UTF-8@euro"), "de-DE");
  EXPECT_EQ(locale_tag("C.UTF-8"), "");
  static std::map<std::string, std::string> env;
  const auto get = [](const char* name) -> std::string_view {
    const auto it = env.find(name);
    return it == env.end() ? std::string_view() : std::string_view(it->second);
  };
  env = {{"LANG", "ja_JP.UTF-8"}};
  EXPECT_EQ(environment_languages(get), List{"ja-JP"});
  env = {{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "uk_UA.UTF-8"}};
  EXPECT_EQ(environment_languages(get), List{"uk-UA"});
  env = {{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "C"}};
  EXPECT_EQ(environment_languages(get), List{});
}

TEST(Strings, EnglishTemplatesTranslateWithTheirValues) {
  const std::string english = "Couldn't download the update (HTTP 503).";
  EXPECT_EQ(translate_english("de", english),
            tr("de", "update.download_failed", {{"why", "HTTP 503"}}));
  EXPECT_NE(translate_english("de", english), english);
  // A fixed text wins over a template it also fits.
  EXPECT_EQ(translate_english("de", tr("en", "update.no_program")), tr("de", "update.no_program"));
  EXPECT_EQ(translate_english("de", "Something nobody wrote."), "Something nobody wrote.");
  EXPECT_EQ(translate_english("en", english), english);
}

}  // namespace
}  // namespace glim
