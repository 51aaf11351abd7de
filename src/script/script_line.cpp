/*
 * Turns the stored column, a JSON array with one record per line of script text, into ScriptLine
 * values and back. Parsing first tries a scanner that takes the exact bytes write_script_lines
 * produces, with no spaces between tokens, and falls back to the JSON library for other text. Two
 * lighter walks over the same bytes build no lines: one gathers the headings and kinds, the other
 * the byte span of each record. They share the low-level scanners for strings, integers and
 * objects, so a change to the written form touches them all. sync_script_lines then fits the
 * records to the text's line count and gives each heading a unique id.
 */
#include "script/script_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "json/parse.h"
#include "json/writer.h"
#include "script/heading.h"

namespace quillstead::script {
namespace {

// A letter's place here is the number of its LineKind: kind_letter indexes this string and
// kKindOfByte is its inverse. The order must therefore stay that of the enum, and a changed letter
// makes columns already stored read differently.
constexpr std::string_view kLetters = "hancpdsft";
const std::string kNoVariant = "data did not match any variant of untagged enum ScriptLine";

using Json = nlohmann::json;

// The outer result carries the error, the inner optional a JSON null. A null member thus ends up
// the same as an absent one.
std::expected<std::optional<std::string>, std::string> read_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) return std::unexpected(kNoVariant);
  return v.get<std::string>();
}

std::expected<std::optional<std::uint8_t>, std::string> read_u8(const Json& v) {
  if (v.is_null()) return std::nullopt;
  // The type test comes first because get would convert a negative number and throw on a string.
  // The library holds non-negative integer literals as unsigned, so 255 passes, while 256, -1 and
  // 3.0 are refused.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 255) return std::unexpected(kNoVariant);
  return static_cast<std::uint8_t>(v.get<std::uint64_t>());
}

std::expected<ScriptLine, std::string> read_line(const Json& v) {
  if (v.is_string()) {
    const auto kind = kind_from_letter(v.get_ref<const std::string&>());
    if (!kind) return std::unexpected(kNoVariant);
    return ScriptLine::bare(*kind);
  }
  // The order of these tests matters: indexing a const JSON object by a key it lacks is undefined,
  // so contains has to come before v["k"].
  if (!v.is_object() || !v.contains("k") || !v["k"].is_string()) return std::unexpected(kNoVariant);
  const auto kind = kind_from_letter(v["k"].get_ref<const std::string&>());
  if (!kind) return std::unexpected(kNoVariant);
  ScriptLine line = ScriptLine::object(*kind);
  // Names outside this chain are passed over without an error, so an extra member is accepted here
  // but gone once the line is written again. read_plain_object refuses such a record instead,
  // which sends it to this function when strict objects are allowed.
  for (const auto& [key, value] : v.items()) {
    if (key == "sid" || key == "ph" || key == "tm" || key == "ie") {
      auto text = read_text(value);
      if (!text) return std::unexpected(text.error());
      (key == "sid" ? line.sid : key == "ph" ? line.ph : key == "tm" ? line.tm : line.ie) = *text;
    } else if (key == "e") {
      if (value.is_null()) continue;
      // The library counts unsigned values as integers too, so this branch takes just the signed
      // ones, such as -3. The next branch takes non-negative values up to 9223372036854775807; one
      // more would not fit in an int64 and is refused.
      if (value.is_number_integer() && !value.is_number_unsigned()) {
        line.e = value.get<std::int64_t>();
      } else if (value.is_number_unsigned() &&
                 value.get<std::uint64_t>() <=
                     static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        line.e = static_cast<std::int64_t>(value.get<std::uint64_t>());
      } else {
        return std::unexpected(kNoVariant);
      }
    } else if (key == "src") {
      if (value.is_null()) continue;
      if (!value.is_array() || value.size() != 2 || !value[0].is_number_unsigned() ||
          !value[1].is_number_unsigned()) {
        return std::unexpected(kNoVariant);
      }
      line.src = std::pair{value[0].get<std::uint64_t>(), value[1].get<std::uint64_t>()};
    } else if (key == "m" || key == "hf") {
      auto n = read_u8(value);
      if (!n) return std::unexpected(n.error());
      (key == "m" ? line.m : line.hf) = *n;
    } else if (key == "cs") {
      if (value.is_null()) continue;
      if (!value.is_array()) return std::unexpected(kNoVariant);
      std::vector<CastRef> cast;
      for (const auto& entry : value) {
        if (entry.is_number_integer()) {
          cast.emplace_back(entry.get<std::int64_t>());
        } else if (entry.is_string()) {
          cast.emplace_back(entry.get<std::string>());
        } else {
          return std::unexpected("data did not match any variant of untagged enum CastRef");
        }
      }
      // An empty array still sets the cast, to an empty list. That differs from null or an absent
      // member, and the writer keeps the difference by writing the member whenever it is set.
      line.cs = std::move(cast);
    }
  }
  return line;
}

}  // namespace

