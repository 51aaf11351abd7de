/*
 * Settles one pending setting change, by accepting or rejecting it, and answers with the patch
 * that undoes the decision. The handler opens a transaction, checks that the change can still be
 * reviewed, and then either marks it rejected or has its value written to the card. After an
 * acceptance the new rows are read back as deltas that remove them again. The commit comes last on
 * both paths, so an early return with an error skips it.
 */
#include "commands/facts/review_commands.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "fact_edit/fact_patch.h"
#include "json/args.h"
#include "lore/catalogue.h"
#include "results/setting_change.h"
#include "session/book_access.h"
#include "work/drafts.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// Used for a change that is no longer open to review as well as for one that can't be applied any
// more; it asks the user to reopen the item and try again.
constexpr std::string_view kChanged = "这项内容已经改动，请重新打开后再试";
// Sends the user to the relations editor, for a change to a person's relation field.
constexpr std::string_view kPersonRelation = "人物关系请在关系里编辑";

// Names first, a later card taking a name over; an alias only where the
// text is still free.
std::unordered_map<std::string, std::int64_t> card_name_index(
    const std::vector<lore::EntitySummary>& cards) {
  std::unordered_map<std::string, std::int64_t> index;
  for (const auto& card : cards) {
    // Names overwrite, aliases only fill gaps. If card 1 has the alias "Ash" and card 2 is named
    // "Ash", the text first points to 1 and then to 2. With the cards the other way round, the
    // name is there first and the alias changes nothing.
    index.insert_or_assign(card.name, card.id);
    for (const auto& alias : card.aliases) index.emplace(alias, card.id);
  }
  return index;
}

// One written row as the fact it now is: {before: the fact, after: none}.
db::Result<facts::FactDelta> removal_delta(db::Connection& conn, std::int64_t card, bool link,
                                           std::int64_t id) {
  // One row reader serves both tables, so the two SELECTs must keep the same column order. Fields
  // have no target, hence the NULL in third place, which becomes an empty target_id.
  auto row = db::query_one(
      conn,
      link ? "SELECT field,label,target_id,from_chapter,until_chapter,sort,moved_unimplemented "
             "FROM entity_links WHERE id=?1"
           : "SELECT key,value,NULL,from_chapter,until_chapter,sort,moved_unimplemented FROM "
             "entity_fields WHERE id=?1",
      [&](const db::Statement& r) {
        facts::FactRow fact;
        fact.entity_id = card;
        fact.key = r.text(0);
        fact.value = r.text(1);
        fact.target_id = r.optional_int64(2);
        fact.from_chapter = r.optional_int64(3);
        fact.until_chapter = r.optional_int64(4);
        fact.sort = r.int64(5);
        fact.moved = r.int64(6) != 0;
        return fact;
      },
      id);
  if (!row) return std::unexpected(std::move(row.error()));
  // The id comes from a write made in the same transaction, so a row that can't be found is
  // reported as a database error rather than skipped.
  if (!*row) return std::unexpected(AppError::database("Query returned no rows"));
  return facts::FactDelta{std::move(**row), std::nullopt};
}

// The undo of a review: the rows it wrote removed, the change pending again.
json::JsonText review_patch(std::vector<facts::FactDelta> facts, std::int64_t id,
                            std::string_view status) {
  facts::Patch patch;
  patch.facts = std::move(facts);
  // Status first, then the state to go back to: the undo moves the change from accepted or
  // rejected to pending.
  patch.review = facts::Review{id, std::string(status), "pending"};
  return facts::patch_text(patch);
}

// The card a change belongs to, with the card's type and the changed field, as read by the query
// in facts_review.
struct PendingChange {
  std::int64_t card = 0;
  std::string type;
  std::string field;
};

CommandResult facts_review(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  auto accept = json::required_arg<bool>(ctx.args, ctx.name, "accept");
  if (!accept) return lib::fail_text(accept.error());

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Reviews apply to the shown draft only; if another one has been opened since the request was
    // made, the request is refused.
    if (*draft != args->active_draft) return lib::fail(AppError::book_changed());
    // Called for its error alone; whether the draft is a script makes no difference to what
    // follows.
    if (auto d = work::draft_is_script(book.conn, *draft); !d) return lib::fail(d.error());
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    // The row has to meet all conditions at once: still pending, a verdict of changed or unsure, a
    // live chapter of this draft, a card that isn't deleted. Failing one of them gives no row and
    // the kChanged text. As this runs inside the transaction, a second review of the same change
    // finds it no longer pending after a rejection.
    auto change = db::query_one(
        book.conn,
        "SELECT e.id,e.type,a.field FROM ai_changes a JOIN live_chapters ch ON "
        "ch.id=a.chapter_id JOIN entities e ON e.id=a.entity_id AND e.deleted_at IS NULL WHERE "
        "a.id=?1 AND a.status='pending' AND a.verdict IN ('changed','unsure') AND ch.draft_id=?2",
        [](const db::Statement& r) {
          return PendingChange{r.int64(0), r.text(1), r.text(2)};
        },
        *id, *draft);
    if (!change) return lib::fail(change.error());
    if (!*change) return lib::fail(AppError::lore(std::string(kChanged)));
    // This stands ahead of the branch on accept, so such a change can be neither accepted nor
    // rejected here.
    if ((*change)->type == "person" && (*change)->field == "关系")
      return lib::fail(AppError::lore(std::string(kPersonRelation)));

    if (!*accept) {
      if (auto r =
              db::execute(book.conn, "UPDATE ai_changes SET status='rejected' WHERE id=?1", *id);
          !r)
        return lib::fail(r.error());
      if (auto c = tx->commit(); !c) return lib::fail(c.error());
      // A rejection writes no fact rows, so its undo has only the status to put back.
      return review_patch({}, *id, "rejected");
    }

    auto cards = lore::load_entity_catalogue(book.conn);
    if (!cards) return lib::fail(cards.error());
    const auto index = card_name_index(*cards);
    // The lookup turns a name in the new value into a card id, or into nothing when no card goes
    // by that name.
    auto written = ai::results::apply_setting_change(
        book.conn, *id, (*change)->card, (*change)->type,
        [&](std::string_view name) -> std::optional<std::int64_t> {
          auto it = index.find(std::string(name));
          if (it == index.end()) return std::nullopt;
          return it->second;
        });
    if (!written) return lib::fail(written.error());
    if (!*written) return lib::fail(AppError::lore(std::string(kChanged)));
    std::vector<facts::FactDelta> facts;
    // Field rows come before link rows, and the flag paired with each list tells removal_delta
    // which table its ids belong to.
    for (auto [link, ids] :
         {std::pair{false, &(*written)->field_ids}, std::pair{true, &(*written)->link_ids}})
      for (auto row_id : *ids) {
        auto delta = removal_delta(book.conn, (*change)->card, link, row_id);
        if (!delta) return lib::fail(delta.error());
        facts.push_back(std::move(*delta));
      }
    if (auto c = tx->commit(); !c) return lib::fail(c.error());
    return review_patch(std::move(facts), *id, "accepted");
  });
}

}  // namespace

void register_review_commands(lib::CommandTable& table) {
  table.add("facts_review", &facts_review);
}

}  // namespace quillstead::commands
