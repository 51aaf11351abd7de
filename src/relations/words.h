// The closed word sets of the relation records. Each enumeration's values
// are the positions of its words, so the declared order is the words' order
// (for Affinity: worst to best). Stored records and the model's replies use
// the words exactly, byte for byte; any other text is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace quillstead::relations {

enum class Affinity : std::uint8_t { Hostile, Strained, Neutral, Friendly, Close };
enum class RelationBasis : std::uint8_t { Stated, Inferred };
enum class RelationKind : std::uint8_t { Identity, Interaction };
enum class RelationDirection : std::uint8_t { Forward, Mutual, Opposed, Convergent };
enum class EvidenceBasis : std::uint8_t { State, Action, Inferred, Hypothesis };
enum class TimeKind : std::uint8_t { Current, Recalled };
enum class ContactKind : std::uint8_t { Call, Meeting, Correspondence };
enum class RevelationKind : std::uint8_t { Staged, Controlled, Impersonated, Clarified };

template <class E>
struct WordSet;
template <>
struct WordSet<Affinity> {
  static constexpr std::array<std::string_view, 5> words = {"hostile", "strained", "neutral",
                                                            "friendly", "close"};
};
template <>
struct WordSet<RelationBasis> {
  static constexpr std::array<std::string_view, 2> words = {"stated", "inferred"};
};
template <>
struct WordSet<RelationKind> {
  static constexpr std::array<std::string_view, 2> words = {"identity", "interaction"};
};
template <>
struct WordSet<RelationDirection> {
  static constexpr std::array<std::string_view, 4> words = {"forward", "mutual", "opposed",
                                                            "convergent"};
};
template <>
struct WordSet<EvidenceBasis> {
  static constexpr std::array<std::string_view, 4> words = {"state", "action", "inferred",
                                                            "hypothesis"};
};
template <>
struct WordSet<TimeKind> {
  static constexpr std::array<std::string_view, 2> words = {"current", "recalled"};
};
template <>
struct WordSet<ContactKind> {
  static constexpr std::array<std::string_view, 3> words = {"call", "meeting", "correspondence"};
};
template <>
struct WordSet<RevelationKind> {
  static constexpr std::array<std::string_view, 4> words = {"staged", "controlled", "impersonated",
                                                            "clarified"};
};

template <class E>
constexpr std::string_view word_of(E value) {
  return WordSet<E>::words[static_cast<std::size_t>(value)];
}

template <class E>
constexpr std::optional<E> from_word(std::string_view word) {
  const auto& words = WordSet<E>::words;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) return static_cast<E>(i);
  return std::nullopt;
}

// "unknown variant `x`, expected one of `a`, `b`, …" (or "`a` or `b`").
std::string unknown_word_text(std::string_view word, const std::string_view* words,
                              std::size_t count);

// A JSON string that is one of the set's words; the reader's problem text
// otherwise ("invalid type: …, expected a string", "unknown variant …").
std::expected<std::string, std::string> json_string_value(const json::Json& v);
// The member `name` of a tagged word holds `v` instead of null.
std::string unexpected_member_text(std::string_view name, const json::Json& v);
template <class E>
std::expected<E, std::string> read_word(const json::Json& v) {
  auto text = json_string_value(v);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto e = from_word<E>(*text)) return *e;
  return std::unexpected(
      unknown_word_text(*text, WordSet<E>::words.data(), WordSet<E>::words.size()));
}

// A word given as a JSON string, or as an object whose one member is named
// by the word and holds null ({"friendly":null}).
template <class E>
std::expected<E, std::string> read_tagged_word(const json::Json& v) {
  if (!v.is_object()) return read_word<E>(v);
  if (v.size() != 1)
    return std::unexpected("invalid length " + std::to_string(v.size()) +
                           ", expected an object with a single member");
  auto it = v.begin();
  if (!it->is_null()) return std::unexpected(unexpected_member_text(it.key(), *it));
  if (auto e = from_word<E>(it.key())) return *e;
  return std::unexpected(
      unknown_word_text(it.key(), WordSet<E>::words.data(), WordSet<E>::words.size()));
}

inline std::string_view affinity_word(Affinity a) { return word_of(a); }
inline std::optional<Affinity> affinity_from_word(std::string_view w) {
  return from_word<Affinity>(w);
}

// The member "affinity" of an evidence record: null gives none, one of the
// five words that grade; any other word or JSON type fails with its text.
std::expected<std::optional<Affinity>, std::string> deserialize_optional_affinity(
    const json::Json& v);

}  // namespace quillstead::relations
