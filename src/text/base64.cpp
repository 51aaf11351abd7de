/*
 * Turns bytes into Base64 and back through a 24-bit group that holds three bytes or four six-bit
 * digits. Both directions rest on one alphabet: encoding indexes it, decoding uses the reverse
 * table built from it at compile time. Decoding accepts just the form that encoding produces.
 */
#include "text/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quillstead::text {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for an alphabet letter, -1 otherwise.
constexpr std::array<std::int8_t, 256> kDigits = [] {
  std::array<std::int8_t, 256> digits{};
  digits.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    digits[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return digits;
}();

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i)
      group = (group << 8) | (i < n ? static_cast<unsigned char>(bytes[at + i]) : 0u);
    // A group of n bytes needs n + 1 digits and the rest is padding: the single byte 0x4D makes
    // the group 0x4D0000, digits 19 and 16, so "TQ==".
    for (std::size_t i = 0; i < 4; ++i)
      out.push_back(i <= n ? kAlphabet[(group >> (18 - 6 * i)) & 63] : '=');
  }
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  // A text that is not empty has at least four characters here, so the second last exists. An '='
  // further forward is not counted as padding and fails the digit lookup below.
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    const std::size_t letters = last ? 4 - pad : 4;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      std::int8_t d = 0;
      if (i < letters) {
        d = kDigits[static_cast<unsigned char>(text[at + i])];
        if (d < 0) return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(d);
    }
    // Bits past the last whole byte must be zero, so each text has one form.
    if ((pad == 1 && last && (group & 0xFF)) || (pad == 2 && last && (group & 0xFFFF)))
      return std::nullopt;
    const std::size_t bytes = last ? 3 - pad : 3;
    for (std::size_t i = 0; i < bytes; ++i)
      out.push_back(static_cast<char>((group >> (16 - 8 * i)) & 0xFF));
  }
  return out;
}

}  // namespace quillstead::text
