/*
 * Hashes texts with 64-bit FNV-1a and writes the result as hex; a prefix is hashed first, and its
 * result is the starting state for the text.
 */
#include "text/hash.h"

namespace quillstead::text {

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t state) {
  for (const char c : bytes) {
    state ^= static_cast<unsigned char>(c);
    state *= kFnvPrime;
  }
  return state;
}

std::string hex16(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Fills from the right, so 0x2F gives fourteen zeros, then "2f".
  for (int i = 15; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

std::string source_hash(std::string_view text) {
  std::uint64_t length = text.size();
  char prefix[8];
  for (char& byte : prefix) {
    // Shifting fixes the byte order on any machine: length 300 gives 2C 01, then six zeros.
    byte = static_cast<char>(length & 0xFF);
    length >>= 8;
  }
  return hex16(fnv1a64(text, fnv1a64(std::string_view(prefix, 8))));
}

std::uint64_t fingerprint_basis() { return fnv1a64("4\n"); }

std::string text_fingerprint(std::string_view text) {
  return hex16(fnv1a64(text, fingerprint_basis()));
}

}  // namespace quillstead::text
