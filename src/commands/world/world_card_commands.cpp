/*
 * One command takes a card edit through a single transaction. The edit record is decoded by the
 * argument reader, an undo record is checked against those issued for the book, and edit_card does
 * all the database work. Only after the commit are undo records spent or issued and the renamed
 * chapters announced. The answer is built from the card and world state read back inside the
 * transaction.
 */
#include "commands/world/world_card_commands.h"

#include "commands/chapters/chapter_events.h"
#include "commands/lore/lore_events.h"
#include "commands/rename/rename_commands.h"
#include "json/args.h"
#include "json/parse.h"
#include "lib/dispatch.h"
#include "lore/card_reader.h"
#include "lore/card_write.h"
#include "mentions/mentions.h"
#include "rename/rename_apply.h"
#include "rename/rename_records.h"
#include "rename/rename_undo.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "text/char_search.h"
#include "text/utf8.h"
#include "world/world_state.h"

namespace quillstead::json {

// The edit record as a command argument: its reader's texts become the
// shell's argument refusal.
template <>
struct Kind<rename::CardEdit> {
  static constexpr std::string_view expected = "struct CardEdit";
  // Returns nothing on success and the refusal text on failure; `out` is written only on success.
  static std::optional<std::string> read(const Json& v, rename::CardEdit& out) {
    auto edit = rename::read_card_edit(v);
    if (!edit) return std::move(edit.error());
    out = std::move(*edit);
    return std::nullopt;
  }
};

}  // namespace quillstead::json

