// The run's record of one chapter under extraction, as the storing
// operations read it, and the check that the chapter still reads as the
// record says before anything is stored for it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "text/shared_text.h"
#include "text/text_delta.h"

namespace quillstead::ai::results {

// The plain members of the record below.
struct AnalysedChapterFields {
  std::int64_t chapter_id = 0;
  text::SharedText text{};  // shared with the run's other holders of the chapter's text
  std::optional<std::string> previous_text{};  // the earlier extraction baseline
  std::int64_t ignore_generation = 0;
  std::int64_t custom_category_count = 0;
  bool replace_observations = false;  // drop the earlier extraction instead of carrying it
  bool chosen_chapters_only = false;  // the run covers chapters the author listed
  bool full_extraction = false;       // fewer author categories than now at the last analysis
};

// `delta()` runs from `previous_text` (empty when absent) to `text` and, being
// a loose delta, points into both strings; copies and moves point the copy's
// delta at the copy's own texts. It and the text's hash are worked out on
// first use, as most chapters of a plan never need them before their phase
// runs: the texts must not change after that, and the first use is not to
// race another.
struct AnalysedChapter : AnalysedChapterFields {
  AnalysedChapter() = default;
  AnalysedChapter(const AnalysedChapter& other);
  AnalysedChapter(AnalysedChapter&& other) noexcept;
  AnalysedChapter& operator=(const AnalysedChapter& other);
  AnalysedChapter& operator=(AnalysedChapter&& other) noexcept;
  ~AnalysedChapter() = default;

  // `previous_text` holds a letter or digit and is carried, not replaced.
  bool can_carry_over() const;
  // Some line of `previous_text` has no matching line in `text`.
  bool has_changed_region() const;

  const text::TextDelta& delta() const;
  // text_fingerprint of `text`, also worked out on first use unless given.
  const std::string& text_hash() const;
  void set_text_hash(std::string hash) { text_hash_ = std::move(hash); }

 private:
  void point_delta_at_texts();
  mutable std::optional<text::TextDelta> delta_;
  mutable std::optional<std::string> text_hash_;
};

// A record with its hash and loose delta computed from the texts.
AnalysedChapter make_analysed_chapter(std::int64_t chapter_id, std::string text,
                                      std::optional<std::string> previous_text);

// 0: the chapter reads as expected; 1: its ignore generation moved on, or
// (without `disregard_ignore`) its current text matches its ignore mark;
// 2: it is gone, or its text no longer has the expected letters and digits.
std::expected<int, AppError> load_chapter_with_ignore(db::Connection& conn, std::int64_t chapter_id,
                                                      std::string_view expected_text,
                                                      std::int64_t expected_generation,
                                                      bool disregard_ignore);
// The same answer from a chapter's row as read: its text, its ignore mark's
// text and generation (0 without one).
int chapter_freshness_of(std::string_view content, const std::optional<std::string>& ignored,
                         std::int64_t generation, std::string_view expected_text,
                         std::int64_t expected_generation, bool disregard_ignore);

}  // namespace quillstead::ai::results
