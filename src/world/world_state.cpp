#include "world/world_state.h"

#include "json/parse.h"
#include "text/digest.h"

namespace quillstead::world {

namespace {

std::string big_endian_bytes(std::int64_t id) {
  auto value = static_cast<std::uint64_t>(id);
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i, value >>= 8) out[static_cast<std::size_t>(i)] = char(value & 0xFF);
  return out;
}

}  // namespace

std::expected<void, AppError> world_invalid_error(bool ok) {
  if (ok) return {};
  return std::unexpected(AppError::lore(std::string(kWorldInvalidText)));
}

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

std::expected<std::string, AppError> compute_card_stamp(
    db::Connection& conn, const std::vector<lore::EntitySummary>& cards) {
  text::Sha256 digest;
  digest.update(json::compact_text(board_cards_array(cards)));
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

std::expected<json::Json, AppError> load_world_context(db::Connection& conn) {
  auto document = load_world_document(conn);
  if (!document) return std::unexpected(std::move(document.error()));
  auto cards = lore::load_entity_catalogue(conn);
  if (!cards) return std::unexpected(std::move(cards.error()));
  auto next_id = db::query_value<std::int64_t>(conn, "SELECT COALESCE(MAX(id),0)+1 FROM entities");
  if (!next_id) return std::unexpected(std::move(next_id.error()));
  auto stored_sim = db::query_value<std::string>(conn, "SELECT draft FROM world_sims LIMIT 1");
  if (!stored_sim) return std::unexpected(std::move(stored_sim.error()));
  auto sim = json::parse_strict(stored_sim->value_or("null"));
  if (!sim) return std::unexpected(AppError::lore("推演草稿无法读取。"));
  auto stamp = compute_card_stamp(conn, *cards);
  if (!stamp) return std::unexpected(std::move(stamp.error()));

  json::Json state = json::Json::object();
  state["cards"] = board_cards_array(*cards);
  state["draftStamp"] = text::text_digest_hex(json::compact_text(*sim));
  state["nextId"] = next_id->value_or(1);
  state["revision"] = document->first;
  state["sim"] = std::move(*sim);
  state["stamp"] = std::move(*stamp);
  state["world"] = std::move(document->second);
  return state;
}

}  // namespace quillstead::world
