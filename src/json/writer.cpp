#include "json/writer.h"

#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "json/value.h"

namespace quillstead::json {

namespace {

inline bool continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return b >= low && b <= high;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) -> unsigned char {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  const unsigned char b0 = at(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) return continuation(at(1)) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
    return continuation(at(1), low, high) && continuation(at(2)) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
    return continuation(at(1), low, high) && continuation(at(2)) && continuation(at(3)) ? 4 : 0;
  }
  return 0;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// 0: copied as it is; 1: escaped; 2: the lead byte of a longer sequence.
constexpr auto kByteClass = [] {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[b] = 1;
  t['"'] = t['\\'] = 1;
  for (int b = 0x80; b < 0x100; ++b) t[b] = 2;
  return t;
}();

// What a byte of class 1 is written as: the short escapes, else \u00XX.
struct Escape {
  char text[6];
  unsigned char size;
};
constexpr auto kEscapes = [] {
  std::array<Escape, 0x60> t{};
  for (int b = 0; b < 0x20; ++b) t[b] = {{'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]}, 6};
  const std::pair<char, char> short_forms[] = {{'"', '"'},  {'\\', '\\'}, {'\b', 'b'}, {'\t', 't'},
                                               {'\n', 'n'}, {'\f', 'f'},  {'\r', 'r'}};
  for (const auto& [b, c] : short_forms) t[static_cast<unsigned char>(b)] = {{'\\', c}, 2};
  return t;
}();

// A well-formed character of three bytes at `i` whose lead byte needs no
// range check of its second byte (E1–EC, EE, EF).
inline bool plain_three_byte(const unsigned char* bytes, std::size_t i, std::size_t n) {
  if (i + 2 >= n) return false;
  const unsigned b = bytes[i];
  return b - 0xE1u <= 0x0Eu && b != 0xED && (bytes[i + 1] & 0xC0) == 0x80 &&
         (bytes[i + 2] & 0xC0) == 0x80;
}

// Calls `on_escaped(i)` for each byte of `s` that is written escaped, in
// order; false at the first byte that is not well-formed UTF-8.
template <class OnEscaped>
bool scan_escapes(std::string_view s, OnEscaped&& on_escaped) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = bytes[i];
    const unsigned char kind = kByteClass[b];
    if (kind == 0) {
      ++i;
      continue;
    }
    if (kind == 2) {
      // Runs of the three-byte form of Chinese text and its punctuation
      // first, then the rest.
      if (plain_three_byte(bytes, i, n)) {
        do {
          i += 3;
        } while (plain_three_byte(bytes, i, n));
        continue;
      }
      const std::size_t len = utf8_sequence_length(s, i);
      if (len == 0) return false;
      i += len;
      continue;
    }
    on_escaped(i);
    ++i;
  }
  return true;
}

// Appends the escaped text of well-formed UTF-8; false at the first byte
// that is not, with `out` then holding a partial text the caller drops.
bool append_escaped(std::string& out, std::string_view s) {
  std::size_t plain = 0;  // start of the run not yet copied
  const bool whole = scan_escapes(s, [&](std::size_t i) {
    out.append(s.data() + plain, i - plain);
    const Escape& e = kEscapes[static_cast<unsigned char>(s[i])];
    out.append(e.text, e.size);
    plain = i + 1;
  });
  if (!whole) return false;
  out.append(s.data() + plain, s.size() - plain);
  return true;
}

}  // namespace

std::size_t json_string_size(std::string_view value) {
  std::size_t size = value.size() + 2;
  const bool whole = scan_escapes(value, [&](std::size_t i) {
    size += kEscapes[static_cast<unsigned char>(value[i])].size - 1;
  });
  if (whole) return size;
  // Rare: the writing itself decides how the bytes are replaced.
  std::string out;
  append_json_string(out, value);
  return out.size();
}

void append_json_string(std::string& out, std::string_view value) {
  const std::size_t start = out.size();
  out.push_back('"');
  if (append_escaped(out, value)) {
    out.push_back('"');
    return;
  }
  // Bytes that are not UTF-8 are rare; the value's own dump decides how
  // each is replaced, so the two writings cannot drift apart.
  out.resize(start);
  out += compact_text(OrderedJson(std::string(value)));
}

TextWriter::TextWriter(std::size_t head) : out_(head, ' '), head_(head) {}

void TextWriter::begin_object() {
  separate();
  out_.push_back('{');
  need_comma_ = false;
}
void TextWriter::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}
void TextWriter::begin_array() {
  separate();
  out_.push_back('[');
  need_comma_ = false;
}
void TextWriter::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void TextWriter::key(std::string_view name) {
  // Member names are short plain words nearly always: the comma, the quoted
  // name and the colon are written straight into the grown text, with no
  // staging buffer to read back.
  unsigned char classes = 0;
  for (const char c : name) classes |= kByteClass[static_cast<unsigned char>(c)];
  if (classes == 0) {
    const std::size_t at = out_.size();
    const std::size_t comma = need_comma_ ? 1 : 0;
    out_.resize(at + comma + name.size() + 3);
    char* p = out_.data() + at;
    if (comma) *p++ = ',';
    *p++ = '"';
    // An empty view may carry a null pointer, which memcpy must not see.
    if (!name.empty()) std::memcpy(p, name.data(), name.size());
    p += name.size();
    p[0] = '"';
    p[1] = ':';
    need_comma_ = false;
    return;
  }
  separate();
  append_json_string(out_, name);
  out_.push_back(':');
  need_comma_ = false;
}

void TextWriter::string(std::string_view value) {
  separate();
  append_json_string(out_, value);
}

void append_json_integer(std::string& out, std::int64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void TextWriter::integer(std::int64_t value) {
  separate();
  append_json_integer(out_, value);
}

void TextWriter::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
}

void TextWriter::null() {
  separate();
  out_.append("null");
}

JsonText TextWriter::finish() && {
  // Room for the closing byte of an envelope, so that it moves nothing.
  if (out_.capacity() - out_.size() < kTailRoom) out_.reserve(out_.size() + kTailRoom);
  return JsonText(std::move(out_), head_);
}

}  // namespace quillstead::json
