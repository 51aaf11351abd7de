#include "text/json_reader.h"

#include <utility>
#include <vector>

namespace quillstead::text {

namespace {

using nlohmann::json;

// Builds the document from nlohmann's events, one step per event. nlohmann's
// own callback parser rescans every object or array it finishes for discarded
// members, which is quadratic in a large map of objects.
class StrictDomBuilder {
 public:
  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    auto [it, inserted] = open_.back()->get_ref<json::object_t&>().try_emplace(k);
    if (!inserted) {
      error_ = "duplicate field `" + k + "`";
      return false;
    }
    slot_ = &it->second;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // Where the next value goes: the root, the member named by the last key,
  // or the end of the innermost array.
  json* place(json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool put(json v) {
    place(std::move(v));
    return true;
  }
  // Containers on the stack are never moved: only the innermost one grows.
  // The depth is capped while parsing: a stored record nested without bound
  // would overflow the stack of every later copy of it.
  bool open(json v) {
    if (open_.size() >= kMaxJsonDepth) {
      error_ = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    open_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> open_;
  json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_json_no_duplicates(std::string_view text) {
  // nlohmann skips a leading byte-order mark; it is not white space.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("byte-order mark before the value"));
  StrictDomBuilder builder;
  try {
    if (!json::sax_parse(text.begin(), text.end(), &builder))
      return std::unexpected(builder.error());
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::move(builder.root());
}

}  // namespace quillstead::text
