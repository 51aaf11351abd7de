// Registering reviewed scenes of the scan report: each scene becomes a
// reveal on its passage (or joins the reveal already there), its ticked
// clues become registry clues linked to that reveal, and the scene and its
// listed clues are marked reviewed. One registry edit per command.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "commands/foreshadow/foreshadow_events.h"
#include "commands/foreshadow/report_edit.h"
#include "commands/foreshadow/scan_commands.h"
#include "foreshadow/passages.h"
#include "foreshadow/registry.h"
#include "foreshadow/registry_base.h"
#include "foreshadow_scan/report/report_reader.h"
#include "json/args.h"

namespace quillstead::commands {

namespace {

namespace report = ai::foreshadow;
namespace registry = quillstead::foreshadow;
using lib::CommandContext;
using lib::CommandResult;

// Confirms that a scanned passage still fits its chapter text, through the shared chapter cache,
// and then stores it as a registry anchor. A passage that fails the check returns its error before
// any anchor is inserted, so a caller never gets an id for unconfirmed text.
std::expected<std::int64_t, AppError> registered_anchor(registry::ChapterCache& cache,
                                                        db::Connection& conn,
                                                        const registry::scan::ScanPassage& p) {
  auto confirmed = registry::confirm_registry_passage(cache, registry::scan::located_quote_of(p));
  if (!confirmed) return std::unexpected(std::move(confirmed.error()));
  return registry::insert_registry_anchor(conn, *confirmed);
}

// Writes one scene in the order its rows depend on each other: the reveal first, then each clue
// with its link to that reveal, then the review mark that records the reveal id. It returns at the
// first failure without taking back what it has already written, so it must run inside an edit
// that is abandoned on error.
std::expected<std::int64_t, AppError> register_report_scene(db::Connection& conn,
                                                            registry::ChapterCache& cache,
                                                            const report::ReportScene& scene) {
  std::int64_t reveal = 0;
  // A scene that already names a reveal joins it. Its own passage is then neither confirmed nor
  // anchored, and its title and kind are not used.
  if (scene.reveal) {
    reveal = *scene.reveal;
  } else {
    auto anchor = registered_anchor(cache, conn, scene.passage);
    if (!anchor) return std::unexpected(std::move(anchor.error()));
    auto made = registry::insert_registry_reveal(conn, scene.title, scene.kind, *anchor);
    if (!made) return std::unexpected(std::move(made.error()));
    reveal = *made;
  }
  // The tick decides only whether a clue enters the registry; the review mark below is set either
  // way. With three clues of which one is selected, one clue is inserted and linked, and all three
  // are marked reviewed.
  for (const auto& clue : scene.clues) {
    if (clue.selected) {
      auto anchor = registered_anchor(cache, conn, clue.passage);
      if (!anchor) return std::unexpected(std::move(anchor.error()));
      auto group = registry::insert_registry_clue(conn, *anchor);
      if (!group) return std::unexpected(std::move(group.error()));
      if (auto linked =
              registry::insert_registry_link(conn, *group, reveal, clue.kind, clue.reason);
          !linked)
        return std::unexpected(std::move(linked.error()));
    }
    // An upsert, because the clue may already have a row here: a plain insert would then fail on
    // the conflict and stop the whole registration.
    if (auto marked = db::execute(conn,
                                  "INSERT INTO foreshadow_reviewed_clues(clue_id, reviewed) "
                                  "VALUES (?1, 1)\nON CONFLICT(clue_id) DO UPDATE SET reviewed = 1",
                                  clue.stored_id);
        !marked)
      return std::unexpected(std::move(marked.error()));
  }
  // Comes last because it needs the reveal id, whether found or newly made. The stored id is what
  // a repeated call reads back to give the same answer, so on conflict it is replaced together
  // with the mark.
  if (auto marked = db::execute(
          conn,
          "INSERT INTO foreshadow_reviewed_scenes(scene_id, reviewed, reveal_id) VALUES (?1, 1, "
          "?2)\nON CONFLICT(scene_id) DO UPDATE SET reviewed = 1, reveal_id = excluded.reveal_id",
          scene.stored_id, reveal);
      !marked)
    return std::unexpected(std::move(marked.error()));
  return reveal;
}

// The current report, fresh; its absence and staleness are refusals.
std::expected<report::ScanReport, AppError> fresh_report(db::Connection& conn) {
  // The result has two layers: an error means the read failed, while a success holding nothing
  // means there is no report. Both must be checked before the report itself is touched.
  auto loaded = report::load_scan_report(conn);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (!*loaded) return std::unexpected(registry::text_error(report::kReportGone));
  if ((*loaded)->stale) return std::unexpected(registry::text_error(report::kReportStale));
  return std::move(**loaded);
}

// Builds the chapter cache that one command shares among all the passages it confirms. The chapter
// positions are loaded first and handed over to the cache.
std::expected<registry::ChapterCache, AppError> registry_cache(db::Connection& conn) {
  auto positions = registry::load_chapter_positions(conn, false);
  if (!positions) return std::unexpected(std::move(positions.error()));
  return registry::new_chapter_cache(conn, std::move(*positions));
}

// Registers a scene once and can be called again with the same id. A scene still in the current
// report is registered now; otherwise the reveal recorded for it earlier is returned and nothing
// is written. A missing or stale report refuses both cases.
std::expected<std::int64_t, AppError> register_scene_by_id(db::Connection& conn,
                                                           std::int64_t scene_id) {
  auto current = fresh_report(conn);
  if (!current) return std::unexpected(std::move(current.error()));
  auto cache = registry_cache(conn);
  if (!cache) return std::unexpected(std::move(cache.error()));
  auto pending = std::ranges::find(current->scenes, scene_id, &report::ReportScene::stored_id);
  if (pending != current->scenes.end()) return register_report_scene(conn, *cache, *pending);
  // Registered already, perhaps by a call whose answer was lost.
  auto loaded = report::load_report_scene(conn, std::move(cache->positions), scene_id);
  // The call above took the positions out of the cache, so the cache must not be used to confirm
  // passages from here on.
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  auto clues = report::load_scene_clues(conn, loaded->scene);
  if (!clues) return std::unexpected(std::move(clues.error()));
  // A scene that can be loaded but has no reveal was not registered, so there is no earlier answer
  // to repeat.
  if (!clues->reveal) return std::unexpected(registry::text_error(report::kReportGone));
  return *clues->reveal;
}

// Registers the whole report or nothing: the ids must be exactly the scenes in the current report,
// or, when it lists none, scenes that each have a recorded reveal. The reveals come back in the
// order of the ids given.
std::expected<std::vector<std::int64_t>, AppError> register_pending_scenes(
    db::Connection& conn, const std::vector<std::int64_t>& ids) {
  auto current = fresh_report(conn);
  if (!current) return std::unexpected(std::move(current.error()));
  const auto changed = [] {
    return std::unexpected(registry::text_error(registry::kRegisterAllChanged));
  };
  // Sorted in a copy, since the order of `ids` decides the order of the answer. Sorting puts equal
  // ids side by side, where adjacent_find sees them: 7, 3, 7 becomes 3, 7, 7 and is refused.
  std::vector<std::int64_t> sorted = ids;
  std::ranges::sort(sorted);
  if (std::ranges::adjacent_find(sorted) != sorted.end()) return changed();
  std::vector<std::int64_t> reveals;
  reveals.reserve(ids.size());
  if (!current->scenes.empty()) {
    std::unordered_map<std::int64_t, report::ReportScene*> pending;
    for (auto& scene : current->scenes) pending.emplace(scene.stored_id, &scene);
    // Equal size and every id known prove the two sets equal only because duplicates were refused
    // above. Against pending scenes 3 and 7, the ids 3 and 3 would otherwise pass and leave 7
    // unregistered.
    if (ids.size() != pending.size() ||
        !std::ranges::all_of(ids, [&](std::int64_t id) { return pending.contains(id); }))
      return changed();
    auto cache = registry_cache(conn);
    if (!cache) return std::unexpected(std::move(cache.error()));
    for (const std::int64_t id : ids) {
      auto reveal = register_report_scene(conn, *cache, *pending.at(id));
      if (!reveal) return std::unexpected(std::move(reveal.error()));
      reveals.push_back(*reveal);
    }
    return reveals;
  }
  // Nothing is left to register, so this may be a repeated call: the recorded reveals are read
  // back without writing. No ids at all gives an empty list.
  for (const std::int64_t id : ids) {
    auto reveal = db::query_value<std::int64_t>(
        conn,
        "SELECT r.reveal_id FROM foreshadow_reviewed_scenes r\n"
        "  JOIN foreshadow_scenes s ON s.id = r.scene_id\n"
        "  WHERE s.id = ?1 AND s.position IS NOT NULL AND r.reviewed = 1 AND r.reveal_id IS NOT "
        "NULL",
        id);
    if (!reveal) return std::unexpected(std::move(reveal.error()));
    // One id without a recorded reveal refuses the whole call, so the answer never has fewer
    // reveals than ids.
    if (!*reveal) return changed();
    reveals.push_back(**reveal);
  }
  return reveals;
}

CommandResult foreshadow_register_scene(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto scene = json::required_arg<std::int64_t>(ctx.args, ctx.name, "sceneId");
  if (!scene) return lib::fail_text(scene.error());
  // The edit step can return only success or an error, so the reveal id leaves it through this
  // captured variable. It is read only after the edit has succeeded.
  std::int64_t reveal = 0;
  auto undo = run_report_edit(
      ctx.shell.state<session::AppState>(), *args, registry::RegistryTableSet::Registry,
      [&](db::Connection& conn, work::OpenBook& book) -> std::expected<void, AppError> {
        // The id sent by the page is not the stored row id; the open book translates it, inside
        // the edit.
        auto scene_id = report::resolve_report_scene(book, *scene);
        if (!scene_id) return std::unexpected(std::move(scene_id.error()));
        auto registered = register_scene_by_id(conn, *scene_id);
        if (!registered) return std::unexpected(std::move(registered.error()));
        reveal = *registered;
        return {};
      });
  if (!undo) return lib::fail(undo.error());
  return lib::Answer(registry_edit_answer(reveal, *undo));
}

CommandResult foreshadow_register_all(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto scenes = json::required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "sceneIds");
  if (!scenes) return lib::fail_text(scenes.error());
  std::vector<std::int64_t> reveals;
  auto undo = run_report_edit(
      ctx.shell.state<session::AppState>(), *args, registry::RegistryTableSet::Registry,
      [&](db::Connection& conn, work::OpenBook& book) -> std::expected<void, AppError> {
        std::vector<std::int64_t> stored;
        stored.reserve(scenes->size());
        // All ids are translated before the first scene is registered, since the check for
        // completeness needs the full list of stored ids.
        for (const std::int64_t id : *scenes) {
          auto scene_id = report::resolve_report_scene(book, id);
          if (!scene_id) return std::unexpected(std::move(scene_id.error()));
          stored.push_back(*scene_id);
        }
        auto registered = register_pending_scenes(conn, stored);
        if (!registered) return std::unexpected(std::move(registered.error()));
        reveals = std::move(*registered);
        return {};
      });
  if (!undo) return lib::fail(undo.error());
  json::OrderedJson out = json::OrderedJson::object();
  // The reveals stand in the order of `sceneIds`, so the page can pair the two lists by position.
  out["result"] = reveals;
  out["undo"] = registry_undo_json(*undo);
  return lib::Answer(std::move(out));
}

}  // namespace

// Both commands need the announcing wrapper; without it, other windows would not be told to read
// the registry again.
void register_scan_register_commands(lib::CommandTable& table) {
  table.add("foreshadow_register_scene", &announcing_foreshadow<&foreshadow_register_scene>);
  table.add("foreshadow_register_all", &announcing_foreshadow<&foreshadow_register_all>);
}

}  // namespace quillstead::commands