namespace quillstead::commands {

namespace {

using json::OrderedJson;
using lib::CommandContext;
using lib::CommandResult;

// The board edits the cards it draws; people, abilities and the author's own
// categories have pages of their own.
bool board_card_type(std::string_view type) {
  return type == "place" || type == "faction" || type == "item" || type == "rule";
}

// At most one of `undo` and `skipped` is filled: a rename in the chapters gives an undo record,
// while undoing one gives the list of what was skipped.
struct CardEditAnswer {
  lore::EntityCard card;
  std::optional<rename::RenameUndo> undo;
  std::vector<std::string> skipped;
  json::Json state;
};

// `stored` is the card before the edit, whose names may also have lost rows.
std::expected<void, AppError> write_aliases(db::Connection& conn, const lore::EntityCard& stored,
                                            const std::vector<std::string>& aliases) {
  const std::int64_t id = stored.id;
  // The alias rows are replaced as a whole instead of compared one by one, so an empty list simply
  // leaves the card without aliases.
  if (auto r = db::execute(conn, "DELETE FROM entity_aliases WHERE entity_id=?1", id); !r) return r;
  for (const auto& alias : aliases)
    if (auto r = db::execute(conn, "INSERT INTO entity_aliases(entity_id,alias) VALUES(?1,?2)", id,
                             alias);
        !r)
      return r;
  // Loaded after the inserts, so these are the card's new names. The card as it was is added next,
  // so that text naming a dropped alias is indexed again too: going from aliases A, B to B, C
  // covers A, B and C.
  auto named = mentions::load_card_mention_entries(conn, std::span(&id, 1));
  if (!named) return std::unexpected(std::move(named.error()));
  named->push_back(lore::card_mention_entry(stored));
  return mentions::reindex_mentions_naming(conn, *named);
}

// Everything inside the caller's IMMEDIATE transaction; any failure leaves
// the caller to roll it all back.
std::expected<CardEditAnswer, AppError> edit_card(db::Connection& conn,
                                                  const rename::CardEdit& edit) {
  // The card is identified by the `id` inside the page's copy of it. A copy that is no object, or
  // lacks a whole-number id, ends as card not found.
  std::optional<std::int64_t> id;
  if (edit.expected.is_object())
    if (auto it = edit.expected.find("id"); it != edit.expected.end())
      id = json::strict_integer<std::int64_t>(*it);
  if (!id) return std::unexpected(AppError::entity_not_found());
  // Compares the page's copy with the database before the first write, so an edit made on an
  // outdated view does not overwrite a newer card.
  if (auto same = lore::check_card_unchanged(conn, *id, edit.expected); !same)
    return std::unexpected(std::move(same.error()));
  // Kept as the state before the edit: its type, old name and old aliases are all needed after the
  // rows have changed.
  auto stored = lore::load_entity_card(conn, *id, true);
  if (!stored) return std::unexpected(std::move(stored.error()));

  const std::string name(text::trim_white(edit.name));
  // The type tested is the stored one, not one sent by the page. The name is tested after
  // trimming, so one made of white space counts as empty.
  if (auto ok = world::world_invalid_error(board_card_type(stored->type) && !name.empty() &&
                                           !text::contains_either_char(U'\n', U'\r', name));
      !ok)
    return std::unexpected(std::move(ok.error()));

  CardEditAnswer out;
  if (edit.undo) {
    // The undo must lead from the card's present name back to the requested one. After renaming A
    // to B the record has from A and to B, so the card must now be called B and the edit must ask
    // for A.
    const auto& undo = *edit.undo;
    if (auto ok = world::world_invalid_error(undo.entity_id == *id && undo.to == stored->name &&
                                             undo.from == name);
        !ok)
      return std::unexpected(std::move(ok.error()));
    auto undone = rename::undo_rename(conn, undo);
    if (!undone) return std::unexpected(std::move(undone.error()));
    out.skipped = std::move(undone->skipped);
  } else if (!edit.picks.empty()) {
    // With no picks this branch is skipped: a changed name then alters the card alone and produces
    // no undo record. If an undo is given, any picks are ignored.
    auto applied = rename::apply_rename(conn, *id, stored->name, name, edit.picks);
    if (!applied) return std::unexpected(std::move(applied.error()));
    out.undo = std::move(applied->undo);
  }

  // Runs in every case, after the rename or undo has worked from the old name, and before
  // write_aliases loads the card's names, which must include the new one.
  if (auto r = db::execute(conn, "UPDATE entities SET name=?1,notes=?2 WHERE id=?3", name,
                           edit.notes, *id);
      !r)
    return std::unexpected(std::move(r.error()));
  const auto aliases = lore::clean_name_list(edit.aliases, name, 2);
  // An edit of the notes alone skips the alias rewrite and the mention index. A changed name needs
  // both even when the aliases are equal, because mentions follow the name too.
  if (aliases != stored->aliases || name != stored->name)
    if (auto r = write_aliases(conn, *stored, aliases); !r)
      return std::unexpected(std::move(r.error()));
  // The undo record holds the card as this edit leaves it, not as the rename
  // inside it found it.
  if (out.undo)
    if (auto r = rename::stamp_rename_undo(conn, *out.undo); !r)
      return std::unexpected(std::move(r.error()));

  // Read back after the last write, so the page receives what the database holds, with the name
  // trimmed and the aliases cleaned.
  auto card = lore::load_entity_card(conn, *id, true);
  if (!card) return std::unexpected(std::move(card.error()));
  out.card = std::move(*card);
  auto state = world::load_world_context(conn);
  if (!state) return std::unexpected(std::move(state.error()));
  out.state = std::move(*state);
  return out;
}

CommandResult world_card(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto edit = json::required_arg<rename::CardEdit>(ctx.args, ctx.name, "edit");
  if (!edit) return lib::fail_text(edit.error());

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Only an undo record this book handed out, and only once.
    if (auto ok =
            world::world_invalid_error(!edit->undo || kRenameUndos.holds(book.issued, *edit->undo));
        !ok)
      return lib::fail(ok.error());
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    auto done = edit_card(book.conn, *edit);
    if (!done) return lib::fail(done.error());
    // Nothing outside the database has changed up to here, so a failed edit or commit leaves the
    // undo record unspent and usable for another try.
    if (auto r = tx->commit(); !r) return lib::fail(r.error());
    if (edit->undo) kRenameUndos.spend(book.issued, *edit->undo);
    if (done->undo) kRenameUndos.issue(book.issued, *done->undo);
    // Sent after the commit, so no listener hears of chapter changes that were then rolled back.
    if (edit->undo) emit_renamed_chapters(ctx.shell, book.path, *edit->undo);
    if (done->undo) emit_renamed_chapters(ctx.shell, book.path, *done->undo);
    OrderedJson answer = OrderedJson::object();
    answer["card"] = lore::serialize_entity_card(done->card);
    answer["undo"] = done->undo ? rename::rename_undo_to_value(*done->undo) : OrderedJson(nullptr);
    answer["skipped"] = done->skipped;
    answer["state"] = OrderedJson(done->state);
    return answer;
  });
}

}  // namespace

void register_world_card_commands(lib::CommandTable& table) {
  table.add("world_card", &announcing_lore<&world_card>);
}

}  // namespace quillstead::commands
