/*
 * Applies a patch of fact, plan and review changes to one draft inside a single transaction and
 * returns the patch that undoes it. apply_fact_patch makes the checks that concern the whole
 * patch, then hands the deltas to Engine: facts first, then plans, then the review. Each before
 * state is compared with what is stored, and a mismatch ends the run with stale_patch_error.
 * Engine edits the after rows in place, trimming text and filling in new plan ids, so the undo
 * patch is built from the normalised values. Commit is reached only when no step has failed.
 */
#include "fact_edit/apply_patch.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "chapters/chapter_span.h"
#include "fact_edit/fact_checks.h"
#include "lore/card_types.h"
#include "text/utf8.h"
#include "work/drafts.h"

namespace quillstead::facts {

namespace {

using Fail = std::unexpected<AppError>;

// Returns an owned copy, which lets a field be assigned the trimmed form of itself.
std::string trimmed(std::string_view text) { return std::string(text::trim_white(text)); }

// A name the card already uses for a field, a link, a plan or a trashed field.
std::expected<void, AppError> check_new_lane(db::Connection& conn, const Patch& patch) {
  // The lane is judged by the first fact that has an after row, or by the first such plan when
  // there is no fact. Other deltas are not compared with it here.
  const FactRow* fact = nullptr;
  for (const auto& d : patch.facts)
    if (d.after) {
      fact = &*d.after;
      break;
    }
  const Plan* plan = nullptr;
  if (!fact)
    for (const auto& d : patch.plans)
      if (d.after) {
        plan = &*d.after;
        break;
      }
  // A patch that only deletes, or is empty, cannot create a lane.
  if (!fact && !plan) return Fail(stale_patch_error());
  const std::int64_t card = fact ? fact->entity_id : plan->entity_id;
  const std::string key = trimmed(fact ? fact->key : plan->key);
  // Field keys are trimmed in the query, while the other three tables are compared as stored. A
  // trashed name blocks the lane only while restored is 0.
  auto used =
      db::exists(conn,
                 "SELECT 1 FROM entity_fields WHERE entity_id=?1 AND trim(key)=?2 UNION ALL "
                 "SELECT 1 FROM entity_links WHERE entity_id=?1 AND field=?2 UNION ALL "
                 "SELECT 1 FROM setting_plans WHERE entity_id=?1 AND key=?2 UNION ALL "
                 "SELECT 1 FROM card_field_trash WHERE entity_id=?1 AND name=?2 AND restored=0",
                 card, key);
  if (!used) return Fail(used.error());
  if (*used) return Fail(AppError::lore("已有这项资料，请在原来的资料项添加变化或找回"));
  return {};
}

// Holds what the deltas of one run share. It is filled by position in apply_fact_patch, so the
// member order matters. The set written holds the chapter ids from written_prefix and is not
// refreshed during the run.
struct Engine {
  db::Connection& conn;
  std::int64_t draft;
  PatchMode mode;
  std::unordered_set<std::int64_t> written;

  // An open end is skipped, so a row with neither chapter passes.
  std::expected<void, AppError> in_draft(const FactRow& row) {
    for (auto chapter : {row.from_chapter, row.until_chapter})
      if (chapter)
        if (auto r = chapter_in_draft(conn, draft, *chapter); !r) return r;
    return {};
  }

