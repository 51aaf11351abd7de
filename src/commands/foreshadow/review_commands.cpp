// The author's decisions on the scan report: ticking a candidate clue and
// adding a passage of their own as a clue of a scene. Both are registry
// edits, so undo and redo go through the registry's history.
#include <algorithm>
#include <limits>

#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/report_edit.h"
#include "commands/foreshadow/scan_commands.h"
#include "foreshadow/passages.h"
#include "foreshadow/registry_base.h"
#include "foreshadow/scan/passage_match.h"
#include "foreshadow_scan/report/report_reader.h"
#include "json/args.h"
#include "text/utf8.h"

namespace quillstead::commands {

namespace {

namespace report = ai::foreshadow;
namespace registry = quillstead::foreshadow;
using lib::CommandContext;
using lib::CommandResult;

// kClueMoved covers three cases in select_clue: the chapter is gone, the passage is no longer
// found in it, or it no longer comes before the scene.
constexpr std::string_view kClueMoved = "这条线索的原句或章节顺序有变化，请重新查看";
constexpr std::string_view kQuoteNotFound = "未找到这段原句，请在当前正文中重新选择";
constexpr std::string_view kPickBeforeReveal = "请选择揭示之前的原句";

// The chapter positions are loaded first and moved into the scene load. Callers then take them
// from the result's cache for their order tests.
std::expected<report::LoadedReportScene, AppError> load_scene_for_review(db::Connection& conn,
                                                                         std::int64_t scene_id) {
  auto positions = registry::load_chapter_positions(conn, false);
  if (!positions) return std::unexpected(std::move(positions.error()));
  return report::load_report_scene(conn, std::move(*positions), scene_id);
}

// Stores the tick only if the clue belongs to the scene, its passage is still found in the live
// chapter, and it ends no later than the scene starts. The same checks apply when selected is
// false.
std::expected<void, AppError> select_clue(db::Connection& conn, std::int64_t scene_id,
                                          std::int64_t clue_id, bool selected) {
  auto loaded = load_scene_for_review(conn, scene_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const auto& scene = loaded->scene;
  auto clues = report::load_scene_clues(conn, scene);
  if (!clues) return std::unexpected(std::move(clues.error()));
  // Searching only this scene's clues keeps a clue id of another scene from being ticked through
  // this one.
  auto it = std::ranges::find(clues->clues, clue_id, &report::ReportClue::stored_id);
  if (it == clues->clues.end()) return std::unexpected(registry::text_error(report::kReportGone));
  auto chapter = registry::cached_live_chapter(loaded->cache, it->passage.chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  // A failed read was passed on above as its own error. An empty result means there is no live
  // chapter to look in, which the author is told as a moved clue.
  if (!*chapter) return std::unexpected(registry::text_error(kClueMoved));
  // The stored offsets may no longer fit the text, so the passage is located again and the order
  // test below uses the place found now.
  auto found = registry::relocate_anchor(it->passage, (*chapter)->content, (*chapter)->source_hash);
  // The clue's end goes in first and the scene's start second. Within one chapter, a clue ending
  // at 120 fits a scene starting at 120 but not one starting at 119.
  if (!found ||
      !registry::is_at_or_after(loaded->cache.positions, found->chapter_id, found->end_offset,
                                scene.passage.chapter_id, scene.passage.start_offset))
    return std::unexpected(registry::text_error(kClueMoved));
  // Unticking keeps the row with selected = 0. On conflict only selected changes, so a clue the
  // author added by hand keeps manual = 1 through later ticks.
  return db::execute(conn,
                     "INSERT INTO foreshadow_clue_choices(clue_id, selected, manual) VALUES (?1, "
                     "?2, 0)\nON CONFLICT(clue_id) DO UPDATE SET selected = excluded.selected",
                     clue_id, selected ? 1 : 0);
}

// start counts UTF-16 code units in the chapter's text, the unit in which add_clue measures the
// quote.
struct PickedPassage {
  std::int64_t chapter_id = 0;
  std::string quote;
  std::uint64_t start = 0;
};

// Checks the picked quote against the live chapter and the scene's position, then stores it as a
// manual clue that is already ticked. All checks come before the first write.
std::expected<void, AppError> add_clue(db::Connection& conn, std::int64_t scene_id,
                                       const PickedPassage& picked) {
  auto loaded = load_scene_for_review(conn, scene_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const auto& scene = loaded->scene;
  auto clues = report::load_scene_clues(conn, scene);
  if (!clues) return std::unexpected(std::move(clues.error()));
  // An empty clue list alone is no reason to refuse; only together with settled does it mean the
  // scene is gone from the report.
  if (clues->settled && clues->clues.empty())
    return std::unexpected(registry::text_error(report::kReportGone));
  auto chapter = registry::cached_live_chapter(loaded->cache, picked.chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  if (!*chapter) return std::unexpected(AppError::chapter_not_found());
  // The end offset is start plus the length in UTF-16 units, not in UTF-8 bytes: a quote of two
  // common Chinese characters at 10 ends at 12, although it takes six bytes.
  const std::uint64_t length = text::utf16_length(picked.quote);
  // start comes from the page and can be any 64-bit value. Subtracting from the maximum tests for
  // overflow without the test itself wrapping around.
  if (picked.start > std::numeric_limits<std::uint64_t>::max() - length)
    return std::unexpected(registry::text_error(kQuoteNotFound));
  const registry::PassageRecord record{(*chapter)->title, picked.quote, picked.chapter_id,
                                       picked.start, picked.start + length};
  // From here on the located passage is used, not the offsets the page sent, both for the order
  // test and for what is stored.
  auto checked = registry::relocate_registered_passage(**chapter, record);
  if (!checked) return std::unexpected(registry::text_error(kQuoteNotFound));
  if (!registry::is_at_or_after(loaded->cache.positions, checked->chapter_id, checked->end_offset,
                                scene.passage.chapter_id, scene.passage.start_offset))
    return std::unexpected(registry::text_error(kPickBeforeReveal));
  const auto passage = registry::scan::scan_passage_of(*checked);
  // A passage that is already one of the reveal's own is accepted without writing anything, so the
  // author gets no error and no clue is added.
  if (clues->reveal &&
      std::ranges::any_of(clues->reveal_passages, [&](const registry::scan::ScanPassage& p) {
        return registry::scan::same_passage(p, passage);
      }))
    return {};
  auto clue = registry::scan::store_report_clue(conn, scene.stored_id, passage, "manual",
                                                registry::scan::kManualReason, std::nullopt);
  if (!clue) return std::unexpected(std::move(clue.error()));
  // If the clue already has a choice row, perhaps an unticked one, adding it by hand ticks it and
  // marks it manual. select_clue, by contrast, leaves manual as it was.
  if (auto chosen = db::execute(conn,
                                "INSERT INTO foreshadow_clue_choices(clue_id, selected, manual) "
                                "VALUES (?1, 1, 1)\nON CONFLICT(clue_id) DO UPDATE SET selected = "
                                "1, manual = 1",
                                *clue);
      !chosen)
    return chosen;
  // Puts the clue back to not reviewed. An UPDATE that matches no row still succeeds, so a clue
  // without a row in this table passes too.
  return db::execute(conn, "UPDATE foreshadow_reviewed_clues SET reviewed = 0 WHERE clue_id = ?1",
                     *clue);
}

CommandResult foreshadow_select(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto scene = json::required_arg<std::int64_t>(ctx.args, ctx.name, "sceneId");
  if (!scene) return lib::fail_text(scene.error());
  auto candidate = json::required_arg<std::int64_t>(ctx.args, ctx.name, "candidateId");
  if (!candidate) return lib::fail_text(candidate.error());
  auto selected = json::required_arg<bool>(ctx.args, ctx.name, "selected");
  if (!selected) return lib::fail_text(selected.error());
  // The page's scene and candidate ids are resolved to stored ids inside the step, because only
  // there has run_report_edit checked the report revision and is the book lock held.
  auto undo = run_report_edit(
      ctx.shell.state<session::AppState>(), *args, registry::RegistryTableSet::ReviewChoices,
      [&](db::Connection& conn, work::OpenBook& book) -> std::expected<void, AppError> {
        auto scene_id = report::resolve_report_scene(book, *scene);
        if (!scene_id) return std::unexpected(std::move(scene_id.error()));
        auto clue_id = report::resolve_report_clue(book, *candidate);
        if (!clue_id) return std::unexpected(std::move(clue_id.error()));
        return select_clue(conn, *scene_id, *clue_id, *selected);
      });
  if (!undo) return lib::fail(undo.error());
  return lib::Answer(registry_result_json(*undo));
}

CommandResult foreshadow_add(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto scene = json::required_arg<std::int64_t>(ctx.args, ctx.name, "sceneId");
  if (!scene) return lib::fail_text(scene.error());
  auto chapter = json::required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  auto quote = json::required_arg<std::string>(ctx.args, ctx.name, "quote");
  if (!quote) return lib::fail_text(quote.error());
  auto start = json::required_arg<std::uint64_t>(ctx.args, ctx.name, "start");
  if (!start) return lib::fail_text(start.error());
  // The step below captures this by reference, which works because run_report_edit runs the step
  // before it returns.
  const PickedPassage picked{*chapter, std::move(*quote), *start};
  auto undo = run_report_edit(
      ctx.shell.state<session::AppState>(), *args, registry::RegistryTableSet::ReviewChoices,
      [&](db::Connection& conn, work::OpenBook& book) -> std::expected<void, AppError> {
        auto scene_id = report::resolve_report_scene(book, *scene);
        if (!scene_id) return std::unexpected(std::move(scene_id.error()));
        // Only the scene id needs resolving here: the passage is named by chapter, quote and
        // offset, and add_clue checks those against the live text.
        return add_clue(conn, *scene_id, picked);
      });
  if (!undo) return lib::fail(undo.error());
  return lib::Answer(registry_result_json(*undo));
}

}  // namespace

void register_scan_review_commands(lib::CommandTable& table) {
  table.add("foreshadow_select", &announcing_foreshadow<&foreshadow_select>);
  table.add("foreshadow_add", &announcing_foreshadow<&foreshadow_add>);
}

}  // namespace quillstead::commands