char kind_letter(LineKind kind) { return kLetters[static_cast<std::size_t>(kind)]; }

namespace {

// The kind of each letter byte, one past its place in kLetters; 0 for none.
constexpr std::array<std::uint8_t, 256> kKindOfByte = [] {
  std::array<std::uint8_t, 256> table{};
  // The shift by one frees 0 to mean no kind, as place 0 is a real one. For example 'a' is at
  // place 1, so its byte holds 2, and kind_of_byte takes the 1 off again.
  for (std::size_t i = 0; i < kLetters.size(); ++i)
    table[static_cast<unsigned char>(kLetters[i])] = static_cast<std::uint8_t>(i + 1);
  return table;
}();

std::optional<LineKind> kind_of_byte(char c) {
  const std::uint8_t at = kKindOfByte[static_cast<unsigned char>(c)];
  if (at == 0) return std::nullopt;
  return static_cast<LineKind>(at - 1);
}

}  // namespace

std::optional<LineKind> kind_from_letter(std::string_view letter) {
  if (letter.size() != 1) return std::nullopt;
  return kind_of_byte(letter[0]);
}

namespace {

// The end of the object that starts at `at`, or npos when the text ends
// first; strings are skipped with their escapes.
std::size_t object_end(std::string_view text, std::size_t at) {
  // `at` must stand on an opening bracket, or the first closing one would wrap the counter below
  // zero. Braces and square brackets share the count, so the result marks an extent, not a
  // well-formed object; parsing the cut text decides that. In {"a":[1]} the depth runs 1, 2, 1, 0
  // and the result is 9.
  std::size_t depth = 0;
  bool in_string = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\')
        ++at;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

namespace {

// A string at `at` with no escape or control byte, in well-formed UTF-8 (the
// byte ranges the parser takes): its content, and `at` past it.
std::optional<std::string_view> plain_string(std::string_view t, std::size_t& at) {
  if (at >= t.size() || t[at] != '"') return std::nullopt;
  std::size_t i = at + 1;
  while (i < t.size()) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') {
      const auto s = t.substr(at + 1, i - at - 1);
      // `at` moves on success alone; after a nullopt the caller still stands on the opening quote.
      at = i + 1;
      return s;
    }
    if (c == '\\' || c < 0x20) return std::nullopt;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Counts the continuation bytes, with two as the default for three-byte leads. Only the first
    // of them has special bounds: after E0 and F0 the raised lower bound shuts out overlong forms,
    // after ED the upper one shuts out surrogates, and after F4 it shuts out values past U+10FFFF.
    std::size_t more = 2;
    unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the byte after the first
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c == 0xE0) {
      lo = 0xA0;
    } else if (c == 0xED) {
      hi = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) {
    } else if (c == 0xF0) {
      more = 3;
      lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      more = 3;
    } else if (c == 0xF4) {
      more = 3;
      hi = 0x8F;
    } else {
      return std::nullopt;
    }
    // Also refuses a character whose last byte would be the last of the text, since no room is
    // left for the closing quote.
    if (i + more >= t.size()) return std::nullopt;
    for (std::size_t j = 1; j <= more; ++j) {
      const auto d = static_cast<unsigned char>(t[i + j]);
      if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) return std::nullopt;
    }
    i += more + 1;
  }
  return std::nullopt;
}

