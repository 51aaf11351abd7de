// A setting change that the collection derives from the chapters' observations:
// from `chapter_id` on, one tracked field of a card or of a candidate reads
// differently than before. Also the few helpers that every step of the
// detected changes shares: the chapter scope, the owner names, and how texts
// of the model are compared (by their letters and digits only).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillstead::ai::results {

enum class OwnerKind : std::uint8_t { Card = 0, Candidate = 1 };

struct OwnerRef {
  OwnerKind kind = OwnerKind::Card;
  std::int64_t id = 0;
  friend bool operator==(const OwnerRef&, const OwnerRef&) = default;
};

struct OwnerRefHash {
  std::size_t operator()(const OwnerRef& o) const noexcept {
    return std::hash<std::int64_t>{}(o.id) * 2 + static_cast<std::size_t>(o.kind);
  }
};

struct DetectedChange {
  OwnerRef owner{};
  std::optional<std::int64_t> old_chapter_id{};  // none: the old value is the card's
  std::string owner_name{};
  std::string owner_type{};
  std::string field{};
  std::string target{};  // the linked setting of a field that links to several
  std::string old_value{};
  std::string new_value{};
  std::string old_quote{};
  std::string new_quote{};
  std::int64_t chapter_id = 0;  // the new value holds from this chapter on
  friend bool operator==(const DetectedChange&, const DetectedChange&) = default;
};

// Every name under which a setting may have been written: a card's name and
// aliases, a candidate's name and aliases.
using OwnerNames = std::unordered_map<OwnerRef, std::unordered_set<std::string>, OwnerRefHash>;

// A set of chapter ids and the same ids as a compact JSON array, the text
// bound to json_each(?1). No scope (std::nullopt) means the whole book.
struct ChangeScope {
  std::set<std::int64_t> chapters;
  std::string json;
  bool contains(std::int64_t chapter_id) const { return chapters.contains(chapter_id); }
};

ChangeScope id_set_json(std::set<std::int64_t> ids);

// The text reduced to its letters and digits, nothing else changed.
std::string letters_and_digits(std::string_view text);

// Two reduced texts match when both are empty, or both are not and one
// contains the other.
bool reduced_texts_match(std::string_view a, std::string_view b);

}  // namespace quillstead::ai::results
