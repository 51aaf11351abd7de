/*
 * Measures, rewrites and numbers short UTF-8 texts: line checks, UTF-16 ranges, Chinese numerals
 * and leading chapter ordinals. Scans move by whole decoded characters while positions stay byte
 * offsets, so the returned ranges can cut the text directly. For an episode title, control runs
 * from finding the number, through cutting the ordinal and its separators, to writing a new
 * numeral in front. The numeral code works in groups of four digits and recurses for what lies
 * above them.
 */
#include "script/text_helpers.h"

#include <array>
#include <cstring>

namespace quillstead::script {

bool is_single_line(std::string_view text, std::size_t max) {
  return !text::is_blank(text) && text.find_first_of("\r\n") == std::string_view::npos &&
         text::char_count(text) <= max;
}

std::string flatten_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Taking the pair in one step makes "a\r\nb" into "a b" with a single space. A CR at the very
    // end fails the bounds test and falls to the next branch.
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
  // 105 writes 一百, notes the empty tens place, then writes 零五. 1001 meets two zeros but sets one
  // flag, giving 一千零一.
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t d = (v / kPlaces[i]) % 10;
    if (d == 0) {
      // Zeros before the first written digit leave the flag off, so a section never begins with 零;
      // the caller adds that one.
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
  // The part above 万 goes through the whole function again: 120015 gives 十二 and 万, then the rest
  // 15 adds 零一十五.
  std::string out = chinese_numeral(n / 10000) + "万";
  if (const std::uint64_t rest = n % 10000; rest != 0) {
    if (rest < 1000) out += "零";
    out += numeral_section(rest);
  }
  return out;
}

namespace {

constexpr std::string_view kDi = "第";
constexpr std::string_view kNumeralChars =
    "零〇一二两三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟";
constexpr std::string_view kSeparators = "·．.、:：-—–";

bool is_numeral(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９') || char_in_set(kNumeralChars, c);
}

// The byte offset behind the characters from `at` on that `keep` accepts.
template <class Keep>
std::size_t skip_while(std::string_view s, std::size_t at, Keep keep) {
  while (at < s.size()) {
    std::size_t next = at;
    // Decoding moves a copy of the offset, so a refused character is not consumed and the result
    // stays on its first byte.
    if (!keep(text::decode_utf8(s, next))) break;
    at = next;
  }
  return at;
}

}  // namespace

CharList::CharList(std::string_view list) {
  for (std::size_t at = 0; at < list.size();) {
    const char32_t c = text::decode_utf8(list, at);
    // Characters below the limit become one bit each, so repeats cost nothing; the others are
    // searched one by one in `rest_`.
    if (c < kPlane)
      plane_.set(c);
    else
      rest_ += c;
  }
}

bool char_in_set(std::string_view set, char32_t c) {
  // A whole UTF-8 sequence found in valid text always starts a character
  // there, so a byte search is enough; the checks call this per character.
  // Compared in place: find's memcmp per candidate costs more than the
  // bytes themselves, the sets' characters sharing their first byte.
  text::Utf8Bytes bytes;
  const std::string_view needle = text::encode_utf8(c, bytes);
  if (needle.empty()) return true;  // as find of an empty text answers
  if (needle.size() > set.size()) return false;
  const char* at = set.data();
  // The last place where the needle still fits. The size test above must come first, or the
  // unsigned subtraction would wrap.
  const char* const last = set.data() + (set.size() - needle.size());
  while (at <= last) {
    const void* hit = std::memchr(at, needle[0], static_cast<std::size_t>(last - at) + 1);
    if (!hit) return false;
    at = static_cast<const char*>(hit);
    std::size_t i = 1;
    while (i < needle.size() && at[i] == needle[i]) ++i;
    if (i == needle.size()) return true;
    ++at;
  }
  return false;
}

std::optional<std::pair<std::size_t, std::size_t>> find_ordinal_number(std::string_view text,
                                                                       std::string_view unit) {
  const std::size_t di = skip_while(text, 0, text::is_white_space);
  if (!text.substr(di).starts_with(kDi)) return std::nullopt;
  const std::size_t after = di + kDi.size();
  const auto unit_at = text.find(unit, after);
  // An empty unit would be found at once right behind 第, so it is refused here.
  if (unit.empty() || unit_at == std::string_view::npos) return std::nullopt;
  const std::string_view number = text::trim_white(text.substr(after, unit_at - after));
  if (number.empty()) return std::nullopt;
  // The numerals must fill everything up to the first `unit`: 第一次见面的章 stops at 次 and gives none.
  if (skip_while(number, 0, is_numeral) != number.size()) return std::nullopt;
  // `number` has to remain a view into `text`, since its offset comes from subtracting the two
  // pointers.
  const auto start = static_cast<std::size_t>(number.data() - text.data());
  return std::pair{start, start + number.size()};
}

std::optional<std::string> strip_ordinal_prefix(std::string_view title, std::string_view unit) {
  const auto number = find_ordinal_number(title, unit);
  if (!number) return std::nullopt;
  // The range found ends at the last numeral, so white space before the unit is skipped again
  // here.
  const std::size_t at = skip_while(title, number->second, text::is_white_space);
  if (!title.substr(at).starts_with(unit)) return std::nullopt;
  const std::size_t rest = skip_while(title, at + unit.size(), [](char32_t c) {
    return text::is_white_space(c) || char_in_set(kSeparators, c);
  });
  // A title that is nothing but the ordinal gives an empty string, which differs from none.
  return std::string(title.substr(rest));
}

std::string episode_number_of_title(std::uint64_t ordinal, std::string_view title) {
  // With ordinal 12, 第3章：山门 becomes 第十二集 · 山门, and a bare 第3章 becomes 第十二集.
  const auto stripped = strip_ordinal_prefix(title, "章");
  const std::string base(text::trim_white(stripped ? std::string_view(*stripped) : title));
  std::string out = "第" + chinese_numeral(ordinal) + "集";
  if (!base.empty()) out += " · " + base;
  return out;
}

}  // namespace quillstead::script
