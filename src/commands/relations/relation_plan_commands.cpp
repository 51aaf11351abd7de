/*
 * Lists, saves, moves and deletes the planned turns of a relation between two people. Each command
 * passes through on_registered_pair, which opens the book and turns the page's pairKey into a pair
 * of actors, and then resolves those actors against the current person roster. Plans are matched
 * by the key of that resolved pair and belong to the current draft. The writing commands resolve,
 * look up and write inside one transaction, and they answer only after it has committed.
 */
#include "commands/relations/relation_plan_commands.h"

#include <array>
#include <string>
#include <utility>

#include "commands/relations/relation_args.h"
#include "commands/relations/relation_helpers.h"
#include "json/args.h"
#include "json/fields.h"
#include "lib/record_arg.h"
#include "relations/plans.h"
#include "relations/roster.h"
#include "session/book_access.h"
#include "work/book_state.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using relations::RelationPlanRow;
using relations_page::AffinityArg;

// The limits in these messages are repeated as plain numbers in the trimmed_within calls and in
// ordinal_in_range, so a changed limit has to be changed in both places.
constexpr std::string_view kPlanLabel = "请填写 1 到 80 字的关系规划";
constexpr std::string_view kPlanTrigger = "触发条件最多 400 字";
constexpr std::string_view kPlanOrdinal = "请填写 1 到 99999 的章次，或选择待定";
constexpr std::string_view kPlanNotFound = "找不到这对角色的这条规划，请刷新后重试";
constexpr std::string_view kPlanSamePerson = "这两个称呼现在指向同一角色，请核对后再新增规划";
constexpr std::string_view kPlanNotFuture = "请将规划关键帧拖到未来章节";

std::unexpected<AppError> lore(std::string_view text) {
  return std::unexpected(AppError::lore(std::string(text)));
}

// Both ends are included: 1 and 99999 pass, 0 and 100000 do not. An undecided ordinal has no
// number, so callers test for that first.
bool ordinal_in_range(std::int64_t n) { return n >= 1 && n <= 99999; }

CommandResult plan_answer(const RelationPlanRow& plan) {
  auto w = lib::answer_writer();
  relations::write_relation_plan(w, plan);
  return std::move(w).finish();
}

// Read anew by each command rather than taken from the page, so a plan id from a draft that is no
// longer current is not found.
std::expected<std::int64_t, AppError> current_draft(db::Connection& conn) {
  auto state = work::load_draft_state(conn);
  if (!state) return std::unexpected(std::move(state.error()));
  return state->current_draft_id;
}

// The plan `id` of the current draft when its people make the pair `key`.
std::expected<RelationPlanRow, AppError> find_pair_plan(db::Connection& conn,
                                                        const relations::PersonRoster& roster,
                                                        std::string_view key, std::int64_t id) {
  auto draft = current_draft(conn);
  if (!draft) return std::unexpected(std::move(draft.error()));
  // Built once and then reused. The column list has to stay in step with read_relation_plan_row,
  // which turns the selected row into a plan.
  static const std::string sql = "SELECT " + std::string(relations::kPlanColumns) +
                                 " FROM relation_plans WHERE id = ?1 AND draft_id = ?2";
  auto row = db::query_one(conn, sql, relations::read_relation_plan_row, id, *draft);
  if (!row) return std::unexpected(std::move(row.error()));
  // A missing id, a plan of another draft and a plan of another pair all give the same answer, so
  // the page needs only one reaction: refresh.
  if (!*row) return lore(kPlanNotFound);
  // The stored actors are resolved again instead of compared as text, because the key depends on
  // what the roster says about these people now.
  if (relations::resolve_actor_pair_lenient((*row)->actors, roster).pair.key != key)
    return lore(kPlanNotFound);
  return std::move(**row);
}

// The roster travels with the pair so that stored plans are resolved against the same one; keys
// taken from two different rosters might not agree.
struct PairContext {
  std::shared_ptr<relations::PersonRoster> roster;
  relations::LenientPair pair;
};

std::expected<PairContext, AppError> resolve_registered(db::Connection& conn,
                                                        const relations::RelationActors& actors) {
  auto roster = relations::load_person_roster(conn, false);
  if (!roster) return std::unexpected(std::move(roster.error()));
  auto pair = relations::resolve_actor_pair_lenient(actors, **roster);
  // The pair has to be resolved before this line, since the roster pointer is moved away here.
  return PairContext{std::move(*roster), std::move(pair)};
}

// Takes names and ids from the resolved pair, so what gets stored follows the roster and not the
// wording the command was called with.
relations::RelationActors actors_of(const relations::RelationPair& pair) {
  return {relations::RelationPersonRef{pair.a.name, pair.a.entity_id},
          relations::RelationPersonRef{pair.b.name, pair.b.entity_id}};
}

// The opening of every plan command: the book, the draft and the token.
template <class Body>
CommandResult on_registered_pair(CommandContext& ctx, Body&& body) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // Arguments are read before the book is opened, so a malformed call fails without touching it.
  auto token = json::required_arg<std::string>(ctx.args, ctx.name, "pairKey");
  if (!token) return lib::fail_text(token.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // The token only has meaning within the open book, which is why it is looked up here and not
    // beside the other arguments.
    auto actors = relations_page::registered_pair(book, *token);
    if (!actors) return lib::fail(actors.error());
    return body(book, *actors);
  });
}

