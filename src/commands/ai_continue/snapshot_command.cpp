/*
 * Prepares a chapter for taking in generated text. The arguments are read before the book is
 * touched; then one transaction compares the stored text with the caller's, adds a snapshot unless
 * the newest one already matches, and reads the stage baseline. The commit comes last, so the
 * baseline is answered only once the snapshot is stored for good.
 */
#include "commands/ai_continue/snapshot_command.h"

#include <string>

#include "json/args.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "structure/stage_edits.h"
#include "text/utf8.h"
#include "writing/write_path.h"

namespace quillstead::commands {
namespace {

namespace st = ai::structure;
using lib::CommandContext;
using lib::CommandResult;

constexpr std::string_view kTextMoved = "正文刚有改动，请重新采纳。";

// Whether the newest adoption snapshot of the chapter already holds this text.
constexpr std::string_view kSameAsLastSnapshot =
    "SELECT coalesce((SELECT content = ?2 FROM snapshots WHERE chapter_id=?1 AND "
    "reason='ai_continue' ORDER BY id DESC LIMIT 1),0)";

// Inside one IMMEDIATE transaction, so that no save on another connection
// comes between the compare, the snapshot and the stage read; any failure
// rolls the snapshot back with the rest.
std::expected<std::optional<st::AdoptionBaseline>, AppError> snapshot_before_adoption(
    db::Connection& conn, std::int64_t chapter_id, std::string_view expected) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto chapter = writing::load_live_chapter_text(conn, chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  // Only the stored side is normalized here, so `expected` has to arrive with normalized newlines
  // already, or equal text is refused as moved.
  if (st::normalize_newlines(chapter->content) != expected)
    return std::unexpected(AppError::ai(std::string(kTextMoved)));
  // A blank chapter has nothing to keep, so it gets no snapshot, but its baseline is still read
  // below.
  if (!text::is_blank(chapter->content)) {
    auto same = db::query_value<bool>(conn, kSameAsLastSnapshot, chapter_id, chapter->content);
    if (!same) return std::unexpected(std::move(same.error()));
    // With no earlier ai_continue snapshot the coalesce gives 0, so the first adoption stores one.
    // A second adoption from the same text finds 1 and adds no duplicate.
    if (!same->value_or(false))
      if (auto r = writing::insert_snapshot_and_prune(conn, chapter_id, *chapter,
                                                      writing::kAiContinueSnapshotReason,
                                                      writing::kAiContinueSnapshotsKept);
          !r)
        return std::unexpected(std::move(r.error()));
  }
  auto baseline = st::read_adoption_baseline(conn, chapter_id, expected);
  if (!baseline) return baseline;
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return baseline;
}

CommandResult ai_continue_snapshot(CommandContext& ctx) {
  auto book = session::read_book_args(ctx);
  if (!book) return lib::fail_text(std::move(book.error()));
  auto chapter = json::required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(std::move(chapter.error()));
  auto expected = json::required_arg<std::string>(ctx.args, ctx.name, "expected");
  if (!expected) return lib::fail_text(std::move(expected.error()));
  return session::on_checked_book(ctx, *book, [&](work::OpenBook& open) -> CommandResult {
    auto baseline = snapshot_before_adoption(open.conn, *chapter, *expected);
    if (!baseline) return lib::fail(std::move(baseline.error()));
    // The outer layer holds a failure and the inner one may be empty, which is a success answered
    // with null.
    if (!*baseline) return lib::OrderedJson(nullptr);
    return st::adoption_baseline_json(**baseline);
  });
}

}  // namespace

void register_continue_snapshot_command(lib::CommandTable& table) {
  table.add("ai_continue_snapshot", &ai_continue_snapshot);
}

}  // namespace quillstead::commands
