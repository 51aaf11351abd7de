// Relation change records of a confirmation: the relation rows of one person
// pair before and after the alignment that follows a confirmation, so that
// the undo can put the pair back instead of refusing it. Rows are kept whole
// (every column, ids included): the undo restores only a pair whose rows are
// still exactly those the confirmation left.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "relations/fold.h"

namespace quillstead::ai::results {

inline constexpr std::string_view kRelationChangedText = "这条关系之后又改过，不能撤销。";

struct RelationActor {
  std::string name;
  std::optional<std::int64_t> entity_id;
  friend bool operator==(const RelationActor&, const RelationActor&) = default;
};

// The pair's rows at one chapter (none: from the start): its relation links
// and the author's relation edits that resolve to the pair, each row as an
// object of its columns.
struct RelationChapterRows {
  std::optional<std::int64_t> chapter_id;
  std::vector<json::Json> links;
  std::vector<json::Json> unresolved;
  friend bool operator==(const RelationChapterRows&, const RelationChapterRows&) = default;
};

struct RelationChange {
  std::array<RelationActor, 2> actors;
  std::vector<RelationChapterRows> before;
  std::vector<RelationChapterRows> after;
  friend bool operator==(const RelationChange&, const RelationChange&) = default;
};

json::OrderedJson write_relation_change(const RelationChange& change);
// The reader's message when the value is not such a record.
std::expected<RelationChange, std::string> read_relation_change(const json::Json& value);

// Folds the author's relation edits into the person cards' links, as every
// confirmation that applied something does, and answers one record per pair
// whose rows that changed. Inside the caller's transaction.
std::expected<std::vector<RelationChange>, AppError> align_relations_recorded(db::Connection& conn);

// When the pair's rows still equal `after`, replaces them by `before`;
// otherwise fails with kRelationChangedText. Inside the caller's transaction.
std::expected<void, AppError> restore_relation_rows(db::Connection& conn,
                                                    const RelationChange& change);

// The same for a record of whole rows: the actors are resolved strictly
// against the live roster (their problem text as Lore), the pair's rows at
// every `after` position must equal the record's, and every `before` row
// must belong to the pair at a position of `after` (a record may come back
// from the page), naming only chapters the book still holds (else
// ChapterNotFound, before anything is written). Then the current rows go and
// the `before` rows come back under their own ids; a link id in use again,
// or a row the table's constraints refuse, is kRelationChangedText.
// A Lore failure means the record cannot be taken back now; on any failure
// rows may already be gone, so the caller rolls back.
std::expected<void, AppError> restore_relation_rows(
    db::Connection& conn, const quillstead::relations::RelationChange& change);

}  // namespace quillstead::ai::results
