#include "script/text_helpers.h"

#include <array>

namespace quillstead::script {

std::string flatten_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<text::ByteRange> char_limit_offset(std::string_view text, std::uint64_t start,
                                                 std::uint64_t end) {
  if (end < start) return std::nullopt;
  const auto s = text::byte_of_utf16(text, text::Utf16Offset{start});
  const auto e = text::byte_of_utf16(text, text::Utf16Offset{end});
  if (!s || !e) return std::nullopt;
  return text::ByteRange{*s, *e};
}

namespace {

constexpr std::array<std::string_view, 10> kDigits = {"零", "一", "二", "三", "四",
                                                      "五", "六", "七", "八", "九"};

// 1 to 9999, zeros between digits read once as 零, trailing zeros silent.
std::string numeral_section(std::uint64_t v) {
  static constexpr std::array<std::string_view, 4> kUnits = {"千", "百", "十", ""};
  static constexpr std::array<std::uint64_t, 4> kPlaces = {1000, 100, 10, 1};
  std::string out;
  bool zero = false;
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t d = (v / kPlaces[i]) % 10;
    if (d == 0) {
      zero = !out.empty();
      continue;
    }
    if (zero) out += "零";
    zero = false;
    out += kDigits[d];
    out += kUnits[i];
  }
  return out;
}

}  // namespace

// Only 万 groups are written, never 亿: 100000000 is 一万万. The group below
// 万 keeps its leading 一 (一万零一十五), only the whole number 10 to 19
// drops it.
std::string chinese_numeral(std::uint64_t n) {
  if (n == 0) return "零";
  if (n >= 10 && n < 20) return "十" + std::string(n == 10 ? "" : kDigits[n % 10]);
  if (n < 10000) return numeral_section(n);
  std::string out = chinese_numeral(n / 10000) + "万";
  if (const std::uint64_t rest = n % 10000; rest != 0) {
    if (rest < 1000) out += "零";
    out += numeral_section(rest);
  }
  return out;
}

namespace {

constexpr std::array<std::string_view, 27> kNumeralChars = {
    "零", "〇", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千",
    "万", "两", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖", "拾", "佰"};
constexpr std::array<std::string_view, 2> kMoreNumeralChars = {"仟", "萬"};

std::size_t numeral_at(std::string_view s, std::size_t pos) {
  const unsigned char c = static_cast<unsigned char>(s[pos]);
  if (c >= '0' && c <= '9') return 1;
  const std::string_view rest = s.substr(pos);
  // Full-width digits U+FF10–U+FF19.
  if (rest.size() >= 3 && static_cast<unsigned char>(rest[0]) == 0xEF &&
      static_cast<unsigned char>(rest[1]) == 0xBC && static_cast<unsigned char>(rest[2]) >= 0x90 &&
      static_cast<unsigned char>(rest[2]) <= 0x99) {
    return 3;
  }
  for (const auto ch : kNumeralChars) {
    if (rest.starts_with(ch)) return ch.size();
  }
  for (const auto ch : kMoreNumeralChars) {
    if (rest.starts_with(ch)) return ch.size();
  }
  return 0;
}

constexpr std::array<std::string_view, 14> kSeparators = {"·", "・", "、", "：", ":", "-", "—",
                                                          "–", ".",  "．", "，", ",", "|", "｜"};

}  // namespace

std::optional<std::string> strip_ordinal_prefix(std::string_view title, std::string_view unit) {
  constexpr std::string_view kDi = "第";
  if (!title.starts_with(kDi)) return std::nullopt;
  std::size_t pos = kDi.size();
  const std::size_t digits_start = pos;
  while (pos < title.size()) {
    const std::size_t n = numeral_at(title, pos);
    if (n == 0) break;
    pos += n;
  }
  if (pos == digits_start || !title.substr(pos).starts_with(unit)) return std::nullopt;
  pos += unit.size();
  while (pos < title.size()) {
    std::size_t next = pos;
    if (text::is_white_space(text::decode_utf8(title, next))) {
      pos = next;
      continue;
    }
    bool sep = false;
    for (const auto s : kSeparators) {
      if (title.substr(pos).starts_with(s)) {
        pos += s.size();
        sep = true;
        break;
      }
    }
    if (!sep) break;
  }
  return std::string(title.substr(pos));
}

std::string episode_number_of_title(std::uint64_t ordinal, std::string_view title) {
  const auto stripped = strip_ordinal_prefix(title, "章");
  const std::string base(text::trim_white(stripped ? std::string_view(*stripped) : title));
  std::string out = "第" + chinese_numeral(ordinal) + "集";
  if (!base.empty()) out += " · " + base;
  return out;
}

}  // namespace quillstead::script