// An integer with no fraction, exponent or leading zero, of at most 18
// digits (so within every range the reader checks), unsigned unless
// `sign`: its value, and `at` past it.
std::optional<std::int64_t> plain_integer(std::string_view t, std::size_t& at, bool sign) {
  std::size_t i = at;
  const bool negative = sign && i < t.size() && t[i] == '-';
  if (negative) ++i;
  const std::size_t first = i;
  std::int64_t value = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') value = value * 10 + (t[i++] - '0');
  // Counted from after the sign, so the tests below see digits alone: 0 and -0 pass, 07 and -07 do
  // not.
  const std::size_t digits = i - first;
  if (digits == 0 || digits > 18 || (digits > 1 && t[first] == '0')) return std::nullopt;
  // The digits would be just the front of a longer number here, as in 12.5 or 1e3. Stopping after
  // them would hand the caller a wrong value.
  if (i < t.size() && (t[i] == '.' || t[i] == 'e' || t[i] == 'E')) return std::nullopt;
  at = i;
  return negative ? -value : value;
}

bool take_null(std::string_view t, std::size_t& at) {
  // What follows the word is not looked at here. The caller wants a comma or closing brace next,
  // so nullx fails there.
  if (t.substr(at, 4) != "null") return false;
  at += 4;
  return true;
}

// One record object as read_plain_object takes it: the texts point into
// the column; the cast is its array's text, already checked.
struct PlainRecord {
  LineKind kind = LineKind::Action;
  std::optional<std::string_view> sid, ph, tm, ie, cs;
  std::optional<std::int64_t> e;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> src;
  std::optional<std::uint8_t> m, hf;
};

// One record object at `at`, in the members the reader takes: its members,
// and `at` past it; false for any other form.
bool read_plain_object(std::string_view t, std::size_t& at, PlainRecord& r) {
  // A key's place is the number `which` is compared with below and its bit in `seen`: k is 0, sid
  // 1, up to cs at 9. Moving a key changes which field it fills, and a new one needs its own
  // branch. The members may come in any order in the text.
  static constexpr std::string_view kKeys[] = {"k", "sid", "e",  "src", "ph",
                                               "m", "hf",  "tm", "ie",  "cs"};
  ++at;
  unsigned seen = 0;
  while (true) {
    const auto key = plain_string(t, at);
    if (!key || at >= t.size() || t[at] != ':') return false;
    ++at;
    const auto found = std::ranges::find(kKeys, *key);
    if (found == std::end(kKeys)) return false;
    const auto which = static_cast<unsigned>(found - std::begin(kKeys));
    // A repeated member is refused rather than letting the later value win.
    if (seen & (1u << which)) return false;
    seen |= 1u << which;
    if (which == 0) {
      // The kind is handled ahead of the null branch, so "k":null fails for want of a quote. For
      // the other members null is consumed and the field stays unset, as in read_line.
      const auto letter = plain_string(t, at);
      const auto k = letter ? kind_from_letter(*letter) : std::nullopt;
      if (!k) return false;
      r.kind = *k;
    } else if (take_null(t, at)) {
    } else if (which == 1 || which == 4 || which == 7 || which == 8) {
      const auto s = plain_string(t, at);
      if (!s) return false;
      (which == 1 ? r.sid : which == 4 ? r.ph : which == 7 ? r.tm : r.ie) = s;
    } else if (which == 2) {
      r.e = plain_integer(t, at, true);
      if (!r.e) return false;
    } else if (which == 5 || which == 6) {
      const auto n = plain_integer(t, at, false);
      if (!n || *n > 255) return false;
      (which == 5 ? r.m : r.hf) = static_cast<std::uint8_t>(*n);
    } else if (which == 3) {
      // Comparing a one-byte substr doubles as the bounds test: at the end of the text it is empty
      // and matches nothing, where indexing would read past the view.
      if (t.substr(at, 1) != "[") return false;
      ++at;
      const auto first = plain_integer(t, at, false);
      if (!first || t.substr(at, 1) != ",") return false;
      ++at;
      const auto second = plain_integer(t, at, false);
      if (!second || t.substr(at, 1) != "]") return false;
      ++at;
      r.src = std::pair{static_cast<std::uint64_t>(*first), static_cast<std::uint64_t>(*second)};
    } else {  // the cast: names and card ids
      // The start is kept so that the view covers both brackets, the form stored_cast expects.
      // Each entry is checked now because stored_cast decodes without checking. After a comma
      // another entry must follow, so [1,] is refused.
      const std::size_t open = at;
      if (t.substr(at, 1) != "[") return false;
      ++at;
      if (t.substr(at, 1) == "]") {
        ++at;
      } else {
        while (true) {
          const bool ok = t.substr(at, 1) == "\"" ? plain_string(t, at).has_value()
                                                  : plain_integer(t, at, true).has_value();
          if (!ok || at >= t.size()) return false;
          if (t[at++] == ']') break;
          if (t[at - 1] != ',') return false;
        }
      }
      r.cs = t.substr(open, at - open);
    }
    if (at >= t.size()) return false;
    // The byte is consumed before it is compared, hence the at - 1 in the next test. A record that
    // closes without a k, such as {"e":1}, is refused.
    if (t[at++] == '}') return (seen & 1u) != 0;
    if (t[at - 1] != ',') return false;
  }
}

}  // namespace