  // Before and after choose the action: only before deletes, only after inserts, both update the
  // found row. row_id stays empty for an insert, and the duplicate checks and write_fact_row rely
  // on that.
  std::expected<void, AppError> apply_fact(FactDelta& d) {
    std::optional<std::int64_t> row_id;
    if (d.before) {
      const FactRow& before = *d.before;
      if (auto r = in_draft(before); !r) return r;
      // The refusal looks at the before row, so it covers both editing and deleting such a link on
      // a person's card.
      if (before.is_link() && before.key == "关系") {
        auto type = lore::entity_type_of(conn, before.entity_id, true);
        if (!type) return Fail(type.error());
        if (*type == "person") return Fail(AppError::lore("人物关系请在关系里编辑"));
      }
      auto found = find_equal_card_row(conn, before);
      if (!found) return Fail(found.error());
      if (!*found) return Fail(stale_patch_error());
      row_id = **found;
      auto stored = card_row_fact(conn, before, *row_id, draft);
      if (!stored) return Fail(stored.error());
      // These three are compared separately from the lookup, so a row whose colour alone was
      // changed in the meantime still makes the patch stale.
      if (stored->color != before.color || stored->note != before.note ||
          stored->relation_affinity != before.relation_affinity)
        return Fail(stale_patch_error());
    }
    if (!d.after) {
      // A delta with neither side is refused here, while apply_plan accepts one as nothing to do.
      // Past this line row_id is set, because before was found above.
      if (!d.before) return Fail(stale_patch_error());
      return db::execute(conn,
                         d.before->is_link() ? "DELETE FROM entity_links WHERE id=?1"
                                             : "DELETE FROM entity_fields WHERE id=?1",
                         *row_id);
    }

    // A reference into the patch, so the trimming below also reaches the undo patch. It comes
    // ahead of validation and the duplicate checks, which therefore see the text that will be
    // written.
    FactRow& after = *d.after;
    if (auto r = in_draft(after); !r) return r;
    after.key = trimmed(after.key);
    after.value = trimmed(after.value);
    if (auto r = check_timeline_color(after.color); !r) return r;
    if (after.note) {
      after.note = trimmed(*after.note);
      // A note of blanks only becomes no note at all: "  " trims to "" and is then reset.
      if (after.note->empty()) after.note.reset();
    }
    // An affinity is accepted only on a relation note that belongs to a person's card.
    if (after.relation_affinity) {
      if (!is_relation_note(after)) return Fail(stale_patch_error());
      auto type = lore::entity_type_of(conn, after.entity_id, true);
      if (!type) return Fail(type.error());
      if (*type != "person") return Fail(stale_patch_error());
    }
    if (auto r = validate_fact_row(conn, after.entity_id, after.key, after.value, after.is_link(),
                                   after.target_id, after.until_chapter.has_value());
        !r)
      return r;
    // row_id is valid in one table only. If an edit turned a field into a link, id 7 from
    // entity_fields would be used as an id in entity_links.
    if (d.before &&
        (d.before->entity_id != after.entity_id || d.before->is_link() != after.is_link()))
      return Fail(stale_patch_error());
    // With chapters 11 and 12 written, a fact that starts or ends at 13 is refused and belongs in
    // a plan. A restore skips this test.
    if (!mode.restore)
      for (auto chapter : {after.from_chapter, after.until_chapter})
        if (chapter && !written.contains(*chapter))
          return Fail(AppError::lore(unwritten_chapter_text(draft)));
    if (auto r = chapters::check_chapter_span(conn, after.from_chapter, after.until_chapter); !r)
      return r;
    auto same = find_equal_card_row(conn, after);
    if (!same) return Fail(same.error());
    // An edit may find itself: with row_id 7, a match on 7 passes and a match on 9 is a duplicate.
    // An insert has no row_id, so any match is refused.
    if (*same && (!row_id || **same != *row_id))
      return Fail(AppError::lore("这一章已经记过相同的变化"));
    // Narrower than the check above: until_chapter is not compared, so the same target from the
    // same chapter clashes even if the ends differ. IS also matches two NULL start chapters, where
    // = would not, and IS NOT against a NULL id excludes no row, as an insert needs.
    if (after.is_link()) {
      auto twice =
          db::exists(conn,
                     "SELECT 1 FROM entity_links WHERE entity_id=?1 AND field=?2 AND "
                     "target_id=?3 AND from_chapter IS ?4 AND id IS NOT ?5",
                     after.entity_id, after.key, after.target_id, after.from_chapter, row_id);
      if (!twice) return Fail(twice.error());
      if (*twice) return Fail(AppError::lore("同一章已经记过这个对象，请修改原来的关联"));
    }
    return write_fact_row(conn, after, row_id, draft);
  }

  std::expected<void, AppError> insert_plan(Plan& after) {
    // Settles the position first, since it may change the plan that is then validated and stored.
    if (auto r = resolve_plan_position(conn, draft, after, mode.restore); !r) return r;
    after.key = trimmed(after.key);
    after.value = trimmed(after.value);
    // An End action is passed where apply_fact passes whether until_chapter is set.
    if (auto r = validate_fact_row(conn, after.entity_id, after.key, after.value,
                                   after.target_id.has_value(), after.target_id,
                                   after.action == lore::PlanAction::End);
        !r)
      return r;
    if (auto r = lore::insert_setting_plan(conn, draft, after); !r) return r;
    // Must be read straight after the insert, before another one changes it. The undo patch needs
    // this id, because apply_plan refuses a before plan without one.
    after.id = conn.last_insert_rowid();
    return {};
  }

  std::expected<void, AppError> delete_plan(std::int64_t id) {
    return db::execute(conn, "DELETE FROM setting_plans WHERE id=?1 AND draft_id=?2", id, draft);
  }

