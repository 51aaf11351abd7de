/*
 * Fills one DirectionRelated for a chapter and turns a chapter's current relations into prompt
 * lines. In gather_related the steps feed each other: the person cards give the names that pick
 * later plan turns as boundaries, while the cast ids give the roster and the set of present
 * entities that pick the planned turns. Boundaries keep the order next telling, plan turns,
 * registry reveals, schedule reveals, and only the two kinds of reveals are checked against what
 * is already listed. The first read that fails ends the work with its error, and the partly filled
 * result is dropped.
 */
#include "context/related.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mentions/mentions.h"
#include "relations/plans.h"

namespace quillstead::context {
namespace {

// Works on the word as stored, so a word outside these five gives no mark rather than an error,
// and the boundary line then ends at its label.
std::string_view affinity_mark(const std::optional<std::string>& word) {
  if (!word) return "";
  if (*word == "close") return "（亲密）";
  if (*word == "friendly") return "（友好）";
  if (*word == "neutral") return "（中立）";
  if (*word == "strained") return "（紧张）";
  if (*word == "hostile") return "（敌对）";
  return "";
}

std::string_view affinity_word(const std::optional<facts::Affinity>& affinity) {
  if (!affinity) return "";
  switch (*affinity) {
    case facts::Affinity::Hostile:
      return "敌对";
    case facts::Affinity::Strained:
      return "紧张";
    case facts::Affinity::Neutral:
      return "中立";
    case facts::Affinity::Friendly:
      return "友好";
    case facts::Affinity::Close:
      return "亲密";
  }
  return "";
}

// Compares whole texts one by one and keeps the first place a text got, so the order of the calls
// is the order of the list.
void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::ranges::find(list, text) == list.end()) list.push_back(text);
}

struct PlanRow {
  std::string first_name, second_name, label;
  std::int64_t ordinal = 0, id = 0;
  std::optional<std::string> affinity;
  std::optional<std::int64_t> first_id, second_id;
};

// A missing entityId extracts as NULL, and the cast keeps it NULL, so it reads as no id rather
// than 0.
constexpr const char* kPlans =
    "SELECT json_extract(actors,'$[0].name'), json_extract(actors,'$[1].name'), target_ordinal, "
    "label, affinity, id, CAST(json_extract(actors,'$[0].entityId') AS INTEGER), "
    "CAST(json_extract(actors,'$[1].entityId') AS INTEGER) FROM relation_plans "
    "WHERE draft_id=?1 AND target_ordinal>=?2 ORDER BY target_ordinal, id";

std::expected<std::vector<PlanRow>, AppError> read_plans(db::Connection& conn,
                                                         std::int64_t draft_id,
                                                         std::int64_t ordinal) {
  std::vector<PlanRow> rows;
  auto walked = db::for_each_row(
      conn, kPlans,
      [&](const db::Statement& row) -> db::Result<void> {
        // An actors array with a single entry has no second name and lands here: one such row
        // fails the whole read.
        if (row.is_null(0) || row.is_null(1) || row.is_null(3))
          return std::unexpected(AppError::database("relation_plans: a required text is NULL"));
        // The fields follow PlanRow's order, not the query's: the label is column 3 and the
        // ordinal column 2.
        rows.push_back({row.text(0), row.text(1), row.text(3), row.int64(2), row.int64(5),
                        row.optional_text(4), row.optional_int64(6), row.optional_int64(7)});
        return {};
      },
      draft_id, ordinal);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return rows;
}

}  // namespace

std::expected<std::vector<lore::EntityCard>, AppError> mentioned_cards(db::Connection& conn,
                                                                       std::string_view text) {
  auto ids = mentions::rank_mentioned_entities(conn, text);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<lore::EntityCard> cards;
  cards.reserve(ids->size());
  // Keeps the ranking of the ids. A single card that fails to load fails the whole list.
  for (auto id : *ids) {
    auto card = lore::load_entity_card(conn, id, false);
    if (!card) return std::unexpected(std::move(card.error()));
    cards.push_back(std::move(*card));
  }
  return cards;
}