CommandResult relations_plan_list(CommandContext& ctx) {
  return on_registered_pair(
      ctx, [&](work::OpenBook& book, const relations::RelationActors& actors) -> CommandResult {
        auto pair = resolve_registered(book.conn, actors);
        if (!pair) return lib::fail(pair.error());
        auto draft = current_draft(book.conn);
        if (!draft) return lib::fail(draft.error());
        auto plans = relations::load_relation_plans(book.conn, *draft);
        if (!plans) return lib::fail(plans.error());
        // The answer is started only after all loading has succeeded, so a failure never leaves a
        // half-written array behind.
        auto w = lib::answer_writer();
        w.begin_array();
        // The pair is filtered here and not in SQL because its key comes out of the roster. With
        // no match the answer is an empty array.
        for (const auto& plan : *plans)
          if (relations::resolve_actor_pair_lenient(plan.actors, *pair->roster).pair.key ==
              pair->pair.pair.key)
            relations::write_relation_plan(w, plan);
        w.end_array();
        return std::move(w).finish();
      });
}

// The page's draft of a planned turn.
struct PlanInput {
  // Present means change that plan, absent means add a new one.
  std::optional<std::int64_t> id;
  // None stands for a turn whose chapter is still undecided.
  std::optional<std::int64_t> target_ordinal;
  std::string label;
  std::string trigger;
  std::optional<relations::Affinity> affinity;
};

std::expected<std::optional<relations::Affinity>, std::string> read_plan_affinity(
    const json::Json& v) {
  return relations::deserialize_optional_affinity(v);
}

// The trigger is the one field declared optional; left empty, it also passes the later check,
// which allows 0 to 400 characters.
const std::array<json::Field<PlanInput>, 5> kPlanInputFields = {
    json::field<&PlanInput::id>("id"),
    json::field<&PlanInput::target_ordinal>("targetOrdinal"),
    json::field<&PlanInput::label>("label"),
    json::optional_field<&PlanInput::trigger>("trigger"),
    json::field_with<&PlanInput::affinity>("affinity", &read_plan_affinity),
};

std::expected<PlanInput, std::string> read_plan_input(const json::Json& v) {
  return json::read_record<PlanInput>(v, "struct RelationPlanInput", kPlanInputFields,
                                      json::RecordRules{.closed = false});
}

CommandResult relations_plan_save(CommandContext& ctx) {
  auto input = lib::read_record_arg(ctx, "draft", read_plan_input);
  if (!input) return lib::fail_text(input.error());
  return on_registered_pair(
      ctx, [&](work::OpenBook& book, const relations::RelationActors& actors) -> CommandResult {
        // The input is checked before the transaction begins, so a refused draft takes no database
        // work. Label and trigger are stored in their trimmed form.
        auto label = relations_page::trimmed_within(input->label, 1, 80);
        if (!label) return lib::fail(AppError::lore(std::string(kPlanLabel)));
        auto trigger = relations_page::trimmed_within(input->trigger, 0, 400);
        if (!trigger) return lib::fail(AppError::lore(std::string(kPlanTrigger)));
        if (input->target_ordinal && !ordinal_in_range(*input->target_ordinal))
          return lib::fail(AppError::lore(std::string(kPlanOrdinal)));

        auto tx = db::Transaction::begin(book.conn);
        if (!tx) return lib::fail(tx.error());
        // Resolved inside the transaction so that the roster, the lookup of the plan and the write
        // belong together.
        auto pair = resolve_registered(book.conn, actors);
        if (!pair) return lib::fail(pair.error());
        auto actors_text = relations::relation_actors_json(actors_of(pair->pair.pair));
        if (!actors_text) return lib::fail(actors_text.error());
        // The id 0 is a placeholder until one of the branches below sets it. This row is also the
        // answer, so it must hold exactly what is written.
        RelationPlanRow saved{0,
                              actors_of(pair->pair.pair),
                              input->target_ordinal,
                              *label,
                              *trigger,
                              input->affinity};
        if (input->id) {
          // The UPDATE below selects by id alone; this lookup is what ties the id to the current
          // draft and to this pair.
          auto stored = find_pair_plan(book.conn, *pair->roster, pair->pair.pair.key, *input->id);
          if (!stored) return lib::fail(stored.error());
          // A save replaces the whole plan: an absent ordinal or affinity overwrites the stored
          // one. The draft of the plan stays as it was.
          if (auto r = db::execute(book.conn,
                                   "UPDATE relation_plans SET actors = ?1, target_ordinal = ?2, "
                                   "label = ?3, trigger = ?4, affinity = ?5 WHERE id = ?6",
                                   *actors_text, saved.target_ordinal, saved.label, saved.trigger,
                                   relations_page::affinity_text(saved.affinity), *input->id);
              !r)
            return lib::fail(r.error());
          saved.id = *input->id;
        } else {
          // Two names may meanwhile resolve to one person. That bars only new plans; an existing
          // one can still be edited.
          if (!pair->pair.distinct) return lib::fail(AppError::lore(std::string(kPlanSamePerson)));
          auto draft = current_draft(book.conn);
          if (!draft) return lib::fail(draft.error());
          if (auto r = db::execute(book.conn,
                                   "INSERT INTO relation_plans (actors, target_ordinal, label, "
                                   "trigger, affinity, draft_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                   *actors_text, saved.target_ordinal, saved.label, saved.trigger,
                                   relations_page::affinity_text(saved.affinity), *draft);
              !r)
            return lib::fail(r.error());
          // Has to be read before any other insert on this connection, which would replace the
          // value.
          saved.id = book.conn.last_insert_rowid();
        }
        if (auto c = tx->commit(); !c) return lib::fail(c.error());
        return plan_answer(saved);
      });
}

