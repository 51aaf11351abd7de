#include "commands/world/world_save_command.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/world/world_checks.h"
#include "commands/world/world_document.h"
#include "commands/world/world_picture.h"
#include "json/args.h"
#include "json/parse.h"
#include "lore/card_types.h"
#include "lore/catalogue.h"
#include "mentions/mentions.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "text/digest.h"
#include "text/utf8.h"
#include "world/world_state.h"

namespace quillstead::world {

namespace {

using Fail = std::unexpected<AppError>;

bool board_made_type(std::string_view type) {
  return type == "place" || type == "item" || type == "faction" || type == "rule";
}

// The cards the board made, kept in the book so that an undo or redo can
// only take back what a save created: {"<id>": {"created", "name", "type",
// "removed"}}. `created` is the row's own creation time, so a row that later
// reuses the id is not the board's; `removed` is null while the card is live
// as the board left it, else the time the board's undo deleted it. The board
// writes that time with milliseconds and the card list without, so a
// deletion by the author never matches. An entry is never dropped: the card
// row it names stays (deleted cards keep their row).
constexpr std::string_view kBoardCardsKey = "world_board_cards";

std::expected<json::Json, AppError> load_board_cards(db::Connection& conn) {
  auto text =
      db::query_value<std::string>(conn, "SELECT value FROM meta WHERE key=?1", kBoardCardsKey);
  if (!text) return std::unexpected(std::move(text.error()));
  // No record (a book from before it was kept) or an unreadable one vouches
  // for no card: undo is refused and nothing is lost.
  if (*text)
    if (auto record = json::parse_strict(**text); record && record->is_object()) return *record;
  return json::Json::object();
}

std::expected<void, AppError> store_board_cards(db::Connection& conn, const json::Json& record) {
  return db::execute(conn,
                     "INSERT INTO meta(key,value) VALUES(?1,?2) "
                     "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                     kBoardCardsKey, json::compact_text(record));
}

std::expected<void, AppError> record_board_card(db::Connection& conn, json::Json& record,
                                                const NewCard& card) {
  auto created =
      db::query_value<std::string>(conn, "SELECT created_at FROM entities WHERE id=?1", card.id);
  if (!created) return std::unexpected(std::move(created.error()));
  record[std::to_string(card.id)] = {{"created", created->value_or("")},
                                     {"name", card.name},
                                     {"removed", nullptr},
                                     {"type", card.type}};
  return {};
}

// What the board's record says of this card, when the board made it and, by
// that record, left it live (a removal) or deleted it itself (a restoration).
struct BoardMade {
  std::string created;
  std::optional<std::string> removed;
};

std::optional<BoardMade> board_made(const json::Json& record, const NewCard& card, bool remove) {
  auto it = record.find(std::to_string(card.id));
  if (it == record.end() || !it->is_object()) return std::nullopt;
  const json::Json& made = *it;
  auto created = made.find("created");
  auto name = made.find("name");
  auto type = made.find("type");
  auto removed = made.find("removed");
  if (created == made.end() || !created->is_string() || name == made.end() || *name != card.name ||
      type == made.end() || *type != card.type || removed == made.end())
    return std::nullopt;
  if (remove ? !removed->is_null() : !removed->is_string()) return std::nullopt;
  return BoardMade{created->get<std::string>(), removed->is_string()
                                                    ? std::optional(removed->get<std::string>())
                                                    : std::nullopt};
}

std::expected<void, AppError> create_cards(db::Connection& conn, std::int64_t expected,
                                           std::unordered_set<std::string> taken,
                                           const std::vector<NewCard>& cards, json::Json& record) {
  for (const auto& card : cards) {
    const bool ok = card.id == expected && board_made_type(card.type) && !card.name.empty() &&
                    text::trim_white(card.name).size() == card.name.size() &&
                    text::char_count(card.name) <= 80 && taken.insert(card.name).second;
    if (auto r = world_invalid_error(ok); !r) return r;
    auto id = lore::insert_entity_row(conn, card.type, card.name);
    if (!id) return Fail(std::move(id.error()));
    if (auto r = world_invalid_error(*id == card.id); !r) return r;
    if (auto r = record_board_card(conn, record, card); !r) return r;
    ++expected;
  }
  return {};
}

// The card is still exactly as the board made it: the same row, live or
// deleted at the time the board's record names.
std::expected<bool, AppError> untouched(db::Connection& conn, const NewCard& card,
                                        const BoardMade& made) {
  return db::exists(conn,
                    "SELECT 1 FROM entities e WHERE e.id=?1 AND e.name=?2 AND e.type=?3 "
                    "AND e.source='manual' AND e.notes='' AND e.parent_id IS NULL "
                    "AND e.created_at=?4 AND e.deleted_at IS ?5 "
                    "AND NOT EXISTS(SELECT 1 FROM entity_fields WHERE entity_id=e.id) "
                    "AND NOT EXISTS(SELECT 1 FROM entity_aliases WHERE entity_id=e.id) "
                    "AND NOT EXISTS(SELECT 1 FROM entity_links "
                    "WHERE entity_id=e.id OR target_id=e.id) "
                    "AND NOT EXISTS(SELECT 1 FROM entities c WHERE c.parent_id=e.id)",
                    card.id, card.name, card.type, made.created, made.removed);
}

// Only cards the board made and left as they are: a card of the card list,
// or one the author deleted or brought back there, is not the board's.
std::expected<void, AppError> mark_cards(db::Connection& conn, const std::vector<NewCard>& cards,
                                         bool remove, json::Json& record) {
  for (const auto& card : cards) {
    auto made = board_made(record, card, remove);
    if (!made) return Fail(AppError::lore(std::string(kCardsTouchedText)));
    auto ok = untouched(conn, card, *made);
    if (!ok) return Fail(std::move(ok.error()));
    if (!*ok) return Fail(AppError::lore(std::string(kCardsTouchedText)));
    json::Json now = nullptr;
    if (remove) {
      auto at = db::query_value<std::string>(conn, "SELECT strftime('%Y-%m-%dT%H:%M:%fZ','now')");
      if (!at) return Fail(std::move(at.error()));
      now = at->value_or("");
    }
    auto r = remove ? db::execute(conn, "UPDATE entities SET deleted_at=?2 WHERE id=?1", card.id,
                                  now.get<std::string>())
                    : db::execute(conn, "UPDATE entities SET deleted_at=NULL WHERE id=?1", card.id);
    if (!r) return r;
    record[std::to_string(card.id)]["removed"] = std::move(now);
  }
  return {};
}

struct CardChanges {
  const std::vector<NewCard>& create;
  const std::vector<NewCard>& remove;
  const std::vector<NewCard>& restore;
};

// The cards an edit creates, then removes (undo) and restores (redo), with
// the board's record of them and the mention index; `next_id` and `taken`
// are the state's, read inside the same transaction.
std::expected<void, AppError> change_cards(db::Connection& conn, std::int64_t next_id,
                                           std::unordered_set<std::string> taken,
                                           const CardChanges& changes) {
  auto record = load_board_cards(conn);
  if (!record) return Fail(std::move(record.error()));
  if (auto r = create_cards(conn, next_id, std::move(taken), changes.create, *record); !r) return r;
  if (auto r = mark_cards(conn, changes.remove, true, *record); !r) return r;
  if (auto r = mark_cards(conn, changes.restore, false, *record); !r) return r;
  if (auto r = store_board_cards(conn, *record); !r) return r;
  return mentions::rebuild_mention_index(conn);
}

std::unordered_set<std::string> names_of(const json::Json& cards) {
  std::unordered_set<std::string> taken;
  for (const auto& card : cards) taken.insert(card["name"].get<std::string>());
  return taken;
}

std::expected<void, AppError> store_image(db::Connection& conn, const Edit& edit) {
  const Image& image = *edit.image;
  const json::Json* named = nullptr;
  if (edit.world.is_object())
    if (auto map = edit.world.find("map"); map != edit.world.end() && map->is_object())
      if (auto base = map->find("base"); base != map->end() && base->is_object())
        if (auto id = base->find("imageId"); id != base->end()) named = &*id;
  const bool ok = !text::trim_white(image.id).empty() && image.id.size() <= 80 &&
                  image.data.size() <= kMaxImageDataBytes && named && named->is_string() &&
                  named->get_ref<const std::string&>() == image.id && is_png_data_url(image.data);
  if (auto r = world_invalid_error(ok); !r) return r;
  // A picture id stored before is the general refusal, never the raw key failure.
  auto taken =
      db::query_value<std::int64_t>(conn, "SELECT 1 FROM world_images WHERE id=?1", image.id);
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (auto r = world_invalid_error(!*taken); !r) return r;
  return db::execute(conn, "INSERT INTO world_images VALUES(?1,?2)", image.id, image.data);
}

std::expected<void, AppError> store_document(db::Connection& conn, const json::Json& state,
                                             const json::Json& world) {
  const std::string text = json::compact_text(world);
  if (auto r = world_invalid_error(text.size() <= kMaxWorldTextBytes); !r) return r;
  if (!world.is_null()) {
    // A value from the argument cannot hold a key twice; reading it again
    // from its own text would only repeat the parse.
    auto document = read_world_document(world);
    if (!document) return Fail(AppError::lore(std::string(kWorldFormatText)));
    if (auto r = validate_world_document(*document, conn, state["world"]); !r) return r;
  }
  if (auto r = db::execute(conn, "INSERT OR REPLACE INTO world VALUES(1,?1,?2)",
                           state["revision"].get<std::int64_t>() + 1, text);
      !r)
    return r;
  note_canonical_world_text(text);
  return {};
}

std::expected<void, AppError> store_sim(db::Connection& conn, const json::Json& sim) {
  if (auto r = db::execute(conn, "DELETE FROM world_sims"); !r) return r;
  if (sim.is_null()) return {};
  const std::string text = json::compact_text(sim);
  std::string id;
  bool ok = sim.is_object();
  if (ok) {
    if (auto it = sim.find("id"); it != sim.end() && it->is_string()) id = it->get<std::string>();
    auto version = sim.find("version");
    auto change = sim.find("change");
    auto branches = sim.find("branches");
    ok = !text::trim_white(id).empty() && id.size() <= 80 && version != sim.end() &&
         version->is_number_integer() && *version == 1 && text.size() <= kMaxSimTextBytes &&
         change != sim.end() && change->is_object() && change->contains("ops") &&
         (*change)["ops"].is_array() && branches != sim.end() && branches->is_array();
  }
  if (auto r = world_invalid_error(ok); !r) return r;
  return db::execute(conn, "INSERT INTO world_sims(id,draft) VALUES(?1,?2)", id, text);
}

// The kept versions the page sent without routes (it drew the board before
// they came) take the routes stored under the same id: a version never
// changes once kept, so a save cannot drop what the page had not read yet.
// False when a version has no id, or no stored version has it.
bool keep_stored_routes(json::Json& world, const json::Json& stored) {
  if (!world.is_object()) return true;
  auto versions = world.find("versions");
  if (versions == world.end() || !versions->is_array()) return true;
  const json::Json* kept = nullptr;
  if (stored.is_object())
    if (auto it = stored.find("versions"); it != stored.end() && it->is_array()) kept = &*it;
  for (auto& version : *versions) {
    if (!version.is_object() || version.contains("routes")) continue;
    auto id = version.find("id");
    if (id == version.end() || !kept) return false;
    const json::Json* routes = nullptr;
    for (const auto& old : *kept)
      if (auto same = old.find("id"); old.is_object() && same != old.end() && *same == *id)
        if (auto it = old.find("routes"); it != old.end()) routes = &*it;
    if (!routes) return false;
    version["routes"] = *routes;
  }
  return true;
}

}  // namespace

std::expected<json::Json, AppError> apply_world_edit(db::Connection& conn, Edit& edit,
                                                     bool keep_routes) {
  auto state = load_world_context(conn);
  if (!state) return state;
  if (edit.revision != (*state)["revision"].get<std::uint64_t>() ||
      edit.stamp != (*state)["stamp"].get_ref<const std::string&>() ||
      edit.draft_stamp != (*state)["draftStamp"].get_ref<const std::string&>())
    return Fail(AppError::lore(std::string(kWorldStaleText)));
  if (keep_routes && !keep_stored_routes(edit.world, (*state)["world"]))
    return Fail(AppError::lore(std::string(kWorldFormatText)));

  const bool cards = !edit.create.empty() || !edit.remove.empty() || !edit.restore.empty();
  if (cards)
    if (auto r =
            change_cards(conn, (*state)["nextId"].get<std::int64_t>(), names_of((*state)["cards"]),
                         {edit.create, edit.remove, edit.restore});
        !r)
      return Fail(std::move(r.error()));
  if (edit.image)
    if (auto r = store_image(conn, edit); !r) return Fail(std::move(r.error()));
  const bool new_world = edit.world != (*state)["world"];
  if (new_world)
    if (auto r = store_document(conn, *state, edit.world); !r) return Fail(std::move(r.error()));
  const bool new_sim = edit.sim != (*state)["sim"];
  if (new_sim)
    if (auto r = store_sim(conn, edit.sim); !r) return Fail(std::move(r.error()));
  if (cards) return load_world_context(conn);
  // Without card changes the catalogue and its stamp are those just read,
  // and the stored texts read back as the values sent: reading a large
  // document again would only repeat the parse.
  if (new_world) {
    (*state)["revision"] = (*state)["revision"].get<std::int64_t>() + 1;
    (*state)["world"] = edit.world;
  }
  if (new_sim) {
    (*state)["draftStamp"] = text::text_digest_hex(json::compact_text(edit.sim));
    (*state)["sim"] = edit.sim;
  }
  return state;
}

std::expected<json::Json, AppError> apply_world_patch_edit(db::Connection& conn,
                                                           const PatchEdit& edit,
                                                           PatchedBoard& kept) {
  const db::ChangeMark mark = conn.change_mark();
  auto stamps = load_world_stamps(conn);
  if (!stamps) return Fail(std::move(stamps.error()));
  if (edit.revision != static_cast<std::uint64_t>(stamps->revision) ||
      edit.stamp != stamps->stamp || edit.draft_stamp != stamps->draft_stamp)
    return Fail(AppError::lore(std::string(kWorldStaleText)));

  const bool cards = !edit.create.empty() || !edit.remove.empty() || !edit.restore.empty();
  if (cards) {
    auto catalogue = lore::load_entity_catalogue(conn);
    if (!catalogue) return Fail(std::move(catalogue.error()));
    auto next_id =
        db::query_value<std::int64_t>(conn, "SELECT COALESCE(MAX(id),0)+1 FROM entities");
    if (!next_id) return Fail(std::move(next_id.error()));
    std::unordered_set<std::string> taken;
    for (const auto& card : *catalogue) taken.insert(card.name);
    if (auto r = change_cards(conn, next_id->value_or(1), std::move(taken),
                              {edit.create, edit.remove, edit.restore});
        !r)
      return Fail(std::move(r.error()));
  }

  // Taken out: a refused patch leaves nothing kept.
  PatchedBoard board = std::move(kept);
  kept = PatchedBoard{};
  if (board.mark.connection == 0 || !(board.mark == mark) || board.revision != stamps->revision ||
      !board.world.is_object()) {
    auto stored = load_world_document(conn);
    if (!stored) return Fail(std::move(stored.error()));
    board.world = std::move(stored->second);
    // No board yet: there is nothing to patch, the page saves it whole.
    if (board.world.is_null()) return Fail(AppError::lore(std::string(kWorldFormatText)));
    if (!board.world.is_object()) return Fail(AppError::lore(std::string(kWorldUnreadableText)));
    auto old = read_world_document(board.world);
    if (!old) return Fail(AppError::lore(std::string(kOldWorldText)));
    board.uses = card_uses(*old);
  }
  json::Json& world = board.world;
  const CardUses& old_uses = board.uses;
  auto changed = apply_world_patch(world, edit.patch);
  if (!changed) return Fail(std::move(changed.error()));

  std::int64_t revision = stamps->revision;
  if (*changed) {
    const std::string text = json::compact_text(world);
    if (auto r = world_invalid_error(text.size() <= kMaxWorldTextBytes); !r) return Fail(r.error());
    auto document = read_world_document(world);
    if (!document) return Fail(AppError::lore(std::string(kWorldFormatText)));
    if (auto r = validate_world_document(*document, conn, old_uses); !r) return Fail(r.error());
    if (auto r =
            db::execute(conn, "INSERT OR REPLACE INTO world VALUES(1,?1,?2)", ++revision, text);
        !r)
      return Fail(std::move(r.error()));
    note_canonical_world_text(text);
    board.uses = card_uses(*document);
  }
  std::string draft_stamp = std::move(stamps->draft_stamp);
  if (edit.sim != stamps->sim) {
    if (auto r = store_sim(conn, edit.sim); !r) return Fail(std::move(r.error()));
    draft_stamp = text::text_digest_hex(json::compact_text(edit.sim));
  }
  board.revision = revision;
  if (!cards) {
    kept = std::move(board);
    return json::Json{{"revision", revision},
                      {"stamp", std::move(stamps->stamp)},
                      {"draftStamp", std::move(draft_stamp)}};
  }
  // The cards changed: their list, the next id and the card stamp are new.
  auto catalogue = lore::load_entity_catalogue(conn);
  if (!catalogue) return Fail(std::move(catalogue.error()));
  auto stamp = compute_card_stamp(conn, *catalogue);
  if (!stamp) return Fail(std::move(stamp.error()));
  auto next_id = db::query_value<std::int64_t>(conn, "SELECT COALESCE(MAX(id),0)+1 FROM entities");
  if (!next_id) return Fail(std::move(next_id.error()));
  kept = std::move(board);
  return json::Json{{"cards", board_cards_array(*catalogue)},
                    {"draftStamp", std::move(draft_stamp)},
                    {"nextId", next_id->value_or(1)},
                    {"revision", revision},
                    {"stamp", std::move(*stamp)}};
}

json::Json world_save_answer(json::Json state, const Edit& edit, bool stamps_only) {
  const bool cards = !edit.create.empty() || !edit.remove.empty() || !edit.restore.empty();
  if (!stamps_only || cards) return state;
  return {{"revision", std::move(state["revision"])},
          {"stamp", std::move(state["stamp"])},
          {"draftStamp", std::move(state["draftStamp"])}};
}

}  // namespace quillstead::world

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// The document the edit sends, in its object or its positional form.
const json::Json* sent_world(const json::Json& args) {
  auto edit = args.find("edit");
  if (edit == args.end()) return nullptr;
  if (edit->is_array()) return edit->size() > 3 ? &(*edit)[3] : nullptr;
  if (!edit->is_object()) return nullptr;
  auto world = edit->find("world");
  return world == edit->end() ? nullptr : &*world;
}

constexpr std::string_view kPatchedBoardKey = "world_patched_board";

// Whether the value's compact text is certainly longer than `limit`: its
// texts, keys and punctuation counted (escapes and digits at their fewest)
// until they pass it, without writing the text.
bool compact_text_past(const json::Json& value, std::size_t limit) {
  std::size_t bytes = 0;
  std::vector<const json::Json*> pending{&value};
  while (!pending.empty() && bytes <= limit) {
    const json::Json& v = *pending.back();
    pending.pop_back();
    if (v.is_string()) {
      bytes += v.get_ref<const std::string&>().size() + 2;
    } else if (v.is_object() || v.is_array()) {
      bytes += v.empty() ? 2 : v.size() + 1;  // brackets and commas
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (v.is_object()) bytes += it.key().size() + 3;
        pending.push_back(&it.value());
      }
    } else {
      bytes += 1;
    }
  }
  return bytes > limit;
}

