// Strict JSON reading shared by every stored and received document: exactly one value,
// no trailing text, and a key given twice in any object rejects the whole document.
// Never throws; a rejected document is simply no value.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace glim {

std::optional<nlohmann::ordered_json> parse_json_strict(std::string_view text);

// Shortest decimal text that reads back to the same double, with at least one fractional
// digit for integral values ("1.0", "0.45", "-0.3", "1e+20"). Non-finite values, which
// JSON cannot hold, are written as 0.0.
std::string format_json_number(double value);

// A JSON string literal with the usual escapes; invalid UTF-8 is replaced, never thrown.
std::string format_json_string(std::string_view text);

}  // namespace glim
