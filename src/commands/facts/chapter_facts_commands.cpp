/*
 * Answers two read requests about facts as of a chapter, one for a set of entities and one for a
 * single entity. Both read their arguments first, then query the open book inside on_checked_book
 * and write the result as JSON text with the fact writers. Neither opens a transaction.
 */
#include "commands/facts/chapter_facts_commands.h"

#include <vector>

#include "commands/facts/fact_writers.h"
#include "facts/as_of.h"
#include "json/args.h"
#include "session/book_access.h"

namespace quillstead::commands {
namespace {

// DISTINCT because one person can have several mention rows in a chapter. Deleted entities and
// those of another type drop out.
constexpr std::string_view kMentionedPeople =
    "SELECT DISTINCT m.entity_id FROM mentions m JOIN entities e ON e.id=m.entity_id AND "
    "e.deleted_at IS NULL WHERE m.chapter_id=?1 AND e.type='person'";

lib::CommandResult facts_chapter_people(lib::CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter = json::required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  auto all = json::optional_arg<bool>(ctx.args, ctx.name, "all");
  if (!all) return lib::fail_text(all.error());
  auto ids = json::optional_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "entityIds");
  if (!ids) return lib::fail_text(ids.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> lib::CommandResult {
    // Left unset, chosen means no restriction. It is only a view, so mentioned is declared outside
    // the branches to keep the loaded ids alive until the facts are read.
    std::optional<std::span<const std::int64_t>> chosen;
    std::vector<std::int64_t> mentioned;
    // The order of the tests sets the precedence: all wins over entityIds, and with neither the
    // people mentioned in the chapter are taken.
    if (all->value_or(false)) {
      // every live card: the engine's own list
    } else if (*ids) {
      // What counts is whether entityIds was sent, not whether it has elements: [] is passed on as
      // an empty choice and does not fall back to the mentioned people.
      chosen = **ids;
    } else {
      auto people = db::query_all(
          book.conn, kMentionedPeople, [](const db::Statement& r) { return r.int64(0); }, *chapter);
      if (!people) return lib::fail(people.error());
      mentioned = std::move(*people);
      // A chapter that mentions nobody gives an empty span here, which is not the same as the
      // unset value of the first branch.
      chosen = mentioned;
    }
    auto facts = facts::facts_as_of_chapter(book.conn, std::nullopt, *chapter, chosen);
    if (!facts) return lib::fail(facts.error());
    json::TextWriter w;
    write_chapter_facts(w, *facts);
    return lib::Answer(std::move(w).finish());
  });
}

lib::CommandResult facts_entity_as_of(lib::CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto entity = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!entity) return lib::fail_text(entity.error());
  auto chapter = json::required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  auto cursor = json::optional_arg<std::uint64_t>(ctx.args, ctx.name, "cursor");
  if (!cursor) return lib::fail_text(cursor.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> lib::CommandResult {
    auto place = facts::chapter_place(book.conn, *cursor, *chapter);
    if (!place) return lib::fail(place.error());
    const std::int64_t ids[] = {*entity};
    auto cards = facts::card_fact_map(book.conn, ids, *place);
    if (!cards) return lib::fail(cards.error());
    // front() below needs at least one card, so an empty result becomes the not-found error first.
    if (cards->empty()) return lib::fail(AppError::entity_not_found());
    json::TextWriter w;
    write_entity_facts(w, cards->front());
    return lib::Answer(std::move(w).finish());
  });
}

}  // namespace

void register_chapter_facts_commands(lib::CommandTable& table) {
  table.add("facts_chapter_people", &facts_chapter_people);
  table.add("facts_entity_as_of", &facts_entity_as_of);
}

}  // namespace quillstead::commands
