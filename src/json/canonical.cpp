#include "json/canonical.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "json/value.h"

namespace quillstead::json {

namespace {

// Longer fractions are not worth proving; the writer never needs more than
// 17 significant digits and a few zeros around them.
constexpr std::size_t kMaxFractionToken = 32;
// Fits both of the parser's integer types, so it is read back unchanged.
constexpr std::size_t kMaxIntegerDigits = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : c - 'a' + 10; }

class Scanner {
 public:
  Scanner(std::string_view text, std::size_t max_depth)
      : at_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  bool whole() { return value(0) && at_ == end_; }

 private:
  bool value(std::size_t depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return depth < max_depth_ && object(depth + 1);
      case '[':
        return depth < max_depth_ && array(depth + 1);
      case '"': {
        bool escaped = false;
        return string(escaped);
      }
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - at_) < w.size() || std::string_view(at_, w.size()) != w)
      return false;
    at_ += w.size();
    return true;
  }

  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  bool object(std::size_t depth) {
    ++at_;
    if (take('}')) return true;
    std::string_view previous;
    for (bool first = true;; first = false) {
      if (at_ == end_ || *at_ != '"') return false;
      const char* start = at_ + 1;
      bool escaped = false;
      if (!string(escaped)) return false;
      // Escaped keys sort by what they stand for, not by their spelling.
      if (escaped) return false;
      const std::string_view key(start, static_cast<std::size_t>(at_ - 1 - start));
      // The writer's map keeps keys in byte order, which also rules out a repeat.
      if (!first && !(previous < key)) return false;
      previous = key;
      if (!take(':') || !value(depth)) return false;
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool array(std::size_t depth) {
    ++at_;
    if (take(']')) return true;
    for (;;) {
      if (!value(depth)) return false;
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // At the opening quote; past the closing one on success.
  bool string(bool& escaped) {
    ++at_;
    while (at_ != end_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        escaped = true;
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else if (c < 0x80) {
        ++at_;
      } else if (!utf8_sequence(c)) {
        return false;
      }
    }
    return false;
  }

  // The writer's escapes: the short ones for " \ \b \f \n \r \t, and \u00xx
  // in lower case for every other control byte; nothing else is escaped.
  bool escape() {
    if (end_ - at_ < 2) return false;
    switch (at_[1]) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        at_ += 2;
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    if (end_ - at_ < 6 || at_[2] != '0' || at_[3] != '0' || !is_lower_hex(at_[4]) ||
        !is_lower_hex(at_[5]))
      return false;
    const int code = hex_value(at_[4]) * 16 + hex_value(at_[5]);
    if (code >= 0x20 || code == '\b' || code == '\f' || code == '\n' || code == '\r' ||
        code == '\t')
      return false;
    at_ += 6;
    return true;
  }

  // A well-formed sequence from lead byte `lead`: no overlong form, no
  // surrogate, nothing above U+10FFFF; the parser refuses the rest.
  bool utf8_sequence(unsigned char lead) {
    unsigned char low = 0x80, high = 0xBF;
    std::size_t more = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end_ - at_) <= more) return false;
    for (std::size_t i = 1; i <= more; ++i) {
      const auto c = static_cast<unsigned char>(at_[i]);
      if (c < low || c > high) return false;
      low = 0x80;
      high = 0xBF;
    }
    at_ += more + 1;
    return true;
  }

  bool number() {
    const char* start = at_;
    take('-');
    if (at_ == end_ || !is_digit(*at_)) return false;
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    const char* integer_end = at_;
    bool fraction = false;
    if (take('.')) {
      fraction = true;
      if (at_ == end_ || !is_digit(*at_)) return false;
      while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    // The writer's exponent form is left to the long way.
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) return false;
    const std::string_view token(start, static_cast<std::size_t>(at_ - start));
    if (!fraction) {
      // The parser reads "-0" as the integer 0, which the writer spells "0".
      const std::size_t digits = static_cast<std::size_t>(integer_end - start) - (*start == '-');
      return digits <= kMaxIntegerDigits && token != "-0";
    }
    if (token.size() > kMaxFractionToken) return false;
    double parsed = 0;
    const auto read = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (read.ec != std::errc() || read.ptr != token.data() + token.size() || !std::isfinite(parsed))
      return false;
    // The writer's own formatting, so the spelling is proved against the
    // very digits a dump would give.
    char written[64];
    const char* written_end = nlohmann::detail::to_chars(written, written + sizeof written, parsed);
    return std::string_view(written, static_cast<std::size_t>(written_end - written)) == token;
  }

  const char* at_;
  const char* end_;
  std::size_t max_depth_;
};

}  // namespace

bool is_canonical_text(std::string_view text, std::size_t max_depth) {
  return Scanner(text, max_depth).whole();
}

}  // namespace quillstead::json
