// The two 64-bit FNV-1a hashes of chapter texts. They differ in their prefix
// and are not interchangeable: the source hash says whether stored offsets
// still fit a text, the fingerprint says whether a text changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillstead::text {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t state = kFnvOffsetBasis);
// 16 lower-case hexadecimal digits with leading zeros.
std::string hex16(std::uint64_t value);

// Over the text's byte length as 8 little-endian bytes, then its bytes.
std::string source_hash(std::string_view text);
// Over "4", a line feed, then the text's bytes.
std::string text_fingerprint(std::string_view text);
// The state text_fingerprint starts its text from: a text hashed piece by
// piece with fnv1a64 from here, then hex16, has the same fingerprint.
std::uint64_t fingerprint_basis();
// What an editor holds of the chapter text it loaded and sends back with a
// save, so that a save made on an older text is refused. The source hash of
// the stored bytes: it changes with any change of the text.
inline std::string content_hash(std::string_view text) { return source_hash(text); }

}  // namespace quillstead::text
