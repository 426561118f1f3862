// The user-visible texts in the user's language: one table per language (strings/*.json,
// built into the program), looked up by key with English as the fallback for anything a
// language lacks. Also the rules that go with them: which language a system's preferences
// pick, plural forms and digit grouping for counts. Log lines stay English and never come
// from here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glim {

struct EmbeddedLanguage {
  std::string_view code;  // "de", "pt-BR", "zh-Hans", "qps-ploc"
  std::string_view json;  // {"key": "text" | {"one": ..., "other": ...}, ...}
};
// Generated from strings/*.json at build time; English first.
std::span<const EmbeddedLanguage> embedded_languages();

inline constexpr std::string_view kEnglish = "en";
inline constexpr std::string_view kAutoLanguage = "auto";
// Windows' own name for the pseudo-locale: accented, longer, bracketed English.
inline constexpr std::string_view kPseudoLanguage = "qps-ploc";

// The codes the table holds, English first.
std::vector<std::string> language_codes();
bool is_language(std::string_view code);

// The language for a list of preferred languages ("de-DE", "pt-PT", "zh-Hans-CN"...), most
// preferred first. The first entry that matches wins: its exact code, else a code of the
// same base language ("pt-PT" takes "pt-BR" when no "pt-PT" exists). English when none does.
std::string match_language(std::span<const std::string> preferred);
// A POSIX locale name ("de_DE.UTF-8@euro") as a language tag ("de-DE"); empty for "C",
// "POSIX" or nothing.
std::string locale_tag(std::string_view posix_locale);
// The preferred languages of a POSIX environment: the tag of LC_ALL, LC_MESSAGES or LANG,
// the first one set, as POSIX orders them; none for "C". `get` reads a variable, empty when
// it is unset.
std::vector<std::string> environment_languages(std::string_view (*get)(const char* name));

enum class PluralForm : uint8_t { One, Few, Many, Other };
PluralForm plural_form(std::string_view language, uint64_t n);
// "18 217", "18.217", "18 217": the count with the language's digit grouping.
std::string format_count(std::string_view language, uint64_t n);

using TextArgs = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The text for `key` with each "{name}" replaced; English when the language lacks the key,
// the key itself when English does too.
std::string tr(std::string_view language, std::string_view key, TextArgs args = {});
// A counted text: the plural form the count asks for, "{count}" the grouped number.
std::string tr_count(std::string_view language, std::string_view key, uint64_t count,
                     TextArgs args = {});
// An update failure or status made in English from the table ("update.*"), in `language`:
// the template it matches, filled with the same values. Anything else comes back unchanged.
std::string translate_english(std::string_view language, std::string_view english);

}  // namespace glim