CommandResult world_save(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // A document past its bound is refused before the edit is read: reading
  // it copies the whole value, and writing it out would take its size again.
  if (const auto* sent = sent_world(ctx.args);
      sent && compact_text_past(*sent, world::kMaxWorldTextBytes))
    return lib::fail(world::world_invalid_error(false).error());
  auto edit = json::required_arg<world::Edit>(ctx.args, ctx.name, "edit");
  if (!edit) return lib::fail_text(edit.error());
  auto stamps_only = json::optional_arg<bool>(ctx.args, ctx.name, "stampsOnly");
  if (!stamps_only) return lib::fail_text(stamps_only.error());
  auto keep_routes = json::optional_arg<bool>(ctx.args, ctx.name, "keepRoutes");
  if (!keep_routes) return lib::fail_text(keep_routes.error());

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // A whole save leaves the board a patch kept out of date: its memory goes now.
    book.keyed[0].erase(std::string(kPatchedBoardKey));
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    auto state = world::apply_world_edit(book.conn, *edit, keep_routes->value_or(false));
    if (!state) return lib::fail(state.error());
    if (auto r = tx->commit(); !r) return lib::fail(r.error());
    // A whole board written leaves its old and new pages in the connection's
    // cache, up to its bound: they go back, the file stays in the system's cache.
    (void)book.conn.exec("PRAGMA shrink_memory");
    return json::OrderedJson(
        world::world_save_answer(std::move(*state), *edit, stamps_only->value_or(false)));
  });
}

