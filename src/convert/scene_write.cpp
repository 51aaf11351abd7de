/*
 * Stores generated and rewritten scenes in the script's database. Both routes first turn the cast
 * from the novel's card ids to the script's own with `map_scene_cast`, then rank it against the
 * whole draft with `order_scene_casts`. A scene of a running conversion is saved by
 * `commit_generated_scene`, which counts it as done only after its transaction has committed. A
 * rewritten scene goes through `write_rewritten_scene` and `rewrite_episode_scene`, which also
 * move the source ranges of the other scenes and of the chapter's snapshots onto the current novel
 * text. Mapping must come before ordering, since ranking reads names through the script's cards.
 */
#include "convert/scene_write.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "chapters/catalogue.h"
#include "convert/scene_checks.h"
#include "convert/write_back.h"
#include "lore/catalogue.h"
#include "screenplay/cast.h"
#include "screenplay/outline_records.h"
#include "screenplay/plan_store.h"
#include "script/cast_order.h"
#include "script/script_line.h"
#include "script/speech.h"
#include "text/hash.h"
#include "text/text_delta.h"
#include "text/utf8.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "writing/episode_text.h"
#include "writing/write_path.h"

namespace quillstead::convert {

namespace {

using screenplay::Cards;

// Maps the id a card had in its origin to the id of the draft's own card. Deleted cards are left
// out, and if two live cards share an origin the row read last wins.
std::expected<screenplay::OriginMap, AppError> draft_origin_map(db::Connection& conn) {
  screenplay::OriginMap origins;
  auto r = db::for_each_row(
      conn,
      "SELECT origin_entity_id,id FROM entities WHERE deleted_at IS NULL AND origin_entity_id IS "
      "NOT NULL",
      [&](const db::Statement& row) { origins.insert_or_assign(row.int64(0), row.int64(1)); });
  if (!r) return std::unexpected(std::move(r.error()));
  return origins;
}

screenplay::NamesById person_names(const Cards& cards) {
  screenplay::NamesById names;
  for (const auto& card : cards)
    if (card.type == "person") names.emplace(card.id, card.name);
  return names;
}

// Returns a pointer into `cards`, valid while that list is neither changed nor destroyed; null
// when no card has the id.
const lore::EntitySummary* card_by_id(const Cards& cards, std::int64_t id) {
  auto it = std::ranges::find(cards, id, &lore::EntitySummary::id);
  return it == cards.end() ? nullptr : &*it;
}

bool same_cast_entry(const script::CastRef& a, const script::CastRef& b) { return a == b; }

// The key format of `mapping.anchors`: a range from 120 to 180 becomes "120:180".
std::string anchor_key(const script::SourceRange& range) {
  return std::to_string(range.first) + ":" + std::to_string(range.second);
}

std::optional<script::SourceRange> mapped(const std::map<std::string, screenplay::Utf16Range>& m,
                                          const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// The chapter's snapshots keep the source ranges of their own lines: carried
// through the edit of the novel text, or dropped when they cannot be.
std::expected<void, AppError> reanchor_snapshots(db::Connection& conn, std::int64_t chapter_id,
                                                 std::string_view old_text,
                                                 std::string_view new_text) {
  const text::TextDelta delta = text::text_delta(old_text, new_text, true);
  const script::SourceEdit edit{old_text, new_text, delta};
  struct Row {
    std::int64_t id;
    std::string content;
    std::string lines;
  };
  // All rows are read into memory first, so the updates below do not run while the query is still
  // stepping through the same table.
  auto rows = db::query_all(
      conn,
      "SELECT id, content, script_lines FROM snapshots WHERE chapter_id = ?1 AND script_lines IS "
      "NOT NULL",
      [](const db::Statement& r) {
        return Row{r.int64(0), r.text(1), r.text(2)};
      },
      chapter_id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (auto& row : *rows) {
    // Stored lines that cannot be parsed are treated as an empty list, and the snapshot's content
    // alone is what the sync then has to work from.
    auto parsed = script::parse_script_lines(row.lines);
    auto lines = script::sync_script_lines(
        row.content, parsed ? std::move(*parsed) : std::vector<script::ScriptLine>{});
    for (auto& line : lines) {
      if (!line.src) continue;
      // A heading without a hash gets one from the old text its range covers. This has to happen
      // before the range is mapped, since afterwards it no longer points into `old_text`. The hash
      // is made like `scene_source_hash`, from letters and digits.
      if (line.k == script::LineKind::Heading && !line.ph) {
        auto start = text::byte_of_utf16(old_text, {static_cast<std::size_t>(line.src->first)});
        auto end = text::byte_of_utf16(old_text, {static_cast<std::size_t>(line.src->second)});
        if (start && end && start->value <= end->value)
          line.ph = text::text_fingerprint(
              text::keep_alphanumeric(old_text.substr(start->value, end->value - start->value)));
      }
      // May leave the line without a source; `detail` is set here only on lines that keep one.
      line.src = script::map_line_source(&edit, line.src->first, line.src->second);
      if (line.src) line.detail = true;
    }
    auto json = script::script_lines_json(lines);
    if (!json) return std::unexpected(std::move(json.error()));
    if (auto r = db::execute(conn, "UPDATE snapshots SET script_lines = ?2 WHERE id = ?1", row.id,
                             *json);
        !r)
      return r;
  }
  return {};
}

// The draft's chapters that hold any text: an episode without text has no
// scene whose cast could count.
std::expected<std::set<std::int64_t>, AppError> chapters_with_text(db::Connection& conn,
                                                                   std::int64_t draft_id) {
  std::set<std::int64_t> out;
  auto listed = db::for_each_row(
      conn, "SELECT id FROM chapters WHERE draft_id=?1 AND content<>''",
      [&](const db::Statement& row) { out.insert(row.int64(0)); }, draft_id);
  if (!listed) return std::unexpected(std::move(listed.error()));
  return out;
}

}  // namespace

// Any failure gives no connection rather than an error, and so does a file whose primary draft is
// not number 1; `order_scene_casts` then goes on without the novel's protagonists.
std::optional<db::Connection> open_novel_readonly(const std::string& book_path) {
  auto novel = work::open_work_readonly(book_path);
  if (!novel) return std::nullopt;
  auto primary = work::primary_draft_id(*novel);
  if (!primary || *primary != 1) return std::nullopt;
  return std::move(*novel);
}

std::set<std::string> person_name_set(const std::map<std::int64_t, std::string>& people) {
  std::set<std::string> names;
  for (const auto& [_, name] : people) names.insert(name);
  return names;
}

// The novel's cards are none when the book file cannot be read as a novel.
std::expected<script::Scene, AppError> map_scene_cast(db::Connection& conn, script::Scene scene,
                                                      const std::string& book_path) {
  auto novel = read_novel_side(book_path);
  if (!novel) return std::unexpected(std::move(novel.error()));
  return map_scene_cast(conn, std::move(scene), *novel);
}

std::expected<script::Scene, AppError> map_scene_cast(db::Connection& conn, script::Scene scene,
                                                      const NovelSide& novel) {
  auto script_cards = lore::load_entity_catalogue(conn);
  if (!script_cards) return std::unexpected(std::move(script_cards.error()));
  const Cards* novel_cards = &novel.cards;
  auto origins = draft_origin_map(conn);
  if (!origins) return std::unexpected(std::move(origins.error()));
  auto map_id = [&](std::int64_t id) {
    return screenplay::map_dirad_person(*origins, *novel_cards, *script_cards, id);
  };
  std::vector<script::CastRef> cast;
  for (auto& entry : scene.cast) {
    if (const auto* id = std::get_if<std::int64_t>(&entry)) {
      // An id resolves in three steps: to the script's card, else to the name on the novel's card,
      // else the entry is dropped, since no name is left to show for it.
      if (auto card = map_id(*id)) {
        cast.emplace_back(*card);
      } else if (const auto* named = card_by_id(*novel_cards, *id)) {
        cast.emplace_back(named->name);
      }
      continue;
    }
    const auto& name = std::get<std::string>(entry);
    if (auto card = screenplay::find_person_by_name(*script_cards, name))
      cast.emplace_back(*card);
    else
      cast.emplace_back(name);
  }
  scene.cast = std::move(cast);
  for (auto& block : scene.blocks) {
    // A block's old id is not kept as it stands: it is replaced by the mapped card, for speech
    // failing that by the card found under the speaker's name, and otherwise cleared.
    std::optional<std::int64_t> card;
    if (block.entity_id) card = map_id(*block.entity_id);
    if (!card && block.type == script::BlockType::Speech)
      card = screenplay::find_person_by_name(*script_cards, script::speaker_name(block.text));
    block.entity_id = card;
  }
  screenplay::detect_cast(scene, *script_cards, *novel_cards, *origins);
  return scene;
}

std::expected<void, AppError> order_scene_casts(db::Connection& conn, std::int64_t draft_id,
                                                std::int64_t chapter_id,
                                                std::vector<script::Scene>& scenes,
                                                const std::string& book_path,
                                                const script::EpisodePlan* plan) {
  // Only the connection is filled in, as the overload below takes nothing else from the novel.
  NovelSide novel;
  novel.conn = open_novel_readonly(book_path);
  return order_scene_casts(conn, draft_id, chapter_id, scenes, novel, plan);
}

std::expected<void, AppError> order_scene_casts(db::Connection& conn, std::int64_t draft_id,
                                                std::int64_t chapter_id,
                                                std::vector<script::Scene>& scenes,
                                                NovelSide& novel, const script::EpisodePlan* plan,
                                                KeptEpisodeScenes* kept,
                                                screenplay::KeptEpisodePlans* plans) {
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  const screenplay::NamesById people = person_names(*cards);
  auto leads = script::load_protagonist_names(conn);
  if (!leads) return std::unexpected(std::move(leads.error()));
  if (leads->empty() && novel.conn) {
    auto theirs = script::load_protagonist_names(*novel.conn);
    if (!theirs) return std::unexpected(std::move(theirs.error()));
    leads = std::move(theirs);
  }
  auto chapters = chapters::find_live_chapters(conn, draft_id);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  auto written = chapters_with_text(conn, draft_id);
  if (!written) return std::unexpected(std::move(written.error()));
  // One character list per scene, in chapter order and then from the plan; ranking works on all of
  // them together, so a cast is ordered by the whole draft and not by the scene alone.
  std::vector<std::vector<std::string>> lists;
  for (const auto& chapter : *chapters) {
    // The chapter being written counts even while its text is empty, because its scenes are the
    // ones at hand.
    if (chapter.id != chapter_id && !written->contains(chapter.id)) continue;
    // With a `kept` store the other chapters are read through it; the current chapter is loaded
    // directly, as its scenes are the ones about to change.
    if (chapter.id != chapter_id && kept) {
      auto scenes_of = episode_scenes(conn, *kept, chapter.id);
      if (!scenes_of) return std::unexpected(std::move(scenes_of.error()));
      for (const auto& s : **scenes_of) lists.push_back(screenplay::map_cast_entries(s, people));
      continue;
    }
    auto episode = script::load_script_episode(conn, chapter.id, false);
    if (!episode) return std::unexpected(std::move(episode.error()));
    if (chapter.id != chapter_id) {
      for (const auto& s : episode->scenes)
        lists.push_back(screenplay::map_cast_entries(s, people));
      continue;
    }
    // While an episode is being generated its stored scenes may be incomplete, so the outline
    // stands in for them, minus skipped scenes. Passing `plan` turns this off.
    if (!plan && episode->status == "generating" && !episode->outline.empty()) {
      for (const auto& s : episode->outline)
        if (s.action != script::SceneAction::Skip) lists.push_back(s.characters);
      continue;
    }
    // Stored scenes [s1, s2] with a new s2 and s3 give [s1, new s2, new s3]: the new version
    // replaces the stored one in place, and unknown ids go to the end. The pointers refer to
    // `episode` and `scenes`, so neither may change until the lists are made.
    std::vector<const script::Scene*> merged;
    for (const auto& stored : episode->scenes) {
      auto fresh = std::ranges::find(scenes, stored.id, &script::Scene::id);
      merged.push_back(fresh == scenes.end() ? &stored : &*fresh);
    }
    for (const auto& s : scenes)
      if (std::ranges::find(episode->scenes, s.id, &script::Scene::id) == episode->scenes.end())
        merged.push_back(&s);
    for (const auto* s : merged) lists.push_back(screenplay::map_cast_entries(*s, people));
  }
  // Only the episodes: the plan's people and biographies do not rank a cast.
  auto stored_plan = screenplay::load_script_plan_episodes(conn, draft_id, plans);
  if (!stored_plan) return std::unexpected(std::move(stored_plan.error()));
  if (*stored_plan) {
    const auto& p = **stored_plan;
    for (std::size_t i = 0; i < p.episodes.size(); ++i) {
      const std::uint64_t ordinal = i < p.ordinals.size() ? p.ordinals[i] : i + 1;
      // With 12 live chapters, plan episodes 1 to 12 are skipped here and those from 13 on add
      // their planned characters, so an episode is not counted both as chapter and as plan.
      if (ordinal <= chapters->size()) continue;
      // An episode equal to `plan` is left out, compared by content and not by ordinal.
      if (plan && p.episodes[i] == *plan) continue;
      for (const auto& s : p.episodes[i].scenes) lists.push_back(s.characters);
    }
  }
  const auto ranks = script::rank_cast_names(lists, *leads);
  for (auto& scene : scenes)
    if (scene.cast.size() > 1) script::sort_scene_cast(scene.cast, people, ranks);
  return {};
}

std::expected<void, AppError> commit_generated_scene(work::ScriptRun& slot, std::int64_t chapter_id,
                                                     script::Scene scene,
                                                     const lore_sync::EpisodeSyncInput* sync,
                                                     const std::string& book_path) {
  auto running = running_conversion(slot);
  if (!running) return std::unexpected(std::move(running.error()));
  auto commit = begin_run_commit(**running, chapter_id, sync);
  if (!commit) return std::unexpected(std::move(commit.error()));
  ActiveRun& run = commit->run;
  db::Connection& conn = commit->conn;
  std::optional<script::ConversionUndo>& record = commit->written;
  // The write-back took the stored record out; it goes back with the scene,
  // so that a run stopped before its episode ends still has it.
  if (record)
    if (auto r = script::save_conversion_undo(*record, conn); !r) return r;
  auto novel = run_novel_side(run.kept, book_path);
  if (!novel) return std::unexpected(std::move(novel.error()));
  auto mapped_scene = map_scene_cast(conn, std::move(scene), **novel);
  if (!mapped_scene) return std::unexpected(std::move(mapped_scene.error()));
  std::vector<script::Scene> one{std::move(*mapped_scene)};
  // The step works on a copy, and the run takes it over only after the commit; if anything fails
  // before that, the run keeps the episode scenes it had.
  KeptEpisodeScenes episodes = run.kept.episodes;
  if (auto r = order_scene_casts(conn, run.shared->draft_id, chapter_id, one, **novel, nullptr,
                                 &episodes, &run.kept.plans);
      !r)
    return r;
  if (auto r = writing::save_episode_text(conn, chapter_id, std::move(one.front())); !r) return r;
  // From here on only memory changes: kept scenes and settings, the undo record and the progress
  // count, so that none of these gets ahead of what the database holds.
  if (auto r = commit->tx.commit(); !r) return r;
  run.kept.episodes = std::move(episodes);
  run.kept.settings = std::move(commit->settings);
  if (record) {
    run.undo = std::move(*record);
    run.written_back = true;
  }
  ++run.progress.done;
  return {};
}

std::expected<void, AppError> store_source_parts(db::Connection& conn, std::int64_t chapter_id,
                                                 const std::vector<script::SourcePart>& parts) {
  // No parts means nothing to store: the row keeps the parts it already has.
  if (parts.empty()) return {};
  auto json = script::source_parts_json(parts);
  if (!json) return std::unexpected(std::move(json.error()));
  return db::execute(conn, "UPDATE script_sources SET source_parts=?2 WHERE chapter_id=?1",
                     chapter_id, *json);
}

std::expected<void, AppError> rewrite_episode_scene(db::Connection& conn,
                                                    const script::ScriptEpisode& episode,
                                                    std::string_view current_text,
                                                    const screenplay::SourceMapping& mapping,
                                                    script::Scene scene,
                                                    const std::vector<script::SourcePart>& parts) {
  // One transaction covers the source record, the chapter text, the snapshots and the source
  // parts; only the last line commits it.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  std::vector<script::Scene> scenes = episode.scenes;
  for (auto& s : scenes) {
    if (s.id == scene.id) {
      // Taken before `s` is overwritten. The stored cast keeps its order and new entries follow
      // it: [A, B] rewritten with [B, C] gives [A, B, C].
      std::vector<script::CastRef> cast = s.cast;
      for (const auto& entry : scene.cast)
        if (std::ranges::none_of(cast, [&](const auto& c) { return same_cast_entry(c, entry); }))
          cast.push_back(entry);
      s = scene;
      s.cast = std::move(cast);
      continue;
    }
    // The scenes that were not rewritten must follow the novel text to its current state; one
    // whose id has no mapping loses its source.
    s.source = mapped(mapping.scenes, s.id);
    for (auto& block : s.blocks)
      if (block.source) block.source = mapped(mapping.anchors, anchor_key(*block.source));
  }
  // Both offsets are set together or both stay empty: without an old range or a mapped selection
  // the adaptation has no range.
  std::optional<std::int64_t> start, end;
  if (episode.source_range && mapping.selection) {
    start = static_cast<std::int64_t>(mapping.selection->first);
    end = static_cast<std::int64_t>(mapping.selection->second);
  }
  if (auto r = db::execute(conn,
                           "UPDATE script_adaptations SET source_start_offset = ?2, "
                           "source_end_offset = ?3,\nsource_hash = ?4, source_snapshot = ?5 WHERE "
                           "chapter_id = ?1",
                           episode.chapter_id, start, end, text::text_fingerprint(current_text),
                           current_text);
      !r)
    return r;
  // The text is rendered from all the scenes, not just the new one, because the chapter text is
  // written as a whole.
  const script::EpisodeText rendered = script::script_lines_text(scenes);
  auto old = writing::load_live_chapter_text(conn, episode.chapter_id);
  if (!old) return std::unexpected(std::move(old.error()));
  if (auto r = writing::write_chapter_text(conn, episode.chapter_id, *old, rendered.text,
                                           rendered.lines, true, {});
      !r)
    return r;
  // `episode.source_snapshot` still holds the old text here, though the row was updated above; it
  // is the text that the snapshots' ranges are mapped from. When nothing changed they stay as they
  // are.
  if (current_text != episode.source_snapshot)
    if (auto r =
            reanchor_snapshots(conn, episode.chapter_id, episode.source_snapshot, current_text);
        !r)
      return r;
  if (auto r = store_source_parts(conn, episode.chapter_id, parts); !r) return r;
  return tx->commit();
}

std::expected<void, AppError> write_rewritten_scene(
    db::Connection& conn, std::int64_t draft_id, const script::ScriptEpisode& episode,
    std::string_view current_text, const screenplay::SourceMapping& mapping, script::Scene scene,
    const std::vector<script::SourcePart>& parts, const std::string& book_path) {
  auto novel = read_novel_side(book_path);
  if (!novel) return std::unexpected(std::move(novel.error()));
  auto mapped_scene = map_scene_cast(conn, std::move(scene), *novel);
  if (!mapped_scene) return std::unexpected(std::move(mapped_scene.error()));
  auto plan = screenplay::load_script_plan(conn, draft_id);
  if (!plan) return std::unexpected(std::move(plan.error()));
  const screenplay::Plan stored_plan = plan->value_or(screenplay::Plan{});
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  std::map<std::int64_t, std::string> people;
  for (const auto& card : *cards)
    if (card.type == "person") people.emplace(card.id, card.name);
  auto chapters = chapters::find_live_chapters(conn, draft_id);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  // The chapter's place among the live ones gives its number: index 4 makes number 5. A chapter no
  // longer among them ends the rewrite before anything is written.
  auto at = std::ranges::find(*chapters, episode.chapter_id, &chapters::LiveChapter::id);
  if (at == chapters->end()) return std::unexpected(AppError::chapter_not_found());
  const auto number = static_cast<std::uint64_t>(at - chapters->begin()) + 1;
  auto identities = screenplay::card_identities_by_name(conn, draft_id, number, people);
  if (!identities) return std::unexpected(std::move(identities.error()));
  // The helpers work on lists, so the single scene goes through them as a list of one. Tidying
  // comes before ordering, so that the order is worked out on the cast as tidied.
  std::vector<script::Scene> one{std::move(*mapped_scene)};
  tidy_episode_cast(one, *identities, stored_plan.surgery, people, person_name_set(people));
  if (auto r = order_scene_casts(conn, draft_id, episode.chapter_id, one, *novel, nullptr); !r)
    return r;
  return rewrite_episode_scene(conn, episode, current_text, mapping, std::move(one.front()), parts);
}

}  // namespace quillstead::convert
