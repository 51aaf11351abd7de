/*
 * Turns a stored plan into a patch of at most one fact change plus the plan's removal, and returns
 * what apply_fact_patch makes of it. A Set plan becomes a new fact or is merged into the equal row
 * already on the card. Any other action puts an until chapter on one link between the card and its
 * target. All checks and lookups come first and the patch is handed over last, so each refusal
 * returns before a patch is applied.
 */
#include "fact_edit/plan_fulfill.h"

#include <algorithm>
#include <string>

#include "chapters/catalogue.h"
#include "chapters/chapter_span.h"
#include "fact_edit/apply_patch.h"
#include "fact_edit/fact_checks.h"
#include "work/drafts.h"

namespace quillstead::facts {

namespace {

using Fail = std::unexpected<AppError>;

std::optional<std::size_t> position_in(std::span<const std::int64_t> chapters, std::int64_t id) {
  auto it = std::find(chapters.begin(), chapters.end(), id);
  if (it == chapters.end()) return std::nullopt;
  return static_cast<std::size_t>(it - chapters.begin());
}

FactRow planned_fact(const Plan& plan) {
  FactRow fact;
  fact.entity_id = plan.entity_id;
  fact.key = plan.key;
  fact.value = plan.value;
  fact.target_id = plan.target_id;
  fact.from_chapter = plan.chapter_id;
  fact.sort = -1;
  fact.color = plan.color;
  // Left unset for an empty plan note, so that "no note planned" can be told apart below: the Set
  // branch then keeps the stored row's note, and the other branch the link's.
  if (!plan.note.empty()) fact.note = plan.note;
  fact.relation_affinity = plan.relation_affinity;
  return fact;
}

}  // namespace

std::string plan_not_reached_text(std::int64_t draft_id) {
  return "写到计划" + std::string(chapters::chapter_unit_word(draft_id)) + "后可以记为事实";
}

std::optional<FactRow> choose_link_to_end(std::span<const FactRow> links,
                                          std::span<const std::int64_t> chapters, std::size_t k,
                                          std::string_view plan_value) {
  std::optional<FactRow> choice;
  std::size_t choice_rank = 0;
  for (const auto& link : links) {
    if (link.moved) continue;
    if (!plan_value.empty() && link.value != plan_value) continue;
    // Zero stands for a link without a start chapter, which must lose to one that starts at index
    // 0. With chapters {10, 20, 30} and k = 1, links from nothing, 10 and 20 rank 0, 1 and 2, and
    // one from 30 is skipped.
    std::size_t rank = 0;
    if (link.from_chapter) {
      auto from = position_in(chapters, *link.from_chapter);
      if (!from || *from > k) continue;
      rank = *from + 1;
    }
    // An until chapter that is not in the list does not rule the link out, whereas an unknown
    // start chapter does. A link that ends exactly at k stays eligible.
    if (link.until_chapter) {
      auto until = position_in(chapters, *link.until_chapter);
      if (until && *until < k) continue;
    }
    // Rows come newest first, so ">=" leaves the oldest of equal starts.
    if (!choice || rank >= choice_rank) {
      choice = link;
      choice_rank = rank;
    }
  }
  return choice;
}

std::expected<Patch, AppError> fulfill_setting_plan(db::Connection& conn, std::int64_t draft_id,
                                                    const Plan& plan) {
  if (auto draft = work::draft_is_script(conn, draft_id); !draft) return Fail(draft.error());
  if (!plan.id) return Fail(stale_patch_error());
  auto stored = load_plan(conn, draft_id, *plan.id);
  if (!stored) return Fail(stored.error());
  // The page's copy only proves that nothing changed since it was read; from here on the stored
  // plan is the one used.
  if (!plans_equal(*stored, plan)) return Fail(stale_patch_error());
  const Plan& p = *stored;
  if (!p.chapter_id) return Fail(AppError::lore(plan_not_reached_text(draft_id)));
  const std::int64_t chapter = *p.chapter_id;

  FactRow planned = planned_fact(p);
  Patch patch;
  if (p.action == lore::PlanAction::Set) {
    auto found = find_equal_card_row(conn, planned);
    if (!found) return Fail(found.error());
    if (*found) {
      auto b = card_row_fact(conn, planned, **found, draft_id);
      if (!b) return Fail(b.error());
      // Sort and replaced chapter come from the stored row, while color, note and affinity do so
      // only where the plan has none. If nothing differs after that, no fact delta is added and
      // the patch just removes the plan.
      planned.sort = b->sort;
      planned.replaces_chapter = b->replaces_chapter;
      if (!planned.color) planned.color = b->color;
      if (!planned.note) planned.note = b->note;
      if (!planned.relation_affinity) planned.relation_affinity = b->relation_affinity;
      if (!(*b == planned)) patch.facts.push_back({std::move(*b), std::move(planned)});
    } else {
      patch.facts.push_back({std::nullopt, std::move(planned)});
    }
  } else {
    if (!planned.target_id) return Fail(stale_patch_error());
    auto ids = chapters::draft_chapter_ids(conn, draft_id);
    if (!ids) return Fail(ids.error());
    auto k = position_in(*ids, chapter);
    if (!k) return Fail(AppError::invalid_order());
    // Newest first is the order choose_link_to_end needs for its tie between equal starts.
    static const std::string sql = "SELECT " + std::string(kLinkFactColumns) +
                                   " FROM entity_links WHERE entity_id=?1 AND field=?2 AND "
                                   "target_id=?3 ORDER BY id DESC";
    auto links = db::query_all(
        conn, sql, [&](const db::Statement& row) { return read_link_fact_row(row, planned); },
        planned.entity_id, planned.key, planned.target_id);
    if (!links) return Fail(links.error());
    auto chosen = choose_link_to_end(*links, *ids, *k, p.value);
    if (!chosen) return Fail(AppError::lore("该章没有可结束的关联，请检查对象和开始章"));
    FactRow after = *chosen;
    after.until_chapter = chapter;
    if (p.color) after.color = p.color;
    if (planned.note) after.note = planned.note;
    if (!(after == *chosen)) patch.facts.push_back({std::move(*chosen), std::move(after)});
  }

  auto prefix = written_prefix(conn, draft_id);
  if (!prefix) return Fail(prefix.error());
  if (std::find(prefix->begin(), prefix->end(), chapter) == prefix->end())
    return Fail(AppError::lore(plan_not_reached_text(draft_id)));

  // A before without an after takes the plan away. Plans are applied after the facts, so the fact
  // is in place by then.
  patch.plans.push_back({p, std::nullopt});
  return apply_fact_patch(conn, draft_id, std::move(patch), {});
}

}  // namespace quillstead::facts
