// The rows of the foreshadow registry that every edit shares: finding or
// inserting anchors, clues, reveals and links, the group a clue belongs to,
// the rule that a clue's passage comes before its reveal, moving an anchor's
// registered passage, and the sweep of anchors nothing uses. Each runs inside
// the caller's transaction and leaves it to the caller.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/passages.h"

namespace quillstead::foreshadow {

// The anchor that already stands for the passage in its chapter (its current
// position first, then its registered passage, then a unique quote without a
// position, then the lowest id), else a new one.
std::expected<std::int64_t, AppError> insert_registry_anchor(db::Connection& conn,
                                                             const CheckedPassage& passage);

// The group of the clue that holds the anchor, else a new clue on it.
std::expected<std::int64_t, AppError> insert_registry_clue(db::Connection& conn,
                                                           std::int64_t anchor_id);

// The title is trimmed of white space; an empty one is kRevealTitleMissing.
std::expected<std::int64_t, AppError> insert_registry_reveal(db::Connection& conn,
                                                             std::string_view title,
                                                             std::string_view kind,
                                                             std::optional<std::int64_t> anchor_id);

// An existing link of the pair keeps its kind and reason.
std::expected<void, AppError> insert_registry_link(db::Connection& conn, std::int64_t clue_id,
                                                   std::int64_t reveal_id, std::string_view kind,
                                                   std::string_view reason);

// The group head of the clue (itself when it heads one or is in none); none
// when there is no such clue.
std::expected<std::optional<std::int64_t>, AppError> clue_group_of(db::Connection& conn,
                                                                   std::int64_t clue_id);
// The group head of the clue whose passage the anchor is; none when no clue
// holds it.
std::expected<std::optional<std::int64_t>, AppError> clue_of_anchor(db::Connection& conn,
                                                                    std::int64_t anchor_id);

// The distinct anchors of the reveals linked to the clue, ascending.
std::expected<std::vector<std::int64_t>, AppError> load_clue_reveal_anchors(db::Connection& conn,
                                                                            std::int64_t clue_id);

// Where a reveal begins.
struct RevealPosition {
  std::int64_t chapter_id = 0;
  std::uint64_t start = 0;
};

// An anchor judged at the place it is about to take instead of where it
// stands now.
struct MovedAnchor {
  std::int64_t anchor_id = 0;
  std::int64_t chapter_id = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The clue (a group head) passes when one located passage of its group ends
// at or before the reveal; else kClueAfterReveal when some passage was
// located, kCluePassagesLost when none was. Writes nothing.
std::expected<void, AppError> check_clue_before_reveal(db::Connection& conn, ChapterCache& cache,
                                                       std::int64_t clue_id, RevealPosition reveal,
                                                       const std::optional<MovedAnchor>& moved);
// Each clue in the given order; the first failure is the answer.
std::expected<void, AppError> check_clues_before_reveal(db::Connection& conn, ChapterCache& cache,
                                                        std::span<const std::int64_t> clue_ids,
                                                        RevealPosition reveal,
                                                        const std::optional<MovedAnchor>& moved);

// Makes the passage the anchor's registration and drops its stored position.
// Another anchor of the chapter that stands for the passage already is
// kRegisteredElsewhere.
std::expected<void, AppError> store_anchor_passage(db::Connection& conn, std::int64_t anchor_id,
                                                   const CheckedPassage& passage);

// Deletes every anchor that no clue and no reveal uses (with its position);
// answers how many.
std::expected<std::int64_t, AppError> delete_orphan_anchors(db::Connection& conn);

}  // namespace quillstead::foreshadow
