/*
 * Searches a text for one byte string or for a fixed list of words, using a cheap test to pick
 * candidate places and an exact comparison to decide. AnyWord fills its tables while it is
 * constructed, and its queries only read them. Words under three bytes cannot enter those tables,
 * so the queries handle them apart.
 */
#include "text/byte_search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillstead::text {

std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from) {
  // Must come before the subtractions below, which are unsigned and would wrap round to a huge
  // length.
  if (from > haystack.size()) return std::string_view::npos;
  const std::size_t n = needle.size();
  if (n == 0) return from;
  if (n > haystack.size() - from) return std::string_view::npos;
  const char* const base = haystack.data();
  const std::size_t last_start = haystack.size() - n;  // the last place the needle can begin
  std::size_t i = from;
#if defined(__SSE2__)
  if (n >= 2) {
    // Two probe bytes: the second and the last of the needle.
    const std::size_t a = 1;
    const std::size_t b = n - 1;
    const __m128i pa = _mm_set1_epi8(needle[a]);
    const __m128i pb = _mm_set1_epi8(needle[b]);
    // All 16 starts of a block must be possible ones; the furthest byte loaded, i + 15 + n - 1,
    // then still lies inside the haystack. Fewer than 16 remaining starts are left to the memchr
    // loop.
    for (; i + 15 <= last_start; i += 16) {
      const __m128i ba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + a));
      const __m128i bb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + b));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(ba, pa), _mm_cmpeq_epi8(bb, pb))));
      while (mask != 0) {
        // The lowest set bit is the earliest start, so the first full match is the answer; a
        // failed one is cleared from the mask.
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(base + at, needle.data(), n) == 0) return at;
        mask &= mask - 1;
      }
    }
  }
#endif
  for (; i <= last_start; ++i) {
    const void* hit = std::memchr(base + i, needle[0], last_start - i + 1);
    if (hit == nullptr) return std::string_view::npos;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (std::memcmp(base + i, needle.data(), n) == 0) return i;
  }
  return std::string_view::npos;
}

namespace {

// Three bytes folded into sixteen bits as a three-byte UTF-8 character
// keeps them: the code point of a Chinese character, which two bytes alone
// would share with 63 others.
constexpr std::size_t kOpening = 3;
// Exact only for three-byte characters: E4 B8 AD gives 0x4E2D, but "abc" and "qbc" share one
// value. An equal opening therefore still needs a comparison of the word. Three bytes must be
// readable at `at`.
std::uint16_t opening_of(const char* at) {
  const auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(at[i])); };
  return static_cast<std::uint16_t>((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 |
                                    (byte(2) & 0x3F));
}

}  // namespace

// The words are kept as views, so their bytes must outlive this object.
AnyWord::AnyWord(std::span<const std::string_view> words) {
  for (const auto word : words) add(word, 1);
}

AnyWord::AnyWord(std::initializer_list<std::span<const std::string_view>> lists) {
  std::uint32_t list = 1;
  for (const auto words : lists) {
    for (const auto word : words) add(word, list);
    // An empty list uses up its bit too, so bit i still means list i.
    list <<= 1;
  }
}

void AnyWord::add(std::string_view word, std::uint32_t list) {
  lists_ |= list;
  if (word.size() < kOpening) {
    short_words_ = true;
    words_.push_back({0, word, list});
    return;
  }
  const auto opening = opening_of(word.data());
  words_.push_back({opening, word, list});
  openings_.set(opening);
  firsts_[static_cast<unsigned char>(word[0])] = true;
}

std::uint32_t AnyWord::lists_in(std::string_view text) const {
  std::uint32_t found = 0;
  if (short_words_)
    for (const auto& word : words_)
      if (word.text.size() < kOpening && !(found & word.list) &&
          text.find(word.text) != std::string_view::npos)
        found |= word.list;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Stops early once every list that has words is found.
  for (std::size_t i = 0; i + kOpening <= text.size() && found != lists_; ++i) {
    if (!firsts_[bytes[i]]) continue;
    const auto opening = opening_of(text.data() + i);
    if (!openings_.test(opening)) continue;
    const auto rest = text.substr(i);
    for (const auto& word : words_)
      if (word.text.size() >= kOpening && word.opening == opening && !(found & word.list) &&
          rest.starts_with(word.text))
        found |= word.list;
  }
  return found;
}

bool AnyWord::in(std::string_view text) const {
  if (short_words_)
    for (const auto& word : words_)
      if (word.text.size() < kOpening && text.find(word.text) != std::string_view::npos)
        return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i + kOpening <= text.size(); ++i) {
    if (!firsts_[bytes[i]]) continue;
    const auto opening = opening_of(text.data() + i);
    if (!openings_.test(opening)) continue;
    const auto rest = text.substr(i);
    for (const auto& word : words_)
      if (word.text.size() >= kOpening && word.opening == opening && rest.starts_with(word.text))
        return true;
  }
  return false;
}

// The lowest index wins even if a later word is longer, so short and long words are tried in one
// loop, in list order.
std::size_t AnyWord::opening(std::string_view text) const {
  // The size test comes first because opening_of reads three bytes.
  const bool long_ones = text.size() >= kOpening && openings_.test(opening_of(text.data()));
  if (!long_ones && !short_words_) return std::string_view::npos;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const Word& word = words_[i];
    if (word.text.size() >= kOpening && !long_ones) continue;
    if (text.starts_with(word.text)) return i;
  }
  return std::string_view::npos;
}

}  // namespace quillstead::text
