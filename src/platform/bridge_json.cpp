#include "platform/bridge_json.h"

#include <utility>
#include <vector>

#include "platform/args.h"

namespace quillstead::platform {

std::string bridge_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Builds the value from the parser's events like nlohmann's own DOM builder,
// except that a container opened below the depth cap is skipped, contents and
// all, and the top-level member holding it is noted for cutting.
class CappedBuilder {
 public:
  using string_t = Json::string_t;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& k) {
    if (skipped_ > 0) return true;
    if (open_.size() == 1) top_key_ = k;
    if (open_.size() == 2 && top_key_ == "args" && open_[1]->is_object()) args_key_ = k;
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

  // The value with every too-deep member cut; discarded when parsing stopped.
  Json finish(bool parsed) && {
    if (!parsed) return Json(Json::value_t::discarded);
    for (auto& [top, arg] : cuts_) {
      auto it = root_.find(top);
      if (it == root_.end()) continue;  // a repeated key replaced the member
      if (!arg) {
        *it = Json(Json::value_t::discarded);
        continue;
      }
      auto inner = it->find(*arg);
      if (inner != it->end()) *inner = Json(Json::value_t::discarded);
    }
    return std::move(root_);
  }

 private:
  // Places a new value where the parser is; a pointer to it while it is open.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(Json value) {
    if (skipped_ == 0) place(std::move(value));
    return true;
  }
  bool open(Json::value_t type) {
    if (skipped_ > 0) {
      ++skipped_;
      return true;
    }
    if (open_.size() < kMaxBridgeDepth) {
      open_.push_back(place(Json(type)));
      return true;
    }
    // Only an object's members can be cut away; anything else stops here.
    if (!root_.is_object()) return false;
    skipped_ = 1;
    bool in_args = top_key_ == "args" && open_[1]->is_object() && open_.size() > 2;
    cuts_.emplace_back(top_key_, in_args ? std::optional<std::string>(args_key_) : std::nullopt);
    return true;
  }
  bool close() {
    if (skipped_ > 0)
      --skipped_;
    else
      open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_, top_key_, args_key_;
  std::size_t skipped_ = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> cuts_;
};

std::string too_deep_text() {
  return "invalid value: nested deeper than " + std::to_string(kMaxBridgeDepth) +
         " levels, expected at most " + std::to_string(kMaxBridgeDepth);
}

}  // namespace

Json parse_bridge_json(std::string_view text) {
  CappedBuilder builder;
  bool parsed = Json::sax_parse(text.data(), text.data() + text.size(), &builder);
  return std::move(builder).finish(parsed);
}

std::optional<std::string> too_deep_refusal(std::string_view command, const Json& args) {
  if (args.is_discarded()) return invalid_args_text(command, "args", too_deep_text());
  if (!args.is_object()) return std::nullopt;
  for (auto it = args.begin(); it != args.end(); ++it)
    if (it->is_discarded()) return invalid_args_text(command, it.key(), too_deep_text());
  return std::nullopt;
}

}  // namespace quillstead::platform
