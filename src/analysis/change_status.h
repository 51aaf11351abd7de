// The change status of a chapter: whether its language-model analyses
// (setting extraction, main structure and reader moods, arc) still describe
// its current text, recomputed from the stored baselines and the author's
// ignored edits. Nothing sets the status directly; every writer that changes
// a text, a baseline, an ignored edit or an arc calls refresh_change_status
// inside its own transaction.
//
// Texts are compared by their letters and digits only, so an edit of
// punctuation, spacing or line breaks alone never makes a chapter "modified".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::ai {

enum class ChangeStatus : std::uint8_t { New, Modified, Clean };

// "new", "modified", "clean": the column text and the front end's value.
std::string_view change_status_text(ChangeStatus status);
std::optional<ChangeStatus> read_change_status(std::string_view text);

// Byte-equal, or equal once every character that is neither a letter nor a
// digit is dropped (case kept).
bool same_letters_and_digits(std::string_view a, std::string_view b);

// Whether a card type's field changes along the story. The card catalogue
// lives above this layer and installs itself here at start; until it does,
// every field counts, so a pending re-verification is never hidden.
using ChangingFieldRule = std::function<bool(std::string_view type, std::string_view field)>;
void set_changing_field_rule(ChangingFieldRule rule);

// Recomputes the status of `chapter_id` (deleted chapters too), writes it
// when it differs from the stored one and answers it. Inside the caller's
// transaction; may clear an ignored text that is no longer needed. A
// chapter id without a row is a database failure.
std::expected<ChangeStatus, AppError> refresh_change_status(db::Connection& conn,
                                                            std::int64_t chapter_id);

// Whether the ignored edit of a live chapter is in force: its ignored text
// has the same letters and digits as the chapter's content.
std::expected<bool, AppError> load_ignored_source(db::Connection& conn, std::int64_t chapter_id);

struct IgnoredEdit {
  std::string ignored_text;
  std::optional<std::string> extraction_text;  // the extraction baseline's text
};
// Only chapters whose ignored edit is in force.
using IgnoredEdits = std::map<std::int64_t, IgnoredEdit>;

// The ignored edits of the chapters in `chapter_ids` (a JSON array of ids;
// every chapter when absent). With `skip` nothing is read.
std::expected<IgnoredEdits, AppError> load_ignored_chapters(
    db::Connection& conn, const std::optional<std::string>& chapter_ids, bool skip);

// Whether a detected setting change of `chapter_id` falls under an ignored
// edit: its own chapter's or its old chapter's, or, without an old chapter,
// any whose ignored or extracted text holds the change's old quote.
bool ignore_scope_touches(const IgnoredEdits& edits, std::int64_t chapter_id, bool has_old_chapter,
                          std::int64_t old_chapter_id, std::string_view old_quote);

}  // namespace quillstead::ai
