// The one weave row of a book file (table story_weave): loading it (or the
// default document of a file without one), saving under an optimistic
// revision, and the checks around both. Every function works on the
// connection it is given; the caller owns the transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "weave/clock.h"
#include "weave/document.h"

namespace quillstead::weave {

inline constexpr std::int64_t kMaxWeaveRevision = 9007199254740991;  // 2^53 - 1

struct LoadedWeave {
  Document document;
  std::int64_t revision = 0;  // 0: no row, the default document
  std::uint64_t moved_scenes = 0;
};

struct WeaveSaveOutcome {
  enum class Status { Saved, Conflict };
  Status status = Status::Saved;
  std::int64_t revision = 0;  // saved: the new one; conflict: the stored one (0 without a row)
  std::string_view status_text() const { return status == Status::Saved ? "saved" : "conflict"; }
  friend bool operator==(const WeaveSaveOutcome&, const WeaveSaveOutcome&) = default;
};

// The checked document, tidied in memory when the stored layout is old.
// Never writes. The clock gives the default document's year.
std::expected<LoadedWeave, AppError> load_story_weave(db::Connection& conn,
                                                      const WeaveClock& clock = {});

// The document a file without a weave row reads as.
std::expected<Document, AppError> default_weave_document(db::Connection& conn,
                                                         const WeaveClock& clock = {});

// Run inside the caller's BEGIN IMMEDIATE. `confirmed`: the author confirmed
// the tidied old layout, so the stored document is not re-checked.
std::expected<WeaveSaveOutcome, AppError> save_story_weave(db::Connection& conn,
                                                           std::uint64_t expected_revision,
                                                           const Document& doc, bool confirmed);

// Refuses while the stored document still has colliding scenes.
std::expected<void, AppError> check_stored_weave(db::Connection& conn);

// Whether the file's main draft is a screenplay draft.
std::expected<bool, AppError> weave_draft_context(db::Connection& conn);

// A StoryWeave message for a screenplay draft: "章" becomes "集" except in
// "篇章". Every other error passes unchanged.
AppError episode_wording(AppError error);

}  // namespace quillstead::weave
