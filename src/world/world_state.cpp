/*
 * Reads the stored board (the map document, the cards and the draft) and answers it with the
 * stamps that show whether any of them changed. The answer comes either as a JSON tree or as text
 * joined from pieces that are already JSON, and both forms carry the same keys. Stamps are digests
 * of text, so the exact bytes of the cards' text matter even where a tree is answered. The text
 * path keeps two small memos, shared by the whole process and each under its own mutex, so an
 * unchanged document is neither proved canonical nor split again.
 */
#include "world/world_state.h"

#include <array>
#include <memory>
#include <mutex>

#include "json/canonical.h"
#include "json/parse.h"
#include "text/digest.h"
#include "world/world_routes.h"

namespace quillstead::world {

namespace {

// Eight bytes, highest first, so the digest does not depend on the machine's byte order: 258 gives
// six zero bytes, then 1 and 2. The shifts run on an unsigned copy.
std::string big_endian_bytes(std::int64_t id) {
  auto value = static_cast<std::uint64_t>(id);
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i, value >>= 8) out[static_cast<std::size_t>(i)] = char(value & 0xFF);
  return out;
}

// SHA-256 over the cards' compact text, then every live card's id and notes.
std::expected<std::string, AppError> card_stamp_over(db::Connection& conn,
                                                     std::string_view cards_text) {
  text::Sha256 digest;
  digest.update(cards_text);
  // The digest depends on the order of its updates, so ORDER BY id is what gives equal rows an
  // equal stamp. Notes are not part of the cards' text; reading them here lets an edit to them
  // change the stamp too.
  if (auto walked = db::for_each_row(
          conn, "SELECT id,notes FROM entities WHERE deleted_at IS NULL ORDER BY id",
          [&](const db::Statement& row) {
            digest.update(big_endian_bytes(row.int64(0)));
            digest.update(row.text(1));
          });
      !walked)
    return std::unexpected(std::move(walked.error()));
  return digest.hex();
}

// The stored draft and its stamp. A row the strict reader refuses (a key
// twice passes the column's json_valid), or one that is not an object as
// every draft is, reads as no draft, stamped over its stored bytes: the
// board stays usable, a save made on this read may replace the row, and a
// page that read the draft before it went bad is stale.
struct StoredSim {
  json::Json value;
  std::string text;  // compact, as answered
  std::string stamp;
};

std::expected<StoredSim, AppError> load_stored_sim(db::Connection& conn) {
  auto stored = db::query_value<std::string>(conn, "SELECT draft FROM world_sims LIMIT 1");
  if (!stored) return std::unexpected(std::move(stored.error()));
  // No row and a stored null both give the stamp of the text "null", so the two count as the same
  // state.
  if (!*stored) return StoredSim{nullptr, "null", text::text_digest_hex("null")};
  auto sim = json::parse_strict(**stored);
  if (!sim || !(sim->is_object() || sim->is_null()))
    return StoredSim{nullptr, "null", text::text_digest_hex(**stored)};
  // The stamp is taken from the compact text, so spacing in the stored row does not change it.
  std::string compact = json::compact_text(*sim);
  std::string stamp = text::text_digest_hex(compact);
  return StoredSim{std::move(*sim), std::move(compact), std::move(stamp)};
}

}  // namespace

std::expected<void, AppError> world_invalid_error(bool ok) {
  if (ok) return {};
  return std::unexpected(AppError::lore(std::string(kWorldInvalidText)));
}

// A book with no world row reads as revision 0 and null. Text that cannot be parsed is an error
// here, unlike an unreadable draft, which reads as none.
std::expected<std::pair<std::int64_t, json::Json>, AppError> load_world_document(
    db::Connection& conn) {
  auto row = db::query_one(conn, "SELECT revision, document FROM world WHERE id=1",
                           [](const db::Statement& r) {
                             return std::pair{r.int64(0), r.text(1)};
                           });
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::pair{std::int64_t{0}, json::Json(nullptr)};
  auto document = json::parse_strict((*row)->second);
  if (!document) return std::unexpected(AppError::lore("地图无法读取，请检查书籍备份。"));
  return std::pair{(*row)->first, std::move(*document)};
}

// Uses the same six keys as board_cards_text; a field added to one belongs in the other, or the
// tree and the text answers differ.
json::Json board_card_to_json(const lore::EntitySummary& card) {
  json::Json out = json::Json::object();
  out["aliases"] = card.aliases;
  out["id"] = card.id;
  out["name"] = card.name;
  out["parentId"] = card.parent_id ? json::Json(*card.parent_id) : json::Json(nullptr);
  out["source"] = card.source;
  out["type"] = card.type;
  return out;
}

json::Json board_cards_array(const std::vector<lore::EntitySummary>& cards) {
  json::Json list = json::Json::array();
  for (const auto& card : cards) list.push_back(board_card_to_json(card));
  return list;
}

