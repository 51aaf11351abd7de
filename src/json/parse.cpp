#include "json/parse.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quillstead::json {

namespace {

// How a reading treats a repeated key and a value nested below the cap.
struct Rules {
  std::size_t max_depth;
  bool strict;  // refuse repeated keys and too-deep values; else keep the last, cut the member
  // In a strict reading, the one map that keeps the last of a repeated key:
  // the object held by the root object's member of this name, or by the
  // first item of a root array (the same member in positional form).
  std::string_view last_wins_member = {};
};

// Builds the value from the parser's events, one step per event. nlohmann's
// own callback parser rescans every object or array it finishes for discarded
// members, which is quadratic in a large map of objects. Containers on the
// stack are never moved: only the innermost one grows.
class Builder {
 public:
  explicit Builder(Rules rules) : rules_(rules) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    if (skipped_ > 0) return true;
    if (open_.size() == 1) top_key_ = k;
    if (open_.size() == 2 && top_key_ == "args" && open_[1]->is_object()) args_key_ = k;
    auto [it, inserted] = open_.back()->get_ref<Json::object_t&>().try_emplace(k);
    if (!inserted) {
      if (rules_.strict && in_last_wins_map()) {
        slot_ = &it->second;
        return true;
      }
      if (rules_.strict) {
        error_ = "duplicate field `" + k + "`";
        return false;
      }
      // The message itself keeps the last of a repeated member, and nothing
      // found in the member it replaces; in the arguments, wherever it
      // stands, a repeated key refuses the argument that holds it.
      if (open_.size() == 1)
        std::erase_if(cuts_, [&](const Cut& c) { return c.top == k; });
      else if (top_key_ == "args")
        cut("duplicate field `" + k + "`");
    }
    slot_ = &it->second;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

  // The value with every refused member cut.
  Json finish() && {
    for (auto& c : cuts_) {
      auto it = root_.find(c.top);
      if (it == root_.end()) continue;
      Json* member = &*it;
      if (c.arg) {
        auto inner = it->find(*c.arg);
        if (inner == it->end()) continue;
        member = &*inner;
      }
      *member = c.problem ? refused_value(*c.problem) : Json(Json::value_t::discarded);
    }
    return std::move(root_);
  }

 private:
  // Where the next value goes: the root, the member named by the last key,
  // or the end of the innermost array.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool in_last_wins_map() const {
    if (rules_.last_wins_member.empty() || open_.size() != 2 || !open_[1]->is_object())
      return false;
    if (open_[0]->is_object()) return top_key_ == rules_.last_wins_member;
    return open_[0]->is_array() && open_[1] == &open_[0]->front();
  }
  bool put(Json v) {
    if (skipped_ == 0) place(std::move(v));
    return true;
  }
  bool open(Json::value_t type) {
    if (skipped_ > 0) {
      ++skipped_;
      return true;
    }
    if (open_.size() < rules_.max_depth) {
      open_.push_back(place(Json(type)));
      return true;
    }
    if (rules_.strict) {
      error_ = "nested deeper than " + std::to_string(rules_.max_depth) + " levels";
      return false;
    }
    // Only an object's members can be cut away; anything else stops here.
    if (!root_.is_object()) return false;
    skipped_ = 1;
    cut(std::nullopt);
    return true;
  }
  // Marks the member being read for cutting: the member of "args" when the
  // arguments are an object and it stands inside one of theirs, else the
  // top-level member.
  // A member already marked keeps its first reason.
  void cut(std::optional<std::string> problem) {
    bool in_args = top_key_ == "args" && open_.size() >= 2 && open_[1]->is_object();
    auto arg = in_args ? std::optional<std::string>(args_key_) : std::nullopt;
    if (!cuts_.empty() && cuts_.back().top == top_key_ && cuts_.back().arg == arg) return;
    cuts_.push_back({top_key_, std::move(arg), std::move(problem)});
  }
  bool close() {
    if (skipped_ > 0)
      --skipped_;
    else
      open_.pop_back();
    return true;
  }

  Rules rules_;
  Json root_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
  std::string error_, top_key_, args_key_;
  std::size_t skipped_ = 0;
  // A member to cut: too deep without a problem text, refused with one.
  struct Cut {
    std::string top;
    std::optional<std::string> arg;
    std::optional<std::string> problem;
  };
  std::vector<Cut> cuts_;
};

}  // namespace

Json refused_value(std::string_view problem) {
  return Json::binary(std::vector<std::uint8_t>(problem.begin(), problem.end()));
}

std::optional<std::string> refused_problem(const Json& v) {
  // A binary with a subtype is a value of the shell's own (a raw body's bytes).
  if (!v.is_binary() || v.get_binary().has_subtype()) return std::nullopt;
  const auto& bytes = v.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

namespace {

std::expected<Json, std::string> strict_reading(std::string_view text, Rules rules) {
  // nlohmann skips a leading byte-order mark; it is not white space.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("byte-order mark before the value"));
  Builder builder(rules);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
      return std::unexpected(builder.error());
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::move(builder).finish();
}

}  // namespace

std::expected<Json, std::string> parse_strict(std::string_view text, std::size_t max_depth) {
  return strict_reading(text, {max_depth, true});
}

std::expected<Json, std::string> parse_strict_last_wins_in(std::string_view text,
                                                           std::string_view member,
                                                           std::size_t max_depth) {
  return strict_reading(text, {max_depth, true, member});
}

Json parse_message(std::string_view text, std::size_t max_depth) {
  Builder builder({max_depth, false});
  try {
    if (!Json::sax_parse(text.data(), text.data() + text.size(), &builder))
      return Json(Json::value_t::discarded);
  } catch (const Json::exception&) {
    return Json(Json::value_t::discarded);
  }
  return std::move(builder).finish();
}

}  // namespace quillstead::json