// Takes only an array text that read_plain_object has accepted, brackets included, since it
// dereferences each scan unchecked. For ["Ann",12] the position goes from 1 to 6 past the name, to
// 7 past the comma, to 9 past the number and to 10, which ends the loop. For [] the loop does not
// run.
std::vector<CastRef> stored_cast(std::string_view cs) {
  std::vector<CastRef> out;
  std::size_t at = 1;
  while (at + 1 < cs.size()) {
    if (cs[at] == '"')
      out.emplace_back(std::string(*plain_string(cs, at)));
    else
      out.emplace_back(*plain_integer(cs, at, true));
    ++at;  // the comma or the closing bracket
  }
  return out;
}

namespace {

ScriptLine plain_line(const PlainRecord& r) {
  ScriptLine line = ScriptLine::object(r.kind);
  // Copies each view into a string, so the line can outlive the column it was read from.
  const auto own = [](const std::optional<std::string_view>& s) {
    return s ? std::optional<std::string>(*s) : std::nullopt;
  };
  line.sid = own(r.sid);
  line.e = r.e;
  line.src = r.src;
  line.ph = own(r.ph);
  line.m = r.m;
  line.hf = r.hf;
  line.tm = own(r.tm);
  line.ie = own(r.ie);
  if (r.cs) line.cs = stored_cast(*r.cs);
  return line;
}

// The column as write_script_lines writes it, read without building the
// whole document: a bare letter is taken as it stands, an object in the
// written form by read_plain_object; `strict_objects` reads any other
// object through the strict reader (one level down), else it answers
// nullopt. Anything else answers nullopt, and the whole text is read the
// slow way for the same answer.
std::optional<std::vector<ScriptLine>> read_written_lines(std::string_view text,
                                                          bool strict_objects) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<ScriptLine> lines;
  // A bare record and its comma take four bytes and an object takes more, so this is never below
  // the number of records and the vector does not grow. Two bare records make 9 bytes, which gives
  // 2.
  lines.reserve(text.size() / 4);
  std::size_t at = 1;
  if (text.size() == 2) return lines;
  while (true) {
    if (at + 3 <= text.size() && text[at] == '"' && text[at + 2] == '"') {
      const auto kind = kind_of_byte(text[at + 1]);
      if (!kind) return std::nullopt;
      lines.push_back(ScriptLine::bare(*kind));
      at += 3;
    } else if (text[at] == '{') {
      PlainRecord record;
      // The scan runs on a copy of the position because read_plain_object moves it even when it
      // fails. `at` must still be on the opening brace for object_end.
      if (std::size_t past = at; read_plain_object(text, past, record)) {
        lines.push_back(plain_line(record));
        at = past;
      } else {
        if (!strict_objects) return std::nullopt;
        const auto end = object_end(text, at);
        if (end == std::string_view::npos) return std::nullopt;
        // The object is cut out of its array and so sits one level higher than in the whole text.
        // Lowering the limit by one keeps the nesting allowed the same on both routes.
        auto value = json::parse_strict(text.substr(at, end - at), json::kMaxRecordDepth - 1);
        if (!value) return std::nullopt;
        auto line = read_line(*value);
        if (!line) return std::nullopt;
        lines.push_back(std::move(*line));
        at = end;
      }
    } else {
      return std::nullopt;
    }
    // The last byte is known to be the closing bracket, so a record that ends just before it
    // completes the list. For ["a"] the position is 4 of 5 bytes. A record that ran over that
    // bracket is past this point and gives nullopt.
    if (at + 1 >= text.size())
      return at + 1 == text.size() ? std::optional(std::move(lines)) : std::nullopt;
    if (text[at] != ',') return std::nullopt;
    ++at;
  }
}

}  // namespace

