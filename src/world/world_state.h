// The world board's state as one JSON value: the stored document with its
// revision, the live cards as the board shows them with their stamp, the
// next free card id and the simulation draft with its stamp. Pages send the
// stamps and the revision back with every write, so that a board read before
// another window's change is refused instead of overwriting it.
//
// Every object of the state is a generic value with its keys in ascending
// byte order and is written compactly, so the stamps hash stable bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "json/writer.h"
#include "lore/catalogue.h"

namespace quillstead::world {

inline constexpr std::string_view kWorldInvalidText =
    "世界观数据不完整或超出范围，原来的地图和设定都已保留。";

// Success when `ok`; otherwise the Lore failure of every content check of
// the board.
std::expected<void, AppError> world_invalid_error(bool ok);

// Revision 0 and null without a stored row.
std::expected<std::pair<std::int64_t, json::Json>, AppError> load_world_document(
    db::Connection& conn);

// The same document as its compact text ("null" without a row): the stored
// bytes themselves when they already are that text, else the stored value
// written again. A stored document that is neither an object nor null, or
// does not read, is refused as unreadable.
std::expected<std::pair<std::int64_t, std::string>, AppError> load_world_document_text(
    db::Connection& conn);
// Tells the reads that `text` is compact text the program wrote itself, so a
// read of those bytes skips proving it again (a few boards are remembered).
void note_canonical_world_text(std::string_view text);

json::Json board_card_to_json(const lore::EntitySummary& card);
json::Json board_cards_array(const std::vector<lore::EntitySummary>& cards);
// The compact text of board_cards_array, written straight from the cards.
std::string board_cards_text(const std::vector<lore::EntitySummary>& cards);
// SHA-256 over the compact text of the cards' board objects, then every live
// card's id (8 bytes, big-endian) and notes in id order.
std::expected<std::string, AppError> compute_card_stamp(
    db::Connection& conn, const std::vector<lore::EntitySummary>& cards);
// The board's name for the same stamp.
inline std::expected<std::string, AppError> world_card_stamp(
    db::Connection& conn, const std::vector<lore::EntitySummary>& cards) {
  return compute_card_stamp(conn, cards);
}

// What a save checks a page against, without reading the document: the
// stored revision (0 without a row), the card stamp, the draft with its stamp.
struct WorldStamps {
  std::int64_t revision = 0;
  std::string stamp;
  std::string draft_stamp;
  json::Json sim;
};
std::expected<WorldStamps, AppError> load_world_stamps(db::Connection& conn);

// {cards, draftStamp, nextId, revision, sim, stamp, world}; only reads, on
// the caller's connection and inside its transaction. A stored draft that
// does not read, or is not an object, is no draft, stamped over its stored
// bytes.
std::expected<json::Json, AppError> load_world_context(db::Connection& conn);
// The same state as its compact text, for answers: the card list is written
// once, for the stamp and the answer alike. `head` as for json::TextWriter.
// A stored document that is neither an object nor null is refused as
// unreadable: the program never writes one. `routes` Left answers the
// document without its kept versions' routes (world_text_without_routes).
enum class VersionRoutes { Kept, Left };
std::expected<json::JsonText, AppError> load_world_context_text(
    db::Connection& conn, std::size_t head = 0, VersionRoutes routes = VersionRoutes::Kept);

}  // namespace quillstead::world
