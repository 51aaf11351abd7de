// The facts engine: the as-of rule applied to the cards of a book. For one
// chapter of a draft, and optionally a cursor inside it, it tells which facts
// of each card hold, which are left out and why, how many changes lie ahead,
// which AI changes wait for the author, who is gone, and how the people
// relate. Reads only; each statement is its own read, so a caller that needs
// one consistent answer holds the connection for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "facts/dated_facts.h"
#include "reading_order/reading_order.h"

namespace quillstead::facts {

struct ChapterPlace {
  std::optional<std::int64_t> chapter;
  // UTF-16 code units into the chapter text with its line ends made LF.
  std::optional<std::uint64_t> cursor;
  ChapterOrdinals ordinals;  // every live chapter of the draft
  std::int64_t draft = 0;
  std::uint64_t ordinal = 0;
};

struct FactItem {
  std::string key;
  std::string value;
  FactSince since;
  Origin origin = Origin::Author;
  std::optional<FactEvidence> evidence;
  bool terminal = false;
  std::optional<std::string> omitted;  // why it is left out; none for a current fact
  friend bool operator==(const FactItem&, const FactItem&) = default;
};

struct FactConflict {
  std::string entity;  // the card's name
  std::string key;
  std::string current;
  std::string proposed;
  std::optional<FactEvidence> evidence;
  friend bool operator==(const FactConflict&, const FactConflict&) = default;
};

struct EntityFacts {
  std::int64_t entity_id = 0;
  std::string name;
  std::string kind;
  std::uint64_t ordinal = 0;
  std::vector<FactItem> items;
  std::vector<FactItem> excluded;
  std::uint64_t future_count = 0;
  std::vector<FactConflict> conflicts;
};

struct PairRelation {
  std::string a;
  std::string b;
  std::string label;
  std::optional<Affinity> affinity;
  std::uint64_t at = 0;  // 0 when undated
  Origin origin = Origin::Author;
  std::optional<FactEvidence> evidence;
  friend bool operator==(const PairRelation&, const PairRelation&) = default;
};

struct TerminalPerson {
  std::string name;
  FactSince since;
};

struct ChapterFacts {
  std::int64_t draft_id = 0;
  std::uint64_t ordinal = 0;
  std::vector<EntityFacts> entities;
  std::vector<FactConflict> conflicts;
  std::vector<TerminalPerson> terminal;
  std::vector<PairRelation> relations;
};

// The chapter in its draft; BookChanged when it is not a live chapter.
db::Result<ChapterPlace> chapter_place(db::Connection& conn, std::optional<std::uint64_t> cursor,
                                       std::int64_t chapter_id);

// One EntityFacts per id, in order; EntityNotFound when an id is not a live
// card or is listed twice. No limit of items and no cut of values.
db::Result<std::vector<EntityFacts>> card_fact_map(db::Connection& conn,
                                                   std::span<const std::int64_t> card_ids,
                                                   const ChapterPlace& place);

// The whole picture at a chapter, for every live card when no list is given:
// at most eight current items per card, values cut to 80 characters.
db::Result<ChapterFacts> facts_as_of_chapter(db::Connection& conn,
                                             std::optional<std::uint64_t> cursor,
                                             std::int64_t chapter_id,
                                             std::optional<std::span<const std::int64_t>> card_ids);

// The same, with the rows of the chapter's draft that the caller read
// already (read_draft_chapter_rows of `draft_id` with titles at least, in
// the same snapshot); their texts are not used.
db::Result<ChapterFacts> facts_as_of_chapter(db::Connection& conn,
                                             std::optional<std::uint64_t> cursor,
                                             std::int64_t chapter_id,
                                             std::optional<std::span<const std::int64_t>> card_ids,
                                             std::int64_t draft_id,
                                             const chapters::DraftChapterRows& rows);

// The quote's first place in the chapter text (line ends made LF, the quote
// taken as it is); none for a blank quote or a chapter row that is gone, no
// offset when the text no longer holds it. Deleted chapters are read too.
db::Result<std::optional<FactEvidence>> locate_quote(db::Connection& conn, std::int64_t chapter_id,
                                                     std::string_view quote);

}  // namespace quillstead::facts
