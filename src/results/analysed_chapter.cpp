/*
 * Keeps one chapter's texts together with a hash and a delta worked out on first use, and tells
 * whether the stored chapter still matches what a run expects. The delta can hold views into the
 * record's own strings, so each copy, move and assignment ends by aiming them at the new owner's
 * texts. The freshness check reads the chapter's row with its ignore mark and leaves the verdict
 * to a comparison that needs no database.
 */
#include "results/analysed_chapter.h"

#include <utility>

#include "analysis/change_status.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::ai::results {

AnalysedChapter::AnalysedChapter(const AnalysedChapter& other)
    : AnalysedChapterFields(other), delta_(other.delta_), text_hash_(other.text_hash_) {
  point_delta_at_texts();
}

AnalysedChapter::AnalysedChapter(AnalysedChapter&& other) noexcept
    : AnalysedChapterFields(std::move(other)),
      delta_(std::move(other.delta_)),
      text_hash_(std::move(other.text_hash_)) {
  point_delta_at_texts();
}

AnalysedChapter& AnalysedChapter::operator=(const AnalysedChapter& other) {
  AnalysedChapterFields::operator=(other);
  delta_ = other.delta_;
  text_hash_ = other.text_hash_;
  // Has to come last: it reads the `delta_` and the texts assigned above, and until it runs the
  // copied views still point into `other`.
  point_delta_at_texts();
  return *this;
}

AnalysedChapter& AnalysedChapter::operator=(AnalysedChapter&& other) noexcept {
  // Moves the base's members only, so `delta_` and `text_hash_` of `other` are still intact for
  // the next two lines.
  AnalysedChapterFields::operator=(std::move(other));
  delta_ = std::move(other.delta_);
  text_hash_ = std::move(other.text_hash_);
  point_delta_at_texts();
  return *this;
}

void AnalysedChapter::point_delta_at_texts() {
  // A moved short string lives in the new object, so the views must follow.
  if (!delta_ || !delta_->alnum_map) return;
  delta_->alnum_map->old_text =
      previous_text ? std::string_view(*previous_text) : std::string_view();
  delta_->alnum_map->new_text = text;
}

const std::string& AnalysedChapter::text_hash() const {
  if (!text_hash_) text_hash_ = text::text_fingerprint(text);
  return *text_hash_;
}

const text::TextDelta& AnalysedChapter::delta() const {
  if (!delta_)
    delta_ = text::text_delta(previous_text ? std::string_view(*previous_text) : "", text, true);
  return *delta_;
}

bool AnalysedChapter::can_carry_over() const {
  return previous_text && !replace_observations && text::has_letter_or_digit(*previous_text);
}

// Only the old side counts: lines merely added to `text` give false. The first call may compute
// the delta.
bool AnalysedChapter::has_changed_region() const { return !delta().old_changed.empty(); }

// Hash and delta stay unset until first asked for. `ignore_generation` stays 0, the value a
// chapter without an ignore row is read with.
AnalysedChapter make_analysed_chapter(std::int64_t chapter_id, std::string text,
                                      std::optional<std::string> previous_text) {
  AnalysedChapter c;
  c.chapter_id = chapter_id;
  c.text = std::move(text);
  c.previous_text = std::move(previous_text);
  return c;
}

std::expected<int, AppError> load_chapter_with_ignore(db::Connection& conn, std::int64_t chapter_id,
                                                      std::string_view expected_text,
                                                      std::int64_t expected_generation,
                                                      bool disregard_ignore) {
  struct Row {
    std::string content;
    std::optional<std::string> ignored;
    std::int64_t generation = 0;
  };
  auto row = db::query_one(
      conn,
      "SELECT c.content, i.source_text, COALESCE(i.generation, 0) FROM chapters c LEFT JOIN "
      "ai_chapter_ignores i ON i.chapter_id = c.id WHERE c.id = ?1 AND c.deleted_at IS NULL",
      [](const db::Statement& r) {
        return Row{r.text(0), r.optional_text(1), r.int64(2)};
      },
      chapter_id);
  if (!row) return std::unexpected(row.error());
  // No row means the chapter is missing or marked deleted; a failed query has already returned as
  // an error.
  if (!*row) return 2;
  const Row& now = **row;
  return chapter_freshness_of(now.content, now.ignored, now.generation, expected_text,
                              expected_generation, disregard_ignore);
}

int chapter_freshness_of(std::string_view content, const std::optional<std::string>& ignored,
                         std::int64_t generation, std::string_view expected_text,
                         std::int64_t expected_generation, bool disregard_ignore) {
  // Tested before any text, so generation 3 against an expected 2 gives 1 even if the text changed
  // too.
  if (generation != expected_generation) return 1;
  if (!disregard_ignore && ignored && same_letters_and_digits(*ignored, content)) return 1;
  // The same bytes hold the same letters and digits.
  if (content.data() == expected_text.data() && content.size() == expected_text.size()) return 0;
  // Edits to punctuation alone still pass: "Yes, sir" against "Yes sir" gives 0.
  return same_letters_and_digits(expected_text, content) ? 0 : 2;
}

}  // namespace quillstead::ai::results
