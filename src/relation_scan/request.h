// One relation scan request per piece of chapter text: the piece, the
// chapter title, the people the piece mentions, the relations already known
// for the chapter's people and a short reading background, as one compact
// JSON object with its members in key order, under the fixed system text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "llm/provider.h"
#include "relation_scan/checks/check.h"
#include "relations/storage/scan_plan.h"
#include "relations/words.h"

namespace quillstead::ai::relations {

using PlannedChapter = quillstead::relations::PlannedScanChapter;

// The plan's roster in the form the request and the checks read.
ScanRoster scan_roster_of(const std::vector<quillstead::relations::ScanCharacter>& characters);

inline constexpr std::size_t kScanPieceChars = 5000;
inline constexpr std::uint32_t kScanMaxOutputTokens = 4096;

struct TextPiece {
  std::string chapter_title;
  std::string text;  // exactly as in the chapter
  std::int64_t chapter_id = 0;
  std::size_t start = 0;  // byte offset of the piece in the chapter text
};

// The chapter's whole text in pieces of about 5000 characters; a line feed
// at a cut belongs to neither piece.
std::vector<TextPiece> split_scan_chapter(const PlannedChapter& chapter);

struct PriorText {
  std::string chapter;
  bool same_chapter = false;
  std::string text;  // at most the last 720 characters, trimmed
};

// The text before the piece in its chapter, else the end of the previous
// chapter when it is the one the chapter names, else none.
std::optional<PriorText> piece_prior_text(const TextPiece& piece, const PlannedChapter& chapter,
                                          const PlannedChapter* previous);

// One relation the model should already know, as of the chapter before.
struct KnownRelation {
  std::string a;
  std::string b;
  std::string label;
  std::int64_t since_chapter = 0;  // ordinal
  std::optional<quillstead::relations::Affinity> level;
  friend bool operator==(const KnownRelation&, const KnownRelation&) = default;
};

bool person_in_chapter(std::string_view name, std::string_view chapter_text,
                       const std::vector<RosterPerson>& roster);

// The relation items of a chapter within their 800-byte budget.
std::vector<json::Json> write_known_relations(const std::vector<KnownRelation>& known,
                                              std::string_view chapter_text,
                                              const std::vector<RosterPerson>& roster);

// The person items of a piece within their 1800-byte budget.
std::vector<json::Json> piece_people(std::string_view piece_text,
                                     const std::vector<RosterPerson>& roster);

llm::ChatRequest build_relation_scan_request(const TextPiece& piece,
                                             const std::vector<RosterPerson>& roster,
                                             const std::optional<PriorText>& prior,
                                             const std::vector<json::Json>& relations);

}  // namespace quillstead::ai::relations