// Writes the text directly, without a tree. These bytes also go into the card stamp, so a changed
// key, key order or field changes the stamp of every book that has cards.
std::string board_cards_text(const std::vector<lore::EntitySummary>& cards) {
  json::TextWriter out;
  out.begin_array();
  for (const auto& card : cards) {
    out.begin_object();
    out.key("aliases");
    out.begin_array();
    for (const auto& alias : card.aliases) out.string(alias);
    out.end_array();
    out.key("id");
    out.integer(card.id);
    out.key("name");
    out.string(card.name);
    out.key("parentId");
    // A card without a parent gets an explicit null, so every card has all six keys.
    if (card.parent_id)
      out.integer(*card.parent_id);
    else
      out.null();
    out.key("source");
    out.string(card.source);
    out.key("type");
    out.string(card.type);
    out.end_object();
  }
  out.end_array();
  return std::string(out.text());
}

// For callers that hold the cards but not their text. The notes are still read through `conn`, so
// the cards should come from the same state of the same book.
std::expected<std::string, AppError> compute_card_stamp(
    db::Connection& conn, const std::vector<lore::EntitySummary>& cards) {
  return card_stamp_over(conn, board_cards_text(cards));
}

// Reads the revision without the document, so checking the stamps does not parse the map. A
// missing row counts as revision 0, as it does when the document is loaded.
std::expected<WorldStamps, AppError> load_world_stamps(db::Connection& conn) {
  auto revision = db::query_value<std::int64_t>(conn, "SELECT revision FROM world WHERE id=1");
  if (!revision) return std::unexpected(std::move(revision.error()));
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  auto stamp = compute_card_stamp(conn, *cards);
  if (!stamp) return std::unexpected(std::move(stamp.error()));
  auto sim = load_stored_sim(conn);
  if (!sim) return std::unexpected(std::move(sim.error()));
  return WorldStamps{revision->value_or(0), std::move(*stamp), std::move(sim->stamp),
                     std::move(sim->value)};
}

std::expected<json::Json, AppError> load_world_context(db::Connection& conn) {
  auto document = load_world_document(conn);
  if (!document) return std::unexpected(std::move(document.error()));
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  // Deleted cards are counted too, so the id of a row still in the table is not offered again:
  // live ids 1 and 2 with a deleted 9 give 10. An empty table gives 1.
  auto next_id = db::query_value<std::int64_t>(conn, "SELECT COALESCE(MAX(id),0)+1 FROM entities");
  if (!next_id) return std::unexpected(std::move(next_id.error()));
  auto sim = load_stored_sim(conn);
  if (!sim) return std::unexpected(std::move(sim.error()));
  auto stamp = compute_card_stamp(conn, *cards);
  if (!stamp) return std::unexpected(std::move(stamp.error()));

  json::Json state = json::Json::object();
  state["cards"] = board_cards_array(*cards);
  state["draftStamp"] = std::move(sim->stamp);
  state["nextId"] = next_id->value_or(1);
  state["revision"] = document->first;
  state["sim"] = std::move(sim->value);
  state["stamp"] = std::move(*stamp);
  state["world"] = std::move(document->second);
  return state;
}

}  // namespace quillstead::world