CommandResult relations_plan_move(CommandContext& ctx) {
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  auto target = json::required_arg<std::int64_t>(ctx.args, ctx.name, "targetOrdinal");
  if (!target) return lib::fail_text(target.error());
  auto affinity = relations_page::read_affinity_arg(ctx, "affinity");
  if (!affinity) return lib::fail_text(affinity.error());
  auto label = json::optional_arg<std::string>(ctx.args, ctx.name, "label");
  if (!label) return lib::fail_text(label.error());
  return on_registered_pair(
      ctx, [&](work::OpenBook& book, const relations::RelationActors& actors) -> CommandResult {
        if (!ordinal_in_range(*target)) return lib::fail(AppError::lore(std::string(kPlanOrdinal)));
        std::optional<std::string> new_label;
        // Without a label the stored one stays; a given label must still have 1 to 80 characters
        // after trimming.
        if (*label) {
          new_label = relations_page::trimmed_within(**label, 1, 80);
          if (!new_label) return lib::fail(AppError::lore(std::string(kPlanLabel)));
        }
        auto tx = db::Transaction::begin(book.conn);
        if (!tx) return lib::fail(tx.error());
        auto draft = current_draft(book.conn);
        if (!draft) return lib::fail(draft.error());
        auto written = continuity::written_chapter_ids(book.conn, *draft);
        if (!written) return lib::fail(written.error());
        // The target is a position in reading order counted from 1, and must lie past the last
        // chapter with text. With 12 written chapters, 12 is refused and 13 is accepted. Blank
        // chapters at the end do not count, so a plan may sit on one.
        if (static_cast<std::int64_t>(written->size()) >= *target)
          return lib::fail(AppError::lore(std::string(kPlanNotFuture)));
        auto pair = resolve_registered(book.conn, actors);
        if (!pair) return lib::fail(pair.error());
        auto plan = find_pair_plan(book.conn, *pair->roster, pair->pair.pair.key, *id);
        if (!plan) return lib::fail(plan.error());
        // The stored plan is changed in memory first, so the UPDATE and the answer share the same
        // values and whatever was not given is written back unchanged. Actors and trigger are not
        // part of a move.
        plan->target_ordinal = *target;
        if (new_label) plan->label = *new_label;
        if (affinity->value) plan->affinity = affinity->value;
        if (auto r = db::execute(book.conn,
                                 "UPDATE relation_plans SET target_ordinal = ?1, label = ?2, "
                                 "affinity = ?3 WHERE id = ?4",
                                 plan->target_ordinal, plan->label,
                                 relations_page::affinity_text(plan->affinity), plan->id);
            !r)
          return lib::fail(r.error());
        if (auto c = tx->commit(); !c) return lib::fail(c.error());
        return plan_answer(*plan);
      });
}

CommandResult relations_plan_delete(CommandContext& ctx) {
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  return on_registered_pair(
      ctx, [&](work::OpenBook& book, const relations::RelationActors& actors) -> CommandResult {
        auto tx = db::Transaction::begin(book.conn);
        if (!tx) return lib::fail(tx.error());
        auto pair = resolve_registered(book.conn, actors);
        if (!pair) return lib::fail(pair.error());
        // The plan is looked up before the DELETE so that an id of another pair or draft is
        // reported instead of removed. Deleting the same plan a second time gives the not-found
        // message.
        auto plan = find_pair_plan(book.conn, *pair->roster, pair->pair.pair.key, *id);
        if (!plan) return lib::fail(plan.error());
        if (auto r = db::execute(book.conn, "DELETE FROM relation_plans WHERE id = ?1", plan->id);
            !r)
          return lib::fail(r.error());
        if (auto c = tx->commit(); !c) return lib::fail(c.error());
        return lib::Answer();
      });
}

}  // namespace

// These names are how callers reach the commands, so renaming one here breaks its callers even
// though the handler still compiles.
void register_relation_plan_commands(lib::CommandTable& table) {
  table.add("relations_plan_list", &relations_plan_list);
  table.add("relations_plan_save", &relations_plan_save);
  table.add("relations_plan_move", &relations_plan_move);
  table.add("relations_plan_delete", &relations_plan_delete);
}

}  // namespace quillstead::commands