std::expected<DirectionRelated, AppError> gather_related(
    db::Connection& conn, const ChapterContext& context,
    const std::optional<weave::Occurrence>& next, const std::vector<lore::EntityCard>& cast_cards,
    const foreshadow::schedule::ClueScheduleSettings& options,
    const std::optional<std::vector<std::int64_t>>& cast_ids) {
  DirectionRelated out;
  const auto draft = context.chapter.draft_id;
  // The index counts from 0 and plan ordinals from 1: at index 4 the plans are read from chapter 5
  // on.
  const auto ordinal = static_cast<std::int64_t>(context.index) + 1;
  for (const auto& card : cast_cards)
    if (card.type == "person") out.people.push_back(card.name);
  if (next)
    if (const auto* event = lookup_fact(context.weave.facts, next->fact_id))
      out.boundaries.push_back(event->title);

  // Stays null without cast ids or with an empty list, which also turns off the planned turns in
  // the loop below.
  std::shared_ptr<relations::PersonRoster> roster;
  std::unordered_set<std::int64_t> present;
  if (cast_ids && !cast_ids->empty()) {
    auto loaded = relations::load_person_roster(conn, false);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    roster = std::move(*loaded);
    // Ids the roster does not hold are passed over. A person without an entity id joins the cast
    // but not the present set, so no plan is picked through them.
    for (auto id : *cast_ids)
      if (auto it = roster->persons.find(id); it != roster->persons.end()) {
        out.cast.push_back(it->second);
        if (it->second.entity_id) present.insert(*it->second.entity_id);
      }
  }

  auto plans = read_plans(conn, draft, ordinal);
  if (!plans) return std::unexpected(std::move(plans.error()));
  for (auto& plan : *plans) {
    const auto named = [&](const std::string& name) {
      return std::ranges::find(out.people, name) != out.people.end();
    };
    // Strictly later turns only: at chapter 5 a turn planned for 5 may go into the plans below but
    // is no boundary, while one for 7 can be both.
    if (plan.ordinal > ordinal && !out.people.empty() &&
        (named(plan.first_name) || named(plan.second_name)))
      out.boundaries.push_back("第" + std::to_string(plan.ordinal) + "章 " + plan.first_name +
                               "与" + plan.second_name + "：" + plan.label +
                               std::string(affinity_mark(plan.affinity)));
    if (!roster) continue;
    const std::array<relations::RelationPersonRef, 2> actors = {
        relations::RelationPersonRef{plan.first_name, plan.first_id},
        relations::RelationPersonRef{plan.second_name, plan.second_id}};
    auto resolved = relations::resolve_actor_pair_lenient(actors, *roster);
    // Matches by entity id, not by name, so an actor resolved without an id never counts as
    // present.
    const auto in_cast = [&](const relations::ResolvedPerson& p) {
      return p.entity_id && present.contains(*p.entity_id);
    };
    // The label and affinity are moved out here, so the boundary text above has to be built first.
    if (!present.empty() && (in_cast(resolved.pair.a) || in_cast(resolved.pair.b)))
      out.plans.push_back({plan.id, plan.ordinal, std::move(plan.label), std::move(plan.affinity),
                           std::move(resolved.pair)});
  }

  // A reveal is ahead without a chapter, or at a chapter of the draft after
  // this one: the chapters after it are looked through once for the few
  // that reveals name, rather than every chapter put in a map.
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> reveal_rows;
  auto reveals = db::for_each_row(
      conn, kBoundaryReveals,
      [&](const db::Statement& row) {
        reveal_rows.emplace_back(row.text(0), row.optional_int64(1));
      },
      draft);
  if (!reveals) return std::unexpected(std::move(reveals.error()));
  std::unordered_set<std::int64_t> named, ahead;
  for (const auto& [title, chapter] : reveal_rows)
    if (chapter) named.insert(*chapter);
  // With chapter ids 10, 11, 12, 13, 14, index 2 and reveals at 11 and 14, only 14 ends up in the
  // set, and the reveal at 11 is dropped. A chapter outside this list is never ahead.
  for (std::size_t i = context.index + 1; !named.empty() && i < context.chapter_ids.size(); ++i)
    if (named.contains(context.chapter_ids[i])) ahead.insert(context.chapter_ids[i]);
  // Goes over the rows again rather than the set, so the titles keep the query's order.
  for (const auto& [title, chapter] : reveal_rows)
    if (!chapter || ahead.contains(*chapter)) add_once(out.boundaries, title);

  auto schedule = foreshadow::schedule::foreshadow_schedule_for_chapter(
      conn, context.chapter_ids, static_cast<std::size_t>(ordinal), options);
  if (!schedule) return std::unexpected(std::move(schedule.error()));
  // Has to run before the items are moved out below. An empty list of cast ids still gets the
  // details, though its cast and plans stay empty.
  if (cast_ids) {
    auto details = foreshadow::schedule::clue_anchor_in_chapter(conn, schedule->items);
    if (!details) return std::unexpected(std::move(details.error()));
    out.clue_details = std::move(*details);
  }
  out.clues = std::move(schedule->items);
  out.extra_clue_ids = std::move(schedule->extra_clue_ids);
  // The schedule may name a reveal the registry query already gave, and a second copy is not
  // added.
  for (const auto& title : schedule->reveal_titles) add_once(out.boundaries, title);
  return out;
}

std::vector<ContextEntry> relation_lines(const std::vector<facts::PairRelation>& relations) {
  std::vector<ContextEntry> lines;
  lines.reserve(relations.size());
  for (const auto& r : relations)
    lines.push_back(
        {r.a + "与" + r.b + "：" + r.label + " " + std::string(affinity_word(r.affinity)), {}});
  return lines;
}

}  // namespace quillstead::context