  std::expected<void, AppError> apply_plan(PlanDelta& d) {
    if (d.after)
      if (auto r = check_timeline_color(d.after->color); !r) return r;
    if (!d.before) {
      if (!d.after) return {};
      return insert_plan(*d.after);
    }
    const Plan& before = *d.before;
    if (!before.id) return Fail(stale_patch_error());
    auto stored = load_plan(conn, draft, *before.id);
    if (!stored) return Fail(stored.error());
    const Plan& s = *stored;
    if (!plans_equal(s, before)) {
      // The page may still show an ordinal whose chapter has been written since.
      Plan placed = before;
      // Resolves a copy the way a new edit would and compares again, so a before that differs only
      // by an outdated position is still accepted. The patch's own before stays as it was.
      if (!resolve_plan_position(conn, draft, placed, false) || !plans_equal(s, placed))
        return Fail(stale_patch_error());
    }
    if (!d.after) return delete_plan(*before.id);

    Plan& after = *d.after;
    // m is the stored plan with just the changes that can be made in place: the colour, and for a
    // relation note also its value and affinity. If after equals m, nothing else was changed and
    // the row can keep its id.
    Plan m = s;
    m.color = after.color;
    if (is_relation_note(s)) {
      after.value = trimmed(after.value);
      m.value = after.value;
      m.relation_affinity = after.relation_affinity;
    }
    if (plans_equal(m, after) && !plans_equal(m, s)) {
      // Only a changed value is validated, so a recolouring is not held up by the text already
      // stored.
      if (after.value != s.value)
        if (auto r = validate_fact_row(conn, s.entity_id, s.key, after.value, false, std::nullopt,
                                       false);
            !r)
          return r;
      std::optional<std::string_view> affinity;
      if (after.relation_affinity) affinity = relations::word_of(*after.relation_affinity);
      return db::execute(conn,
                         "UPDATE setting_plans SET value=?1,relation_affinity=?2,timeline_color=?3 "
                         "WHERE id=?4 AND draft_id=?5",
                         after.value, affinity, after.color, *before.id, draft);
    }
    // Any other change replaces the row, and so does an after identical to the stored plan.
    if (auto r = delete_plan(*before.id); !r) return r;
    // Has to run before insert_plan, which overwrites after.id with the new row's id. The delete
    // above has already run by now, so this failure depends on the commit not being reached.
    if (after.id != before.id || after.entity_id != before.entity_id)
      return Fail(stale_patch_error());
    return insert_plan(after);
  }

  // Allows pending to accepted or rejected, and either of those back to pending. Going from
  // accepted directly to rejected is refused.
  std::expected<void, AppError> apply_review(const Review& review) {
    const bool open = review.before == "pending";
    const bool decided = review.before == "accepted" || review.before == "rejected";
    const bool to_decided = review.after == "accepted" || review.after == "rejected";
    if (!((open && to_decided) || (decided && review.after == "pending")))
      return Fail(stale_patch_error());
    // The old status in the WHERE clause makes this a compare-and-set. A change decided in the
    // meantime, or one outside this draft's live chapters, matches no row.
    if (auto r = db::execute(conn,
                             "UPDATE ai_changes SET status=?1 WHERE id=?2 AND status=?3 AND "
                             "chapter_id IN (SELECT id FROM live_chapters WHERE draft_id=?4)",
                             review.after, review.id, review.before, draft);
        !r)
      return r;
    // changes() reports on the latest statement, so nothing may be executed between the update and
    // this test.
    if (conn.changes() != 1) return Fail(stale_patch_error());
    return {};
  }
};

}  // namespace

std::string unwritten_chapter_text(std::int64_t draft_id) {
  return "这一" + std::string(chapters::chapter_unit_word(draft_id)) + "还没写，请改为计划";
}

std::expected<Patch, AppError> apply_fact_patch(db::Connection& conn, std::int64_t draft_id,
                                                Patch patch, PatchMode mode) {
  // Only the failure of this lookup matters; the answer itself is not used.
  if (auto draft = work::draft_is_script(conn, draft_id); !draft) return Fail(draft.error());
  auto tx = db::Transaction::begin(conn);
  if (!tx) return Fail(tx.error());
  // Must precede the deltas, or the patch's own new rows would count as an existing use of the
  // name.
  if (mode.creating_lane)
    if (auto r = check_new_lane(conn, patch); !r) return Fail(r.error());
  auto prefix = written_prefix(conn, draft_id);
  if (!prefix) return Fail(prefix.error());

  Engine engine{conn, draft_id, mode, {prefix->begin(), prefix->end()}};
  // Facts are written before plans, so the checks made for plans already see the new facts.
  for (auto& d : patch.facts)
    if (auto r = engine.apply_fact(d); !r) return Fail(r.error());
  for (auto& d : patch.plans)
    if (auto r = engine.apply_plan(d); !r) return Fail(r.error());
  if (patch.review)
    if (auto r = engine.apply_review(*patch.review); !r) return Fail(r.error());
  if (auto c = tx->commit(); !c) return Fail(c.error());

  // Built after the run because it needs the trimmed texts and the ids that insert_plan assigned.
  return undo_patch(std::move(patch));
}

}  // namespace quillstead::facts