std::optional<StoredHeadings> read_stored_headings(std::string_view text,
                                                   std::vector<LineKind>* kinds) {
  // Here an object in any but the plain form gives nullopt; there is no strict retry. `kinds` is
  // filled along the way, so after a nullopt it may hold the records read before the stop and must
  // not be used.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  StoredHeadings out;
  if (kinds) {
    kinds->clear();
    kinds->reserve(text.size() / 4);
  }
  if (text.size() == 2) return out;
  std::size_t at = 1;
  // A bare letter and its comma, `"x",`, as one word: most records are one.
  constexpr std::uint32_t kBareMask = 0xFF'FF'00'FFu;  // all but the letter
  // With the lowest byte first in memory, the quote is in the low byte, the letter in the second,
  // then the other quote and the comma. The letter's byte is masked to zero on both sides of the
  // comparison, so any letter matches and is looked up afterwards.
  constexpr std::uint32_t kBare = '"' | std::uint32_t{'"'} << 16 | std::uint32_t{','} << 24;
  static_assert(std::endian::native == std::endian::little);
  const auto bare_at = [text](std::size_t i) {
    std::uint32_t word;
    std::memcpy(&word, text.data() + i, 4);
    return (word & kBareMask) == kBare;
  };
  const auto bare_heading = [&out](LineKind kind) {
    if (kind != LineKind::Heading) return;
    StoredHeading h;
    // The count is still the index of the record in hand, so a heading has to be noted before the
    // count is raised.
    h.line = out.count;
    out.headings.push_back(h);
  };
  while (true) {
    // Four at a time while all four are kinds: the lists are long.
    while (at + 16 < text.size()) {
      // Loads four records of four bytes, whose letters stand at offsets 1, 5, 9 and 13. The
      // strict bound in the loop leaves at least one byte after them, so `at` stays inside the
      // text after the jump.
      std::uint64_t first, second;
      std::memcpy(&first, text.data() + at, 8);
      std::memcpy(&second, text.data() + at + 8, 8);
      constexpr std::uint64_t kPairMask = std::uint64_t{kBareMask} << 32 | kBareMask;
      constexpr std::uint64_t kPair = std::uint64_t{kBare} << 32 | kBare;
      if ((first & kPairMask) != kPair || (second & kPairMask) != kPair) break;
      const std::uint8_t found[4] = {kKindOfByte[static_cast<unsigned char>(text[at + 1])],
                                     kKindOfByte[static_cast<unsigned char>(text[at + 5])],
                                     kKindOfByte[static_cast<unsigned char>(text[at + 9])],
                                     kKindOfByte[static_cast<unsigned char>(text[at + 13])]};
      // An unknown letter or a heading only leaves the fast loop. The single step below then reads
      // the same bytes again and either answers nullopt or notes the heading with its line.
      if (!(found[0] && found[1] && found[2] && found[3])) break;
      // One past Heading's place in kLetters.
      if ((found[0] == 1) | (found[1] == 1) | (found[2] == 1) | (found[3] == 1)) break;
      if (kinds)
        for (const auto k : found) kinds->push_back(static_cast<LineKind>(k - 1));
      out.count += 4;
      at += 16;
    }
    // One, then four at a time again.
    if (at + 4 < text.size() && bare_at(at)) {
      const auto letter = kind_of_byte(text[at + 1]);
      if (!letter) return std::nullopt;
      bare_heading(*letter);
      if (kinds) kinds->push_back(*letter);
      ++out.count;
      // The comma is part of the word, so this path skips the separator test at the end of the
      // loop.
      at += 4;
      continue;
    }
    LineKind kind;
    // The last bare record comes here, as a bracket and not a comma follows it.
    if (at + 3 <= text.size() && text[at] == '"' && text[at + 2] == '"') {
      const auto letter = kind_of_byte(text[at + 1]);
      if (!letter) return std::nullopt;
      kind = *letter;
      bare_heading(kind);
      at += 3;
    } else if (text[at] == '{') {
      PlainRecord r;
      // `at` is passed directly, without a copy, because a failure ends the whole reading.
      if (!read_plain_object(text, at, r)) return std::nullopt;
      kind = r.kind;
      if (kind == LineKind::Heading)
        out.headings.push_back({out.count, true, r.sid, r.tm, r.ie, r.cs, r.hf});
    } else {
      return std::nullopt;
    }
    if (kinds) kinds->push_back(kind);
    ++out.count;
    if (at + 1 >= text.size()) return at + 1 == text.size() ? std::optional(out) : std::nullopt;
    if (text[at] != ',') return std::nullopt;
    ++at;
  }
}

