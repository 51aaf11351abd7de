// Texts the screenplay tests build: a piece repeated, and a value written as
// an SQL text literal.
#pragma once

#include <string>
#include <string_view>

namespace quillstead::testing {

inline std::string repeat_text(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

inline std::string sql_text(std::string_view s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace quillstead::testing
