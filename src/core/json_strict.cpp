#include "core/json_strict.hpp"

#include <charconv>
#include <cmath>
#include <set>
#include <vector>

namespace glim {
namespace {

using Json = nlohmann::ordered_json;

// Builds the DOM like nlohmann's own SAX-DOM parser, and also remembers the keys seen in
// each open object so that a duplicate can fail the parse.
class StrictDomBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (!put(Json::object())) return false;
    frames_.push_back({current_, {}, {}});
    return true;
  }
  bool key(string_t& k) {
    auto& frame = frames_.back();
    if (!frame.keys.insert(k).second) return false;
    frame.pending_key = k;
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!put(Json::array())) return false;
    frames_.push_back({current_, {}, {}});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    failed_ = true;
    return false;
  }

  bool failed() const { return failed_; }
  Json take() { return std::move(root_); }

 private:
  struct Frame {
    Json* value;
    std::set<std::string> keys;
    std::string pending_key;
  };

  bool put(Json&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      current_ = &root_;
      return true;
    }
    Frame& parent = frames_.back();
    if (parent.value->is_object()) {
      // key() has already refused a duplicate, so the member is appended without the linear
      // search of operator[], which made objects with many keys quadratic.
      auto& members = parent.value->get_ref<Json::object_t&>();
      members.emplace_back(std::move(parent.pending_key), std::move(v));
      current_ = &members.back().second;
    } else {
      parent.value->push_back(std::move(v));
      current_ = &parent.value->back();
    }
    return true;
  }

  Json root_;
  Json* current_ = nullptr;
  std::vector<Frame> frames_;
  bool failed_ = false;
};

}  // namespace

std::optional<nlohmann::ordered_json> parse_json_strict(std::string_view text) {
  StrictDomBuilder builder;
  // strict = true: anything after the value (other than whitespace) is an error.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                  /*strict=*/true,
                                  /*ignore_comments=*/false);
  if (!ok || builder.failed()) return std::nullopt;
  return builder.take();
}

std::string format_json_number(double value) {
  if (!std::isfinite(value)) return "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, res.ptr);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string format_json_string(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace glim