// Finds where records lie without judging them: an unknown letter or a bad member still gets a
// span, and read_slice parses the bytes later. For ["a",{"k":"h"}] the spans are 3 bytes at 1, not
// a heading, and 9 bytes at 5, a heading.
std::optional<std::vector<StoredRecordSpan>> stored_record_spans(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<StoredRecordSpan> out;
  if (text.size() == 2) return out;
  out.reserve(text.size() / 4);
  const char heading = kind_letter(LineKind::Heading);
  constexpr std::string_view kKind = "{\"k\":\"";
  std::size_t at = 1;
  while (true) {
    StoredRecordSpan span{at, 0, false};
    if (at + 3 <= text.size() && text[at] == '"' && text[at + 2] == '"') {
      span.length = 3;
      span.heading = text[at + 1] == heading;
    } else if (text.substr(at, kKind.size()) == kKind) {
      const auto end = object_end(text, at);
      if (end == std::string_view::npos) return std::nullopt;
      span.length = end - at;
      // The closing quote is compared along with the letter, so a longer value that merely starts
      // with the heading's letter does not count.
      span.heading = text.substr(at + kKind.size(), 2) == std::string{heading, '"'};
    } else {
      return std::nullopt;
    }
    out.push_back(span);
    at += span.length;
    if (at + 1 >= text.size()) return at + 1 == text.size() ? std::optional(out) : std::nullopt;
    if (text[at] != ',') return std::nullopt;
    ++at;
  }
}

std::optional<std::vector<ScriptLine>> read_stored_lines(std::string_view text) {
  // A nullopt says just that some record is not in the written form; the text may still be valid
  // JSON that parse_script_lines reads.
  return read_written_lines(text, false);
}

