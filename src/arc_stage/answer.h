// Accepting the language model's arc answer for one batch of the arc stage.
// The answer is read and checked against the batch before anything is
// written; then, in one transaction, every judged chapter that is still as
// the model saw it, and whose arc names still mean the arcs they meant, is
// placed (no arc before), gets a proposal (another arc before) or is
// confirmed, and its text is recorded as handled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "arc_stage/material.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::arcs::stage {

struct RawRange {
  std::string title;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::vector<RawRange> parts;
};

struct RawArcs {
  std::vector<RawRange> arcs;
};

// One JSON value with nothing around it (white space trimmed first); each
// record also reads as an array of its values in key order. The reader's
// description of the failure otherwise.
std::expected<RawArcs, std::string> read_raw_arcs(std::string_view answer);

// Requires lower < from <= to <= upper and a title that, trimmed, is not
// blank and holds no control character; answers it trimmed and cut to 20
// characters, or the Ai error "篇章名称或章节范围不对".
std::expected<std::string, AppError> check_arc_range(const RawRange& range, std::uint64_t lower,
                                                     std::uint64_t upper);

struct ArcAnswerCounts {
  std::size_t placed = 0;
  std::size_t proposed = 0;
  friend bool operator==(const ArcAnswerCounts&, const ArcAnswerCounts&) = default;
};

// An unusable answer is an Ai error and leaves the book as it was; a
// database failure rolls the whole answer back.
std::expected<ArcAnswerCounts, AppError> accept_arc_answer(db::Connection& conn,
                                                           std::string_view answer,
                                                           const ArcBatch& batch);

// The chapter is a live chapter of draft 1 not placed by the author, in the
// excerpt's arc (and that arc live), with the excerpt's ignore generation,
// not covered by the author's ignore, and with the letters and digits of the
// excerpt's source text.
db::Result<bool> arc_excerpt_still_current(db::Connection& conn, std::int64_t chapter_id,
                                           const ArcExcerpt& excerpt);

// Records the excerpt's text as handled by the arc stage, drops the
// chapter's arc retry and refreshes its change status. In the caller's
// transaction.
db::Result<void> write_chapter_arc_row(db::Connection& conn, std::int64_t chapter_id,
                                       const ArcExcerpt& excerpt);

}  // namespace quillstead::arcs::stage