// A drag, a rename or a new place: the changed records alone, answered with
// the stamps (and the card list when the step made or took back cards).
CommandResult world_patch(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto edit = json::required_arg<world::PatchEdit>(ctx.args, ctx.name, "edit");
  if (!edit) return lib::fail_text(edit.error());

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto tx = db::Transaction::begin(book.conn);
    if (!tx) return lib::fail(tx.error());
    // Kept with the book's other per-draft tables: dropped with a new draft or the book.
    auto& slot = book.keyed[0][std::string(kPatchedBoardKey)];
    if (!slot) slot = std::make_shared<world::PatchedBoard>();
    auto& kept = *std::static_pointer_cast<world::PatchedBoard>(slot);
    auto stamps = world::apply_world_patch_edit(book.conn, *edit, kept);
    // The board was parsed, checked and written whole: what that took is freed memory.
    ctx.large_work = true;
    if (!stamps) return lib::fail(stamps.error());
    if (auto r = tx->commit(); !r) {
      kept = world::PatchedBoard{};
      return lib::fail(r.error());
    }
    kept.mark = book.conn.change_mark();
    return json::OrderedJson(std::move(*stamps));
  });
}

CommandResult world_image(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto id = json::required_arg<std::string>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());

  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto data =
        db::query_value<std::string>(book.conn, "SELECT data FROM world_images WHERE id=?1", *id);
    if (!data) return lib::fail(data.error());
    if (!*data) return lib::fail(AppError::lore(std::string(world::kWorldUnreadableText)));
    return json::OrderedJson(std::move(**data));
  });
}

}  // namespace

void register_world_save_commands(lib::CommandTable& table) {
  table.add("world_save", &world_save);
  table.add("world_patch", &world_patch);
  table.add("world_image", &world_image);
}

}  // namespace quillstead::commands