std::expected<std::vector<ScriptLine>, std::string> parse_script_lines(std::string_view text) {
  // Whatever the scanner accepts must give the same lines as the route below, so a rule changed in
  // one has to change in the other. Its refusals carry no reason; error messages come from the
  // slow route alone.
  if (auto fast = read_written_lines(text, true)) return std::move(*fast);
  auto value = json::parse_strict(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_array()) return std::unexpected("invalid type: expected a sequence");
  std::vector<ScriptLine> lines;
  lines.reserve(value->size());
  for (const auto& entry : *value) {
    auto line = read_line(entry);
    if (!line) return std::unexpected(line.error());
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::string write_script_lines(const std::vector<ScriptLine>& lines) {
  json::TextWriter out;
  out.reserve(128);
  out.begin_array();
  for (const auto& l : lines) {
    const char letter[] = {kind_letter(l.k), '\0'};
    // A line without detail is written as its letter alone, and any other field set on it is
    // dropped. Code that fills a field must set detail too, as sync_script_lines does for an id.
    if (!l.detail) {
      out.string(letter);
      continue;
    }
    out.begin_object();
    // The kind has to be the first member: stored_record_spans recognises an object record by
    // these opening bytes and answers nullopt for another order.
    out.key("k");
    out.string(letter);
    const auto text = [&out](std::string_view key, const std::optional<std::string>& value) {
      if (!value) return;
      out.key(key);
      out.string(*value);
    };
    const auto number = [&out](std::string_view key, const auto& value) {
      if (!value) return;
      out.key(key);
      out.raw(std::to_string(*value));
    };
    text("sid", l.sid);
    number("e", l.e);
    if (l.src) {
      out.key("src");
      out.begin_array();
      out.raw(std::to_string(l.src->first));
      out.raw(std::to_string(l.src->second));
      out.end_array();
    }
    text("ph", l.ph);
    number("m", l.m);
    number("hf", l.hf);
    text("tm", l.tm);
    text("ie", l.ie);
    if (l.cs) {
      out.key("cs");
      write_cast_refs(out, *l.cs);
    }
    out.end_object();
  }
  out.end_array();
  return std::string(out.text());
}

std::expected<std::string, AppError> script_lines_json(const std::vector<ScriptLine>& lines) {
  // Any standard exception from the writing becomes this one error value; its own text is dropped.
  try {
    return write_script_lines(lines);
  } catch (const std::exception&) {
    return std::unexpected(AppError::script("无法保存剧本，这次修改还未写入"));
  }
}

// Gives one line more than there are breaks: empty text is one empty line, and "a\n" is "a" and an
// empty one. The views must point into `text`, as read_scene_slices works out offsets from their
// addresses.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

namespace {

// Lines of a chapter run to tens of bytes: a search per break beats a count
// of every byte.
std::size_t count_line_breaks(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
    ++n;
  return n;
}

}  // namespace

std::vector<ScriptLine> sync_script_lines(std::string_view text, std::vector<ScriptLine> lines) {
  const std::size_t wanted = count_line_breaks(text) + 1;
  // Records are added or cut at the end only: with 5 records and 3 lines the first 3 stay, and
  // with 2 records a bare action is appended. This must come before the ids, which are given by
  // place.
  lines.resize(wanted, ScriptLine::bare(LineKind::Action));
  std::set<std::string> used;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto& line = lines[i];
    if (line.k != LineKind::Heading) continue;
    // The first heading with an id keeps it; a later one with the same id gets a new one below.
    // scene_slice_ids repeats this rule and has to stay in step with it.
    if (line.detail && line.sid && !line.sid->empty() && !used.contains(*line.sid)) {
      used.insert(*line.sid);
      continue;
    }
    // Numbered from 1, so a heading at index 3 becomes line-4, or line-4- if that is taken. Just
    // the ids of earlier headings are known here: a later heading that carries line-4 itself will
    // find it used and be renamed.
    std::string id = "line-" + std::to_string(i + 1);
    while (used.contains(id)) id += '-';
    used.insert(id);
    line.detail = true;
    line.sid = std::move(id);
  }
  return lines;
}

bool script_lines_equal(const std::vector<ScriptLine>& a, const std::vector<ScriptLine>& b) {
  return a == b;
}

}  // namespace quillstead::script
