#include "materials/citation_text.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "json/args.h"
#include "json/parse.h"
#include "text/utf8.h"

namespace quillstead::materials {

namespace {

using json::Json;

constexpr std::array<std::string_view, 5> kFields = {"title", "url", "grade", "passageId",
                                                     "clueId"};
constexpr std::size_t kNone = kFields.size();

// Keeps the top-level values of the five fields (a container as an empty one
// of its kind: only its kind is ever reported) and checks everything else as
// the strict parser would, without keeping it.
class CitationEvents {
 public:
  bool null() { return scalar(nullptr); }
  bool boolean(bool v) { return scalar(v); }
  bool number_integer(Json::number_integer_t v) { return scalar(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return scalar(v); }
  bool string(Json::string_t& v) { return scalar(std::move(v)); }
  bool binary(Json::binary_t&) { return scalar(nullptr); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    if (depth_ == 1) {
      slot_ = kNone;
      for (std::size_t i = 0; i < kFields.size(); ++i)
        if (kFields[i] == k) slot_ = i;
      // The five fields are told apart by their slots; only other keys are kept.
      if (slot_ != kNone) {
        if (!values_[slot_]) return true;
        return duplicate(k);
      }
    }
    if (keys_.size() < depth_) keys_.resize(depth_);
    auto& seen = keys_[depth_ - 1];
    for (const auto& s : seen)
      if (s == k) return duplicate(k);
    seen.push_back(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  std::expected<Citation, std::string> finish();
  const std::string& error() const { return error_; }

 private:
  // Where a value that begins here goes: the top, a field's slot, or
  // nowhere (a member of no interest, or anything deeper). The value is made
  // only when it is kept.
  template <class V>
  void keep(V&& v) {
    if (depth_ == 0) {
      top_ = Json(std::forward<V>(v));
    } else if (depth_ == 1) {
      if (top_.is_array()) {
        if (count_ < kFields.size()) values_[count_] = Json(std::forward<V>(v));
        ++count_;
      } else if (slot_ != kNone) {
        values_[slot_] = Json(std::forward<V>(v));
      }
    }
  }
  bool duplicate(const std::string& k) {
    error_ = "duplicate field `" + k + "`";
    return false;
  }
  template <class V>
  bool scalar(V&& v) {
    keep(std::forward<V>(v));
    return true;
  }
  bool open(Json::value_t type) {
    if (depth_ >= json::kMaxRecordDepth) {
      error_ = "nested deeper than " + std::to_string(json::kMaxRecordDepth) + " levels";
      return false;
    }
    keep(type);
    ++depth_;
    return true;
  }
  // Key lists are made only for objects that have keys besides the five; a
  // level's list is emptied when its container closes, for the next one.
  bool close() {
    if (keys_.size() >= depth_) keys_[depth_ - 1].clear();
    --depth_;
    return true;
  }

  Json top_;
  std::array<std::optional<Json>, kFields.size()> values_;
  std::size_t count_ = 0;  // elements of the array form
  std::size_t slot_ = kNone;
  std::size_t depth_ = 0;
  std::vector<std::vector<std::string>> keys_;  // the keys of each open object so far
  std::string error_;
};

std::optional<std::string> read_grade(Json& v, std::string& out) {
  if (!v.is_string()) return json::unexpected_value_text(v, "a character", false);
  auto& s = v.get_ref<std::string&>();
  if (s.empty() || text::char_count(s) != 1)
    return json::unexpected_value_text(v, "a character", true);
  out = std::move(s);
  return std::nullopt;
}

template <class T>
std::optional<std::string> read_optional(const std::optional<Json>& v, std::optional<T>& out) {
  if (!v || v->is_null()) return std::nullopt;
  T value{};
  if (auto problem = json::Kind<T>::read(*v, value)) return problem;
  out = std::move(value);
  return std::nullopt;
}

std::expected<Citation, std::string> CitationEvents::finish() {
  if (top_.is_array()) {
    if (count_ != kFields.size())
      return std::unexpected("invalid length " + std::to_string(count_) +
                             ", expected struct Citation with 5 elements");
  } else if (top_.is_object()) {
    // Every missing field is reported before any value, in field order.
    if (!values_[0]) return std::unexpected(std::string("missing field `title`"));
    if (!values_[2]) return std::unexpected(std::string("missing field `grade`"));
  } else {
    return std::unexpected(json::unexpected_value_text(top_, "struct Citation", false));
  }
  Citation c;
  if (values_[0]->is_string())
    c.title = std::move(values_[0]->get_ref<std::string&>());
  else
    return std::unexpected(json::unexpected_value_text(*values_[0], "a string", false));
  if (auto problem = read_optional(values_[1], c.url)) return std::unexpected(std::move(*problem));
  if (auto problem = read_grade(*values_[2], c.grade)) return std::unexpected(std::move(*problem));
  if (auto problem = read_optional(values_[3], c.passage_id))
    return std::unexpected(std::move(*problem));
  if (auto problem = read_optional(values_[4], c.clue_id))
    return std::unexpected(std::move(*problem));
  return c;
}

// The form the program stores, read by a plain scan: an object of the five
// fields only, strings without escapes, integers without fraction or
// exponent. It answers none for anything else (other keys, escapes, nesting,
// a repeat, a missing field, bytes that are not UTF-8), and the full reading
// then gives the answer and its message; so it takes only what that reading
// takes, to the same record.
class PlainScan {
 public:
  explicit PlainScan(std::string_view text) : t_(text) {}

  std::optional<Citation> citation() {
    if (!eat('{')) return std::nullopt;
    Citation c;
    unsigned seen = 0;
    if (!eat('}')) {
      do {
        auto key = text();
        if (!key || !eat(':')) return std::nullopt;
        std::size_t f = 0;
        while (f < kFields.size() && kFields[f] != *key) ++f;
        if (f == kFields.size() || (seen >> f & 1u)) return std::nullopt;
        seen |= 1u << f;
        if (!field(f, c)) return std::nullopt;
      } while (eat(','));
      if (!eat('}')) return std::nullopt;
    }
    white();
    if (i_ != t_.size() || (seen & 0b101u) != 0b101u) return std::nullopt;
    return c;
  }

 private:
  bool field(std::size_t f, Citation& c) {
    if (f == 0 || f == 2) {
      auto v = text();
      if (!v || (f == 2 && text::char_count(*v) != 1)) return false;
      (f == 0 ? c.title : c.grade) = std::string(*v);
      return true;
    }
    if (null()) return true;
    if (f == 1) {
      auto v = text();
      if (v) c.url = std::string(*v);
      return v.has_value();
    }
    auto n = integer();
    if (n) (f == 3 ? c.passage_id : c.clue_id) = *n;
    return n.has_value();
  }
  void white() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
      ++i_;
  }
  bool eat(char c) {
    white();
    if (i_ >= t_.size() || t_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool null() {
    white();
    if (t_.substr(i_, 4) != "null") return false;
    i_ += 4;
    return true;
  }
  std::optional<std::string_view> text() {
    if (!eat('"')) return std::nullopt;
    const std::size_t start = i_;
    while (i_ < t_.size()) {
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') return t_.substr(start, i_++ - start);
      if (c == '\\' || c < 0x20) return std::nullopt;
      const std::size_t n = c < 0x80 ? 1 : utf8_length();
      if (n == 0) return std::nullopt;
      i_ += n;
    }
    return std::nullopt;
  }
  std::optional<std::int64_t> integer() {
    white();
    const std::size_t start = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    if (i_ >= t_.size() || t_[i_] < '0' || t_[i_] > '9') return std::nullopt;
    if (t_[i_] == '0')
      ++i_;
    else
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    if (i_ < t_.size() && (t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E')) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(t_.data() + start, t_.data() + i_, v);
    if (ec != std::errc() || end != t_.data() + i_) return std::nullopt;
    return v;
  }
  // The length of the well-formed UTF-8 character at i_, 0 for any other
  // bytes (overlong forms, surrogates, past U+10FFFF, cut short).
  std::size_t utf8_length() const {
    auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
      if (i_ + k >= t_.size()) return false;
      const auto b = static_cast<unsigned char>(t_[i_ + k]);
      return b >= lo && b <= hi;
    };
    const auto c = static_cast<unsigned char>(t_[i_]);
    if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace

std::expected<Citation, std::string> read_citation_text(std::string_view text) {
  if (auto plain = PlainScan(text).citation()) return std::move(*plain);
  // nlohmann skips a leading byte-order mark; it is not white space.
  if (text.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("byte-order mark before the value"));
  CitationEvents events;
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &events)) return std::unexpected(events.error());
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return events.finish();
}

}  // namespace quillstead::materials
