/*
 * Gathers what a chapter's direction bar shows and writes it as JSON text. The command reads its
 * arguments, then under the checked book calls direction_related, which collects everything inside
 * one read-only transaction. write_related then turns the finished result into text, with
 * write_due for the state of each clue. No database access happens during the writing.
 */
#include "commands/ai_continue/direction_commands.h"

#include <string>

#include "context/chapter_context.h"
#include "context/related.h"
#include "foreshadow/due.h"
#include "json/args.h"
#include "json/writer.h"
#include "mentions/mentions.h"
#include "prefs/prefs.h"
#include "relations/state_json.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {
namespace {

using foreshadow::schedule::DueKind;
using json::TextWriter;
using lib::CommandContext;
using lib::CommandResult;

// Limits the search for mentioned cards to the end of the chapter; the ranking of entities still
// takes the whole text.
constexpr std::size_t kTailChars = 2000;

// The name of the number's key depends on the kind, so a reader must look at "kind" first. Overdue
// with chapters = 3 gives {"kind":"overdue","by":3}; approaching with 2 gives
// {"kind":"approaching","within":2}.
void write_due(TextWriter& w, const foreshadow::schedule::DueStatus& due) {
  w.begin_object();
  w.key("kind");
  const auto number = [&](std::string_view key) {
    w.key(key);
    w.integer(static_cast<std::int64_t>(due.chapters));
  };
  switch (due.kind) {
    case DueKind::Overdue:
      w.string("overdue");
      number("by");
      break;
    case DueKind::Due:
      // No number is written here: a clue that is due now has no distance to tell.
      w.string("due");
      break;
    case DueKind::Approaching:
      w.string("approaching");
      number("within");
      break;
    case DueKind::Dormant:
      w.string("dormant");
      number("since");
      break;
  }
  w.end_object();
}

// Keys come out in the order of the calls, and each begin needs its matching end. Empty lists are
// still written as [], so all seven keys are present in every answer.
void write_related(TextWriter& w, const context::DirectionRelated& r) {
  w.begin_object();
  w.key("people");
  w.begin_array();
  for (const auto& name : r.people) w.string(name);
  w.end_array();
  w.key("cast");
  w.begin_array();
  for (const auto& person : r.cast) relations::write_cast_entry(w, person);
  w.end_array();
  w.key("plans");
  w.begin_array();
  for (const auto& plan : r.plans) {
    w.begin_object();
    w.key("id");
    w.integer(plan.id);
    w.key("a");
    relations::write_cast_entry(w, plan.pair.a);
    w.key("b");
    relations::write_cast_entry(w, plan.pair.b);
    w.key("pairKey");
    w.string(plan.pair.key);
    w.key("ordinal");
    w.integer(plan.ordinal);
    w.key("label");
    w.string(plan.label);
    w.key("affinity");
    // A plan without an affinity keeps the key with null, so that the objects have the same shape.
    if (plan.affinity)
      w.string(*plan.affinity);
    else
      w.null();
    w.end_object();
  }
  w.end_array();
  w.key("clues");
  w.begin_array();
  for (const auto& clue : r.clues) {
    w.begin_object();
    w.key("clueId");
    w.integer(clue.clue_id);
    w.key("title");
    w.string(clue.title);
    w.key("quote");
    w.string(clue.quote);
    w.key("chapterId");
    w.integer(clue.chapter_id);
    w.key("start");
    w.integer(clue.start);
    w.key("due");
    write_due(w, clue.due);
    w.key("date");
    // The date comes from its own serializer as finished JSON, so it is put in raw; w.string would
    // quote it a second time.
    w.raw(foreshadow::serialize_due_date(clue.date).dump());
    w.end_object();
  }
  w.end_array();
  w.key("clueDetails");
  w.begin_array();
  for (const auto& detail : r.clue_details) {
    w.begin_object();
    w.key("clueId");
    w.integer(detail.clue_id);
    w.key("anchorId");
    w.integer(detail.anchor_id);
    w.key("reveals");
    w.begin_array();
    for (const auto& reveal : detail.reveals) {
      w.begin_object();
      w.key("id");
      w.integer(reveal.reveal_id);
      w.key("title");
      w.string(reveal.title);
      w.key("chapterId");
      // A reveal may have no chapter; it then stays in the list with a null chapterId.
      if (reveal.chapter_id)
        w.integer(*reveal.chapter_id);
      else
        w.null();
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("extraClueIds");
  w.begin_array();
  for (auto id : r.extra_clue_ids) w.integer(id);
  w.end_array();
  w.key("boundaries");
  w.begin_array();
  for (const auto& text : r.boundaries) w.string(text);
  w.end_array();
  w.end_object();
}

// Each step feeds the next: the placement picks the told text, the told text widens both searches,
// and their results go to gather_related. A failure at any step ends the read with that error and
// no partial result.
std::expected<context::DirectionRelated, AppError> direction_related(
    db::Connection& conn, std::int64_t chapter_id, const std::optional<std::string>& telling,
    const foreshadow::schedule::ClueScheduleSettings& options) {
  // One snapshot: the chapter, the weave, the plans and the registry agree.
  auto tx = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto context = context::load_chapter_context(conn, chapter_id);
  if (!context) return std::unexpected(std::move(context.error()));
  // The placement yields two positions: here selects the text told at this place, while next is
  // what gather_related works from.
  const auto placement = context::place_chapter(*context, telling);
  const auto told = context::mention_text(context->weave.facts, placement.here);
  const auto& text = context->chapter.content;
  // The space keeps the last word of the chapter and the first of the told text from running
  // together into a name that neither contains.
  auto cards = context::mentioned_cards(
      conn, std::string(context::tail_chars(text, kTailChars)) + " " + told);
  if (!cards) return std::unexpected(std::move(cards.error()));
  auto ranked = mentions::rank_mentioned_entities(conn, text + " " + told);
  if (!ranked) return std::unexpected(std::move(ranked.error()));
  auto related =
      context::gather_related(conn, *context, placement.next, *cards, options, std::move(*ranked));
  if (!related) return std::unexpected(std::move(related.error()));
  // The result counts only once the commit has succeeded; a failed commit is reported even though
  // all was gathered.
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return std::move(*related);
}

CommandResult chapter_direction_related(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter = json::required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  // Two layers: the outer one fails on a bad argument, the inner optional is empty when no
  // occurrence was named, and is passed on like that.
  auto telling = json::optional_arg<std::string>(ctx.args, ctx.name, "occurrenceId");
  if (!telling) return lib::fail_text(telling.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    const auto prefs = prefs::load_prefs(ctx.shell.folders().config);
    // The approach window of 2 and the cap of 6 are fixed for this bar; the dormancy limit alone
    // follows the prefs.
    foreshadow::schedule::ClueScheduleSettings options;
    options.approach_within = 2;
    options.dormant_after = foreshadow::schedule::dormant_after_of(prefs.dormant_after);
    options.max_items = 6;
    auto related = direction_related(book.conn, *chapter, *telling, options);
    if (!related) return lib::fail(related.error());
    TextWriter w;
    write_related(w, *related);
    // finish takes the writer as an rvalue, so w must not be used after this.
    return lib::Answer(std::move(w).finish());
  });
}

}  // namespace

void register_direction_commands(lib::CommandTable& table) {
  table.add("chapter_direction_related", &chapter_direction_related);
}

}  // namespace quillstead::commands