namespace quillstead::world {

namespace {

// Proving a big board canonical costs a number spelling per point; its
// SHA-256 costs a small part of that. Keyed by content, so a text edited by
// hand is proved again.
struct CanonicalMemo {
  std::mutex lock;
  // Empty slots match nothing, since a digest's hex text is not empty.
  std::array<std::string, 4> digests;
  std::size_t next = 0;
};

CanonicalMemo& canonical_memo() {
  static CanonicalMemo memo;
  return memo;
}

void remember_digest(std::string digest) {
  auto& memo = canonical_memo();
  const std::scoped_lock held(memo.lock);
  for (const auto& known : memo.digests)
    if (known == digest) return;
  // Overwrites the slot filled longest ago, however recently it was matched: with four slots, the
  // fifth new digest replaces the first.
  memo.digests[memo.next] = std::move(digest);
  memo.next = (memo.next + 1) % memo.digests.size();
}

bool known_canonical(const std::string& digest) {
  auto& memo = canonical_memo();
  const std::scoped_lock held(memo.lock);
  for (const auto& known : memo.digests)
    if (known == digest) return true;
  return false;
}

// `digest` is filled whatever the answer, so the caller can reuse it. The lock is not held during
// the proof; two threads may prove the same text, but remember_digest enters it once.
bool is_canonical_board(std::string_view text, std::string& digest) {
  digest = text::text_digest_hex(text);
  if (known_canonical(digest)) return true;
  if (!json::is_canonical_text(text)) return false;
  remember_digest(digest);
  return true;
}

// The last board answered without its routes, by the digest of its stored
// bytes: opening the page again does not split the same text again.
struct LeanMemo {
  std::mutex lock;
  std::string digest;
  // Shared, so a reader still writing its answer keeps its text when another board takes this
  // place.
  std::shared_ptr<const std::string> lean;
};

LeanMemo& lean_memo() {
  static LeanMemo memo;
  return memo;
}

// The revision, the compact text and the digest of the stored bytes.
struct StoredText {
  std::int64_t revision = 0;
  std::string text;
  // Taken from the bytes as stored, even when `text` was written anew from them; empty when there
  // is no row.
  std::string digest;
};

std::expected<StoredText, AppError> load_stored_text(db::Connection& conn) {
  auto row = db::query_one(conn, "SELECT revision, document FROM world WHERE id=1",
                           [](const db::Statement& r) {
                             return std::pair{r.int64(0), r.text(1)};
                           });
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return StoredText{0, "null", {}};
  auto& [revision, text] = **row;
  std::string digest;
  // What the program stored itself is already the text a dump would give.
  const bool object_or_null = text.starts_with('{') || text == "null";
  // The shape is tested first because canonical text may also be an array or a number, which is no
  // board. When that test fails, the digest is still empty and is computed further down.
  if (object_or_null && is_canonical_board(text, digest))
    return StoredText{revision, std::move(text), std::move(digest)};
  auto document = json::parse_strict(text);
  if (!document || !(document->is_null() || document->is_object()))
    return std::unexpected(AppError::lore("地图无法读取，请检查书籍备份。"));
  if (digest.empty()) digest = text::text_digest_hex(text);
  return StoredText{revision, json::compact_text(*document), std::move(digest)};
}

// The text without its kept versions' routes, split once per stored board.
std::shared_ptr<const std::string> lean_text(StoredText& stored) {
  auto& memo = lean_memo();
  {
    // Held only for the look-up, so other threads need not wait while a large text is split.
    const std::scoped_lock held(memo.lock);
    if (memo.lean && !stored.digest.empty() && memo.digest == stored.digest) return memo.lean;
  }
  // The text is compact by now, so it always splits; were it not, the routes
  // stay in and the page simply has them at once.
  auto split = world_text_without_routes(stored.text);
  // When the split fails, the text is moved out of `stored`, so the caller must use the returned
  // pointer and not `stored.text`.
  auto lean =
      std::make_shared<const std::string>(split ? std::move(*split) : std::move(stored.text));
  if (stored.digest.empty()) return lean;
  const std::scoped_lock held(memo.lock);
  memo.digest = stored.digest;
  memo.lean = lean;
  return lean;
}

}  // namespace

// The caller vouches that the text is canonical, as nothing is checked here: load_stored_text will
// answer a remembered text as it stands, without parsing it.
void note_canonical_world_text(std::string_view text) {
  remember_digest(text::text_digest_hex(text));
}

std::expected<std::pair<std::int64_t, std::string>, AppError> load_world_document_text(
    db::Connection& conn) {
  auto stored = load_stored_text(conn);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return std::pair{stored->revision, std::move(stored->text)};
}

std::expected<json::JsonText, AppError> load_world_context_text(db::Connection& conn,
                                                                std::size_t head,
                                                                VersionRoutes routes) {
  auto stored = load_stored_text(conn);
  if (!stored) return std::unexpected(std::move(stored.error()));
  std::shared_ptr<const std::string> lean;
  // Otherwise `lean` stays null and the full stored text is answered below.
  if (routes == VersionRoutes::Left) lean = lean_text(*stored);
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  auto next_id = db::query_value<std::int64_t>(conn, "SELECT COALESCE(MAX(id),0)+1 FROM entities");
  if (!next_id) return std::unexpected(std::move(next_id.error()));
  auto sim = load_stored_sim(conn);
  if (!sim) return std::unexpected(std::move(sim.error()));
  const std::string cards_text = board_cards_text(*cards);
  // Hashes the cards' text already written for the answer; compute_card_stamp would write it a
  // second time.
  auto stamp = card_stamp_over(conn, cards_text);
  if (!stamp) return std::unexpected(std::move(stamp.error()));
  const std::string& sim_text = sim->text;
  const std::string& world_text = lean ? *lean : stored->text;

  json::TextWriter out(head);
  out.reserve(cards_text.size() + sim_text.size() + world_text.size() + 256);
  out.begin_object();
  out.key("cards");
  // The cards, the draft and the map are JSON already and go in raw; written as strings they would
  // be quoted and escaped.
  out.raw(cards_text);
  out.key("draftStamp");
  out.string(sim->stamp);
  out.key("nextId");
  out.integer(next_id->value_or(1));
  out.key("revision");
  out.integer(stored->revision);
  out.key("sim");
  out.raw(sim_text);
  out.key("stamp");
  out.string(*stamp);
  out.key("world");
  out.raw(world_text);
  out.end_object();
  return std::move(out).finish();
}

}  // namespace quillstead::world
