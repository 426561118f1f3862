#include "app/strings.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <regex>

namespace glim {
namespace {

struct Language {
  std::string code;
  nlohmann::json table;
};

// Parsed once; a table that does not parse counts as empty, so its keys fall back to English.
const std::vector<Language>& languages() {
  static const std::vector<Language> parsed = [] {
    std::vector<Language> out;
    for (const EmbeddedLanguage& l : embedded_languages()) {
      nlohmann::json table = nlohmann::json::parse(l.json, nullptr, false);
      if (!table.is_object()) table = nlohmann::json::object();
      out.push_back({std::string(l.code), std::move(table)});
    }
    return out;
  }();
  return parsed;
}

const nlohmann::json* table_of(std::string_view code) {
  for (const Language& l : languages()) {
    if (l.code == code) return &l.table;
  }
  return nullptr;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::string_view base_of(std::string_view tag) { return tag.substr(0, tag.find('-')); }

// Chinese tags name the script or a region that implies it; only Simplified is in the table,
// and a Traditional reader is better served by the next preference than by it.
std::optional<std::string> chinese(std::string_view tag) {
  if (tag == "zh" || tag.starts_with("zh-hans") || tag == "zh-cn" || tag == "zh-sg") {
    return std::string("zh-Hans");
  }
  return std::nullopt;
}

std::optional<std::string> match_one(std::string_view raw) {
  const std::string tag = lowered(raw);
  if (tag.empty()) return std::nullopt;
  if (base_of(tag) == "zh") return chinese(tag);
  for (const Language& l : languages()) {
    if (lowered(l.code) == tag) return l.code;
  }
  for (const Language& l : languages()) {
    if (l.code != kPseudoLanguage && base_of(lowered(l.code)) == base_of(tag)) return l.code;
  }
  return std::nullopt;
}

std::string fill(std::string text, TextArgs args) {
  for (const auto& [name, value] : args) {
    std::string mark = "{";
    mark.append(name).push_back('}');
    for (size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

std::string_view form_name(PluralForm form) {
  switch (form) {
    case PluralForm::One: return "one";
    case PluralForm::Few: return "few";
    case PluralForm::Many: return "many";
    case PluralForm::Other: return "other";
  }
  return "other";
}

// The entry for `key`: the language's own, else English's, with the language it came from.
std::pair<const nlohmann::json*, std::string_view> entry(std::string_view language,
                                                         std::string_view key) {
  for (std::string_view code : {language, kEnglish}) {
    const nlohmann::json* table = table_of(code);
    if (table == nullptr) continue;
    const auto it = table->find(key);
    if (it != table->end()) return {&*it, code};
  }
  return {nullptr, kEnglish};
}

std::string group_digits(uint64_t n, std::string_view separator, size_t min_grouping) {
  const std::string digits = std::to_string(n);
  if (digits.size() < 3 + min_grouping) return digits;
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

constexpr std::string_view kUpdatePrefix = "update.";

struct EnglishTemplate {
  std::string key;
  std::regex pattern;
  std::vector<std::string> names;
};

// The update's English texts, as patterns that take the values back out.
const std::vector<EnglishTemplate>& english_templates() {
  static const std::vector<EnglishTemplate> templates = [] {
    std::vector<EnglishTemplate> out;
    const nlohmann::json* english = table_of(kEnglish);
    if (english == nullptr) return out;
    static const std::regex placeholder(R"(\{([a-z_]+)\})");
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    for (const auto& [key, value] : english->items()) {
      if (!value.is_string() || !key.starts_with(kUpdatePrefix)) continue;
      const std::string text = value.get<std::string>();
      EnglishTemplate t{key, {}, {}};
      std::string pattern;
      size_t at = 0;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder);
           it != std::sregex_iterator(); ++it) {
        const auto literal = text.substr(at, static_cast<size_t>(it->position()) - at);
        pattern += std::regex_replace(literal, special, R"(\$&)") + "([\\s\\S]*)";
        t.names.push_back((*it)[1].str());
        at = static_cast<size_t>(it->position() + it->length());
      }
      if (t.names.empty()) {
        pattern = std::regex_replace(text, special, R"(\$&)");
      } else {
        pattern += std::regex_replace(text.substr(at), special, R"(\$&)");
      }
      t.pattern = std::regex(pattern);
      out.push_back(std::move(t));
    }
    // The most specific first: "Bad update package (no glimmet.exe)." before "... ({why}).".
    std::stable_sort(out.begin(), out.end(), [](const EnglishTemplate& a, const EnglishTemplate& b) {
      return a.names.size() < b.names.size();
    });
    return out;
  }();
  return templates;
}

}  // namespace

std::vector<std::string> language_codes() {
  std::vector<std::string> out;
  for (const Language& l : languages()) out.push_back(l.code);
  return out;
}

bool is_language(std::string_view code) { return table_of(code) != nullptr; }

std::string match_language(std::span<const std::string> preferred) {
  for (const std::string& tag : preferred) {
    if (std::optional<std::string> code = match_one(tag)) return *code;
  }
  return std::string(kEnglish);
}

std::string locale_tag(std::string_view posix_locale) {
  std::string_view name = posix_locale.substr(0, posix_locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::vector<std::string> environment_languages(std::string_view (*get)(const char* name)) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string_view value = get(name);
    if (value.empty()) continue;
    std::string tag = locale_tag(value);
    if (tag.empty()) return {};
    return {std::move(tag)};
  }
  return {};
}

PluralForm plural_form(std::string_view language, uint64_t n) {
  const std::string_view base = base_of(language);
  if (base == "ja" || base == "zh" || base == "ko") return PluralForm::Other;
  if (base == "fr" || base == "pt") return n <= 1 ? PluralForm::One : PluralForm::Other;
  const uint64_t tens = n % 100;
  const uint64_t units = n % 10;
  const bool few = units >= 2 && units <= 4 && (tens < 12 || tens > 14);
  if (base == "ru" || base == "uk") {
    if (units == 1 && tens != 11) return PluralForm::One;
    return few ? PluralForm::Few : PluralForm::Many;
  }
  if (base == "pl") {
    if (n == 1) return PluralForm::One;
    return few ? PluralForm::Few : PluralForm::Many;
  }
  return n == 1 ? PluralForm::One : PluralForm::Other;
}

std::string format_count(std::string_view language, uint64_t n) {
  // What the page's Intl.NumberFormat gives for the same language (English keeps its spaces).
  const std::string_view base = base_of(language);
  if (base == "de" || base == "it" || base == "nl" || base == "tr" || base == "pt") {
    return group_digits(n, ".", 1);
  }
  if (base == "es") return group_digits(n, ".", 2);
  if (base == "fr") return group_digits(n, "\u202F", 1);
  if (base == "pl") return group_digits(n, "\u00A0", 2);
  if (base == "ru" || base == "uk") return group_digits(n, "\u00A0", 1);
  if (base == "ja" || base == "zh" || base == "ko") return group_digits(n, ",", 1);
  return group_digits(n, " ", 1);
}

std::string tr(std::string_view language, std::string_view key, TextArgs args) {
  const auto [value, from] = entry(language, key);
  if (value == nullptr) return std::string(key);
  if (value->is_string()) return fill(value->get<std::string>(), args);
  return tr_count(from, key, 1, args);
}

std::string tr_count(std::string_view language, std::string_view key, uint64_t count,
                     TextArgs args) {
  const auto [value, from] = entry(language, key);
  if (value == nullptr) return std::string(key);
  const std::string number = format_count(from, count);
  std::string text;
  if (value->is_object()) {
    const auto form = value->find(form_name(plural_form(from, count)));
    const auto chosen = form != value->end() ? form : value->find("other");
    if (chosen != value->end() && chosen->is_string()) text = chosen->get<std::string>();
  } else if (value->is_string()) {
    text = value->get<std::string>();
  }
  text = fill(std::move(text), {{"count", number}});
  return fill(std::move(text), args);
}

std::string translate_english(std::string_view language, std::string_view english) {
  if (language == kEnglish) return std::string(english);
  const std::string text(english);
  for (const EnglishTemplate& t : english_templates()) {
    std::smatch m;
    if (!std::regex_match(text, m, t.pattern)) continue;
    std::vector<std::pair<std::string, std::string>> values;
    for (size_t i = 0; i < t.names.size(); ++i) values.emplace_back(t.names[i], m[i + 1].str());
    std::string out = tr(language, t.key);
    for (const auto& [name, value] : values) out = fill(std::move(out), {{name, value}});
    return out;
  }
  return text;
}

}  // namespace glim
