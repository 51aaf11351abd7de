#include "text/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quillstead::text {

char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + extra >= text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t at = pos;
    // A malformed sequence decodes as U+FFFD one byte long; the character
    // itself takes three.
    if (decode_utf8(text, pos) == 0xFFFD && pos - at == 1) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, decode_utf8(bytes, pos));
  return out;
}

std::string_view encode_utf8(char32_t cp, Utf8Bytes& out) {
  std::size_t n = 0;
  if (cp < 0x80) {
    out[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[n++] = static_cast<char>(0xC0 | (cp >> 6));
    out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[n++] = static_cast<char>(0xE0 | (cp >> 12));
    out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[n++] = static_cast<char>(0xF0 | (cp >> 18));
    out[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return std::string_view(out.data(), n);
}

void append_utf8(std::string& out, char32_t cp) {
  Utf8Bytes bytes;
  out += encode_utf8(cp, bytes);
}

bool is_char_boundary(std::string_view text, std::size_t byte) {
  if (byte == 0 || byte == text.size()) return true;
  if (byte > text.size()) return false;
  // Walk from the start so that malformed bytes count as one character each,
  // exactly as decode_utf8 sees them.
  std::size_t pos = 0;
  while (pos < byte) decode_utf8(text, pos);
  return pos == byte;
}

namespace {

// Steps over an ASCII character or a three-byte one that can be neither
// overlong nor a surrogate (lead E1–EC or EE–EF), the characters of nearly
// every chapter; both are one UTF-16 unit. False, and `pos` unmoved, for
// anything else, which the full decoder takes.
inline bool skip_plain_char(const unsigned char* p, std::size_t size, std::size_t& pos) {
  const unsigned char b0 = p[pos];
  if (b0 < 0x80) {
    ++pos;
    return true;
  }
  if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && pos + 2 < size && (p[pos + 1] & 0xC0) == 0x80 &&
      (p[pos + 2] & 0xC0) == 0x80) {
    pos += 3;
    return true;
  }
  return false;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < size; ++n)
    if (!skip_plain_char(p, size, pos)) decode_utf8_fast(text, pos);
  return n;
}

namespace {

using Bytes16 = unsigned char __attribute__((vector_size(16)));

Bytes16 load16(const unsigned char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The 64 bytes from `p`, with p[-2] and p[-1] readable: how many are
// continuation bytes, and into `bad` any byte out of place in a text of
// ASCII and whole three-byte characters. A byte is a continuation byte
// exactly when one of the two before it leads a three-byte character.
std::size_t plain_block(const unsigned char* p, Bytes16& bad) {
  Bytes16 conts{};
  for (int k = 0; k < 64; k += 16) {
    const Bytes16 v = load16(p + k);
    const auto lead3_at = [](Bytes16 w) { return (Bytes16)((w & 0xF0) == 0xE0); };
    const auto cont = (Bytes16)((v & 0xC0) == 0x80);
    const auto lead = (Bytes16)(v >= 0xC0);
    bad |= (lead & ~lead3_at(v)) | (Bytes16)(v == 0xE0) | (Bytes16)(v == 0xED) |
           (cont ^ (lead3_at(load16(p + k - 1)) | lead3_at(load16(p + k - 2))));
    conts += cont & 1;
  }
  std::uint64_t half[2];
  std::memcpy(half, &conts, sizeof half);
  // At most four a byte: the multiply sums them into the top byte.
  return static_cast<std::size_t>(((half[0] * 0x0101010101010101ULL) >> 56) +
                                  ((half[1] * 0x0101010101010101ULL) >> 56));
}

}  // namespace

std::optional<std::size_t> plain_char_count(std::string_view text,
                                            std::vector<std::size_t>* blocks) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (blocks) blocks->reserve(n / kPlainBlock + 1);
  Bytes16 bad{};
  std::size_t chars = 0;
  // The first and the last block from a copy with zero bytes around them,
  // which are neither leads nor continuations; the others in place.
  unsigned char edge[kPlainBlock + 2];
  for (std::size_t at = 0; at < n; at += kPlainBlock) {
    if (blocks) blocks->push_back(chars);
    const std::size_t len = std::min(kPlainBlock, n - at);
    if (at == 0 || len < kPlainBlock) {
      std::memset(edge, 0, sizeof edge);
      const std::size_t before = at == 0 ? 0 : 2;
      std::memcpy(edge + 2 - before, bytes + at - before, len + before);
      chars += len - plain_block(edge + 2, bad);
    } else {
      chars += len - plain_block(bytes + at, bad);
    }
  }
  // A lead in the last two bytes misses its continuations.
  const auto lead3 = [&](std::size_t back) {
    return n >= back && (bytes[n - back] & 0xF0) == 0xE0;
  };
  std::uint64_t half[2];
  std::memcpy(half, &bad, sizeof half);
  if ((half[0] | half[1]) != 0 || lead3(1) || lead3(2)) {
    if (blocks) blocks->clear();
    return std::nullopt;
  }
  return chars;
}

std::size_t utf16_length(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < size;) {
    if (skip_plain_char(p, size, pos))
      ++n;
    else
      n += utf16_units(decode_utf8_fast(text, pos));
  }
  return n;
}

std::optional<ByteOffset> byte_of_char(std::string_view text, CharOffset at) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < at.value; ++n) {
    if (pos >= text.size()) return std::nullopt;
    decode_utf8(text, pos);
  }
  return ByteOffset{pos};
}

