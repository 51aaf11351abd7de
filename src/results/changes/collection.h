// Recomputes the detected setting changes from the chapters' observations:
// every observation brought up to its chapter's current text, ordered by
// book order, grouped per setting, tracked field and linked setting, compared
// with the card's values and the earlier chapters. The candidates are kept in
// step (a candidate's tracked field holds the value the story starts with)
// and the changes are merged into `ai_changes`.
//
// Runs inside the caller's transaction; opens, commits and rolls back
// nothing. With a scope, the observations of other chapters take part as
// history, and changes are produced only in the scope's chapters. The
// author's ignored edits hide the changes that rest on them, unless the run
// analyses ignored edits as well (`include_ignored`).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/change_status.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore/candidates.h"
#include "results/changes/detected_change.h"
#include "text/shared_text.h"
#include "text/text_delta.h"

namespace quillstead::ai::results {

std::expected<void, AppError> collect_ai_changes(db::Connection& conn,
                                                 const std::optional<ChangeScope>& scope,
                                                 bool include_ignored = false);

// The same in two halves: what the recomputation would write, read without
// writing, and the writing of it. Between the two nothing may change the
// book, so a caller that holds the book's lock can keep the write short.
struct CollectedChanges {
  std::vector<lore::Candidate> candidates;
  std::vector<DetectedChange> changes;
  OwnerNames owner_names;
  IgnoredEdits ignored;
  std::optional<ChangeScope> scope;
};
std::expected<CollectedChanges, AppError> read_ai_changes(db::Connection& conn,
                                                          const std::optional<ChangeScope>& scope,
                                                          bool include_ignored = false);
std::expected<void, AppError> store_collected_changes(db::Connection& conn,
                                                      CollectedChanges& collected);

struct MainChapter {
  std::string title;
  text::SharedText content;  // shared by every phase of a run that keeps it
  std::string hash;          // text_fingerprint of the content; empty when not asked for
  std::int64_t id = 0;
};

// The live chapters of the main draft (all, or those of `scope_json`), in
// catalogue order. `hashed`: each with its hash, else the caller hashes the
// chapters it needs to.
std::expected<std::vector<MainChapter>, AppError> load_main_chapters(
    db::Connection& conn, const std::optional<std::string>& scope_json, bool hashed = true);

struct ChapterBaseline {
  std::string text_hash;
  std::optional<std::string> source_text;
};

// Whether a chapter still reads as analysed; a changed one carries both
// texts and the delta between them, which points into the two strings, so a
// state is never copied or moved once made.
struct BaselineState {
  bool changed = false;
  std::string baseline_text;
  std::string current_text;
  std::optional<text::TextDelta> delta;
};

using BaselineStates = std::unordered_map<std::int64_t, BaselineState>;

// A chapter without a baseline, or edited without a stored analysed text,
// gets no state.
BaselineStates baseline_states(const std::vector<MainChapter>& chapters,
                               const std::unordered_map<std::int64_t, ChapterBaseline>& baselines);

}  // namespace quillstead::ai::results
