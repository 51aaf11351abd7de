/*
 * Rewrites the passage stored for an anchor, either to a newly selected place or to the wording
 * its chapter has now. Each command reads its arguments, then runs a step inside a registry edit
 * and a transaction. A step builds one chapter cache and uses it for locating and checking
 * passages. Repointing makes its single write after all its checks have passed. Accepting goes
 * through one anchor or those of the live chapters, and writes where the located wording differs
 * from the registered one.
 */
#include "commands/foreshadow/registry/repoint_commands.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/registry/frame.h"
#include "commands/foreshadow/registry/passage_args.h"
#include "foreshadow/registry.h"
#include "foreshadow/registry_base.h"
#include "json/args.h"

namespace quillstead::commands {
namespace {

namespace fs = foreshadow;

// Both steps call this inside their transaction, so the chapter positions are read on the
// connection that does the writing and no cache is carried from one edit to the next.
std::expected<fs::ChapterCache, AppError> fresh_cache(db::Connection& conn) {
  auto positions = fs::load_chapter_positions(conn, false);
  if (!positions) return std::unexpected(std::move(positions.error()));
  return fs::new_chapter_cache(conn, std::move(*positions));
}

// No other clue passage of the chapter, of any clue, may overlap the new
// one where it can be located now; touching is fine.
std::expected<void, AppError> check_no_overlap(db::Connection& conn, fs::ChapterCache& cache,
                                               std::int64_t anchor_id,
                                               const fs::CheckedPassage& passage) {
  // The columns of kAnchorRowColumns, written out whole: GCC 12 misjudges
  // the joined strings here.
  constexpr std::string_view kOtherCluePassages =
      "SELECT a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote, a.start_offset, "
      "a.end_offset, a.source_hash, a.unique_quote, p.quote, p.start_offset, p.end_offset, "
      "p.source_hash, p.removed_quote FROM foreshadow_registry_anchors a "
      "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id"
      " JOIN foreshadow_registry_clue_sources s ON s.anchor_id = a.id "
      "WHERE a.chapter_ref = ?1 AND a.id != ?2 ORDER BY a.id";
  // The anchor itself is left out because its row still holds the old place: without that, moving
  // it from 10–20 to 12–22 would collide with itself. The inner join on clue sources also leaves
  // out anchors that serve only as the passage of a reveal.
  auto st = db::bound(conn, kOtherCluePassages, passage.chapter_id, anchor_id);
  if (!st) return std::unexpected(std::move(st.error()));
  auto others = fs::collect_anchor_rows(*st);
  if (!others) return std::unexpected(std::move(others.error()));
  for (const auto& other : *others) {
    auto located = fs::locate_registry_anchor(other, cache);
    if (!located) return std::unexpected(std::move(located.error()));
    if (!*located) continue;
    // Ends are exclusive in this test. Against a located passage at 10–20, a new one at 20–30
    // passes, since 20 < 20 is false, while one at 19–30 is refused.
    if ((*located)->start_offset < passage.end_offset &&
        passage.start_offset < (*located)->end_offset) {
      return std::unexpected(fs::text_error(fs::kOverlapsClue));
    }
  }
  return {};
}

std::expected<void, AppError> repoint_step(db::Connection& conn, std::int64_t anchor_id,
                                           const fs::SourceInput& input) {
  // The row itself is not used; it is loaded for its error, so that an anchor that cannot be
  // loaded ends the step before the passage is looked at.
  if (auto exists = fs::load_registry_anchor(conn, anchor_id); !exists) {
    return std::unexpected(std::move(exists.error()));
  }
  auto cache = fresh_cache(conn);
  if (!cache) return std::unexpected(std::move(cache.error()));
  auto passage = fs::check_selected_passage(*cache, input);
  if (!passage) return std::unexpected(std::move(passage.error()));
  // The database keeps the anchor's old place until the store at the end, so the order checks are
  // handed the new place through this value.
  const fs::MovedAnchor moved{anchor_id, passage->chapter_id, passage->start_offset,
                              passage->end_offset};
  const fs::RevealPosition here{passage->chapter_id, passage->start_offset};

  auto clue = fs::clue_of_anchor(conn, anchor_id);
  if (!clue) return std::unexpected(std::move(clue.error()));
  // An anchor that belongs to no clue skips the overlap test and this half of the order checks,
  // and goes on to the reveals that stand on it.
  if (*clue) {
    if (auto r = check_no_overlap(conn, *cache, anchor_id, *passage); !r) return r;
    auto reveals = fs::load_clue_reveal_anchors(conn, **clue);
    if (!reveals) return std::unexpected(std::move(reveals.error()));
    for (const std::int64_t reveal_anchor : *reveals) {
      // When the reveal stands on the anchor being moved, its position is the new one. Loading its
      // row would give the place it is about to leave.
      fs::RevealPosition reveal = here;
      if (reveal_anchor != anchor_id) {
        auto row = fs::load_registry_anchor(conn, reveal_anchor);
        if (!row) return std::unexpected(std::move(row.error()));
        auto located = fs::locate_registry_anchor(*row, *cache);
        if (!located) return std::unexpected(std::move(located.error()));
        if (!*located) continue;  // a reveal that cannot be found is not judged
        reveal = {(*located)->chapter_id, (*located)->start_offset};
      }
      if (auto r = fs::check_clue_before_reveal(conn, *cache, **clue, reveal, moved); !r) return r;
    }
  }

  // The anchor as the passage of reveals: their clues must still come first.
  auto linked = db::query_all(
      conn,
      "SELECT DISTINCT l.clue_id FROM foreshadow_registry_links l "
      "JOIN foreshadow_registry_reveals r ON r.id = l.reveal_id WHERE r.anchor_id = ?1 "
      "ORDER BY l.clue_id",
      [](const db::Statement& row) { return row.int64(0); }, anchor_id);
  if (!linked) return std::unexpected(std::move(linked.error()));
  // This is the other direction: above, the anchor's clue is held against its reveals; here, the
  // clues linked to reveals on this anchor are held against the new place. An anchor can be in
  // both roles, so both checks run.
  if (auto r = fs::check_clues_before_reveal(conn, *cache, *linked, here, moved); !r) return r;

  // The only write of the step, kept last so that a refused move has changed nothing.
  return fs::store_anchor_passage(conn, anchor_id, *passage);
}

// Answers the number of rewritten registrations. Of three live anchors, one that cannot be
// located, one worded as registered and one reworded, the first two are passed over and the answer
// is 1.
std::expected<std::uint64_t, AppError> accept_step(db::Connection& conn,
                                                   std::optional<std::int64_t> anchor_id) {
  auto cache = fresh_cache(conn);
  if (!cache) return std::unexpected(std::move(cache.error()));
  std::vector<fs::AnchorRow> rows;
  if (anchor_id) {
    auto row = fs::load_registry_anchor(conn, *anchor_id);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  } else {
    // An anchor in a chapter outside live_chapters is not looked at here, though naming it by its
    // id takes the other branch, which has no such condition.
    constexpr std::string_view kLiveAnchors =
        "SELECT a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote, a.start_offset, "
        "a.end_offset, a.source_hash, a.unique_quote, p.quote, p.start_offset, p.end_offset, "
        "p.source_hash, p.removed_quote FROM foreshadow_registry_anchors a "
        "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id"
        " WHERE a.chapter_ref IN (SELECT id FROM live_chapters) ORDER BY a.id";
    auto all = fs::load_all_anchor_rows(conn, kLiveAnchors);
    if (!all) return std::unexpected(std::move(all.error()));
    rows = std::move(*all);
  }
  std::uint64_t count = 0;
  for (const auto& row : rows) {
    auto located = fs::locate_registry_anchor(row, *cache);
    if (!located) return std::unexpected(std::move(located.error()));
    if (!*located) {
      // An anchor asked for by id must be found, or the caller would get a count of 0 that looks
      // like nothing needed changing. In the sweep, one lost passage must not stop the others.
      if (anchor_id) return std::unexpected(fs::text_error(fs::kPassageChanged));
      continue;
    }
    // Moved but worded the same: the stored position keeps tracking it.
    if ((*located)->quote == row.quote) continue;
    // The located passage is confirmed against the chapter first, because the store takes the
    // checked passage that this returns. A failure here ends the whole sweep, not just this row.
    auto confirmed = fs::confirm_registry_passage(*cache, **located);
    if (!confirmed) return std::unexpected(std::move(confirmed.error()));
    if (auto r = fs::store_anchor_passage(conn, row.id, *confirmed); !r) {
      return std::unexpected(std::move(r.error()));
    }
    ++count;
  }
  return count;
}

lib::CommandResult repoint(lib::CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto anchor = json::required_arg<std::int64_t>(ctx.args, ctx.name, "anchorId");
  if (!anchor) return lib::fail_text(anchor.error());
  auto passage = read_passage_arg(ctx);
  if (!passage) return lib::fail_text(passage.error());
  auto undo = run_registry_edit(ctx, *args, [&](db::Connection& conn) {
    return repoint_registry_anchor(conn, *anchor, *passage);
  });
  if (!undo) return lib::fail(undo.error());
  return registry_result_json(*undo);
}

// Without an `anchorId` the optional stays empty, and accept_current_passages then sweeps the live
// chapters.
lib::CommandResult accept_current(lib::CommandContext& ctx) {
  auto args = read_registry_edit_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto anchor = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "anchorId");
  if (!anchor) return lib::fail_text(anchor.error());
  std::uint64_t count = 0;
  auto undo =
      run_registry_edit(ctx, *args, [&](db::Connection& conn) -> std::expected<void, AppError> {
        // The step given to run_registry_edit returns no value, so the count is carried out by
        // reference and read once the edit has succeeded.
        auto accepted = accept_current_passages(conn, *anchor);
        if (!accepted) return std::unexpected(std::move(accepted.error()));
        count = *accepted;
        return {};
      });
  if (!undo) return lib::fail(undo.error());
  // At most one per anchor row, far inside the signed range.
  return registry_edit_answer(static_cast<std::int64_t>(count), *undo);
}

}  // namespace

void register_repoint_commands(lib::CommandTable& table) {
  table.add("foreshadow_accept_current", &announcing_foreshadow<&accept_current>);
  table.add("foreshadow_repoint", &announcing_foreshadow<&repoint>);
}

std::expected<void, AppError> repoint_registry_anchor(db::Connection& conn, std::int64_t anchor_id,
                                                      const foreshadow::SourceInput& passage) {
  // The step runs in the caller's transaction if there is one, so its checks and its write see the
  // same registry.
  return fs::run_in_transaction(conn, [&] { return repoint_step(conn, anchor_id, passage); });
}

std::expected<std::uint64_t, AppError> accept_current_passages(
    db::Connection& conn, std::optional<std::int64_t> anchor_id) {
  std::uint64_t count = 0;
  auto done = fs::run_in_transaction(conn, [&]() -> std::expected<void, AppError> {
    auto accepted = accept_step(conn, anchor_id);
    if (!accepted) return std::unexpected(std::move(accepted.error()));
    count = *accepted;
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return count;
}

}  // namespace quillstead::commands
