/*
 * Compares the text a run analysed with what the database holds now. load_chapter_with_ignore()
 * judges one chapter, and current_chapter_ids() applies it to a whole selection, keeping the ids
 * that answer Current. A database error ends either one and is passed on.
 */
#include "ai/results/chapter_freshness.h"

#include <vector>

#include "ai/change_status.h"
#include "ai/results/changes/detected_change.h"

namespace quillstead::ai::results {

namespace {

// The left join keeps a chapter that has no ignore row, with generation 0 and no ignored text. A
// deleted chapter gives no row and so counts as Changed.
constexpr std::string_view kChapterNowSql =
    "SELECT c.content, i.source_text, COALESCE(i.generation, 0)\n"
    "         FROM chapters c LEFT JOIN ai_chapter_ignores i ON i.chapter_id = c.id\n"
    "         WHERE c.id = ?1 AND c.deleted_at IS NULL";

struct ChapterNow {
  std::string content;
  std::optional<std::string> ignored_text;
  std::int64_t generation = 0;
};

}  // namespace

// The enumerators' numbers are the codes themselves, so renumbering them would change the meaning
// of codes already kept.
int freshness_code(Freshness freshness) { return static_cast<int>(freshness); }

std::expected<Freshness, AppError> load_chapter_with_ignore(db::Connection& conn,
                                                            std::int64_t chapter_id,
                                                            std::string_view analysed_text,
                                                            std::int64_t ignore_generation,
                                                            bool skip_ignored_test) {
  auto now = db::query_one(
      conn, kChapterNowSql,
      [](const db::Statement& row) {
        return ChapterNow{row.text(0), row.optional_text(1), row.int64(2)};
      },
      chapter_id);
  if (!now) return std::unexpected(std::move(now.error()));
  if (!*now) return Freshness::Changed;
  const ChapterNow& chapter = **now;
  // Tested before any text: a run that read generation 2 and now finds 3 gets Ignored even if the
  // text is the same.
  if (chapter.generation != ignore_generation) return Freshness::Ignored;
  if (!skip_ignored_test && chapter.ignored_text &&
      same_letters_and_digits(chapter.content, *chapter.ignored_text))
    return Freshness::Ignored;
  return same_letters_and_digits(analysed_text, chapter.content) ? Freshness::Current
                                                                 : Freshness::Changed;
}

std::expected<std::optional<CurrentChapters>, AppError> current_chapter_ids(
    db::Connection& conn, const std::optional<ChapterSelection>& selection) {
  // No value means no filter, unlike an empty set, which means that none of the chosen chapters is
  // current.
  if (!selection) return std::nullopt;
  std::set<std::int64_t> current;
  for (const auto& [id, read] : selection->chapters) {
    const std::string_view text = read.text ? std::string_view(*read.text) : std::string_view();
    auto fresh = load_chapter_with_ignore(conn, id, text, read.ignore_generation);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    if (*fresh == Freshness::Current) current.insert(id);
  }
  ChangeScope scope = id_set_json(std::move(current));
  return CurrentChapters{std::move(scope.json), std::move(scope.chapters)};
}

}  // namespace quillstead::ai::results