std::optional<ByteOffset> byte_of_utf16(std::string_view text, Utf16Offset at) {
  std::size_t pos = 0;
  std::size_t units = 0;
  while (units < at.value) {
    if (pos >= text.size()) return std::nullopt;
    units += utf16_units(decode_utf8(text, pos));
  }
  if (units != at.value) return std::nullopt;  // inside a surrogate pair
  return ByteOffset{pos};
}

std::optional<CharOffset> char_of_byte(std::string_view text, ByteOffset at) {
  std::size_t pos = 0;
  std::size_t n = 0;
  while (pos < at.value) {
    decode_utf8(text, pos);
    ++n;
  }
  if (pos != at.value) return std::nullopt;
  return CharOffset{n};
}

std::optional<Utf16Offset> utf16_of_byte(std::string_view text, ByteOffset at) {
  if (at.value > text.size()) return std::nullopt;
  std::size_t pos = 0;
  std::size_t units = 0;
  while (pos < at.value) units += utf16_units(decode_utf8(text, pos));
  if (pos != at.value) return std::nullopt;
  return Utf16Offset{units};
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

namespace {

bool icu_letter_or_digit(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

bool is_letter_or_digit(char32_t cp) {
  // The two ranges that make up nearly all of a chapter, without ICU.
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
  if (cp >= 0x4E00 && cp <= 0x9FFF) return true;
  // The rest of the plane, punctuation above all, asked of ICU once.
  if (cp < 0x10000) {
    static const auto table = [] {
      auto t = std::make_unique<std::bitset<0x10000>>();
      for (char32_t c = 0; c < 0x10000; ++c) t->set(c, icu_letter_or_digit(c));
      return t;
    }();
    return (*table)[cp];
  }
  return icu_letter_or_digit(cp);
}

bool has_letter_or_digit(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_letter_or_digit(decode_utf8_fast(text, pos))) return true;
  }
  return false;
}

std::string_view trim_white_end(std::string_view text) {
  // From the end, a stretch at a time: a byte that is no continuation byte
  // always starts a character of the decode from the front, so each stretch
  // decodes as it would in the whole text, and only the white tail is read.
  std::size_t end = text.size();
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  while (end > 0) {
    // An ASCII character or a three-byte one that needs no check for being
    // overlong or a surrogate, most line ends, decide without the decoder.
    if (b[end - 1] < 0x80) {
      if (!is_white_space(b[end - 1])) return text.substr(0, end);
      --end;
      continue;
    }
    if (end >= 3 && b[end - 3] >= 0xE1 && b[end - 3] <= 0xEF && b[end - 3] != 0xED &&
        (b[end - 2] & 0xC0) == 0x80 && (b[end - 1] & 0xC0) == 0x80) {
      const char32_t cp = (char32_t{b[end - 3] & 0x0Fu} << 12) |
                          (char32_t{b[end - 2] & 0x3Fu} << 6) | char32_t{b[end - 1] & 0x3Fu};
      if (!is_white_space(cp)) return text.substr(0, end);
      end -= 3;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t keep = 0;
    for (std::size_t pos = start; pos < end;)
      if (!is_white_space(decode_utf8(text, pos))) keep = pos;
    if (keep > 0) return text.substr(0, keep);
    end = start;
  }
  return text.substr(0, 0);
}

std::string_view trim_white(std::string_view text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The same quick decisions as at the end, for the common characters.
    if (b[pos] < 0x80) {
      if (!is_white_space(b[pos])) break;
      ++pos;
      continue;
    }
    if (b[pos] >= 0xE1 && b[pos] <= 0xEF && b[pos] != 0xED && pos + 2 < text.size() &&
        (b[pos + 1] & 0xC0) == 0x80 && (b[pos + 2] & 0xC0) == 0x80) {
      const char32_t cp = (char32_t{b[pos] & 0x0Fu} << 12) | (char32_t{b[pos + 1] & 0x3Fu} << 6) |
                          char32_t{b[pos + 2] & 0x3Fu};
      if (!is_white_space(cp)) break;
      pos += 3;
      continue;
    }
    std::size_t next = pos;
    if (!is_white_space(decode_utf8(text, next))) break;
    pos = next;
  }
  return trim_white_end(text.substr(pos));
}

bool is_blank(std::string_view text) { return trim_white(text).empty(); }

std::string to_lower(std::string_view text) {
  std::vector<UChar> wide;
  wide.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = decode_utf8(text, pos);
    if (cp >= 0x10000) {
      wide.push_back(static_cast<UChar>(0xD800 + ((cp - 0x10000) >> 10)));
      wide.push_back(static_cast<UChar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<UChar>(cp));
    }
  }
  std::vector<UChar> lower(wide.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                 static_cast<int32_t>(wide.size()), "", &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < n; ++i) {
    char32_t cp = lower[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lower[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace quillstead::text
