// Moving a card into another type, and the undo of that move. A type decides
// which fields and link fields a card may have and its parent must share it,
// so the change writes the card's fields and non-relation links into its
// notes, drops the links of other cards the new type would not accept,
// detaches its children and gives it a new parent or none, all in one
// transaction. Relation links ("关系", "角色关系") are never touched.
//
// The undo record travels to the page and back, so the undo trusts none of
// it: the record is read strictly, every id and position is checked against
// the book, and the card must still be exactly as the change left it (the
// record's snapshot) before anything is written; a stale record is refused
// with one conflict text and the book stays as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/value.h"
#include "lore/card_reader.h"
#include "lore/card_rows.h"

namespace quillstead::lore {

// One `entity_links` row, all fifteen columns.
struct LinkRow {
  std::int64_t id = 0;
  std::int64_t entity_id = 0;
  std::string field;
  std::int64_t target_id = 0;
  std::string label;
  std::int64_t sort = 0;
  std::optional<std::int64_t> from_chapter;
  std::optional<std::int64_t> until_chapter;
  std::optional<std::string> timeline_color;
  std::optional<std::string> timeline_note;
  bool moved = false;
  std::optional<std::string> affinity;  // one of kAffinityWords
  std::optional<std::int64_t> replaces_chapter;
  std::optional<std::int64_t> from_dirad;
  std::optional<RelationBasis> relation_basis;
  friend bool operator==(const LinkRow&, const LinkRow&) = default;
};

inline constexpr std::string_view kAffinityWords[] = {"hostile", "strained", "neutral", "friendly",
                                                      "close"};

// The rows of "SELECT <fifteen columns> FROM entity_links" + `tail` (which
// binds ?1 to `id`), in query order.
db::Result<std::vector<LinkRow>> load_card_link_rows(db::Connection& conn, std::string_view tail,
                                                     std::int64_t id);
std::vector<LinkRow> non_relation_links(const std::vector<LinkRow>& rows);

// Whether the built-in catalogue of `owner_type` has `field` as a link field
// whose link types include `target_type`; a person's "角色关系" counts as
// "关系".
bool link_type_allowed(std::string_view owner_type, std::string_view field,
                       std::string_view target_type);
// The links of other cards that point at `card_id` and that a card of `type`
// would not accept; relation links and rows whose source card no longer has
// a row are never among them. Link id order.
db::Result<std::vector<LinkRow>> backlinks_rejected_by_type(db::Connection& conn,
                                                            std::int64_t card_id,
                                                            std::string_view type);

// The card's notes with one more line listing its fields of non-empty value
// and the dropped links; unchanged when there is nothing to list.
db::Result<std::string> describe_type_change_effects(db::Connection& conn, const EntityCard& card,
                                                     const std::vector<LinkRow>& dropped);

// The JSON form of a link row: "note" and "color" when present, then "id",
// "entityId", "field", "targetId", "label", "relationBasis" when present,
// "sort", "fromChapter", "untilChapter", "moved", "affinity",
// "replacesChapter", "fromDirad". The reader takes the same keys and no other.
json::OrderedJson serialize_link_row(const LinkRow& row);
std::expected<LinkRow, std::string> read_link_row(const json::Json& value);
// One field of a saved field list, {key, value, fromChapter, untilChapter,
// fromTitle} or the array of the first two to four; "fromTitle" is not kept.
std::expected<CardFieldEntry, std::string> read_card_field_entry(const json::Json& value);

// The card gets exactly `fields`, in list order, sort 0, 1, …
std::expected<void, AppError> restore_entity_fields(db::Connection& conn, std::int64_t card_id,
                                                    const std::vector<CardFieldEntry>& fields);
// Inserts the saved row with all fifteen columns under `id`, or under a new
// id when none.
std::expected<void, AppError> reinsert_entity_link_row(db::Connection& conn, const LinkRow& row,
                                                       std::optional<std::int64_t> id);
// The `conflict` error unless every given chapter still has its row.
std::expected<void, AppError> chapters_exist(db::Connection& conn,
                                             std::initializer_list<std::optional<std::int64_t>> ids,
                                             AppError (*conflict)());

// The card's type, parent and notes right after a change.
struct TypeChangeSnapshot {
  std::string type;
  std::optional<std::int64_t> parent_id;
  std::string notes;
  friend bool operator==(const TypeChangeSnapshot&, const TypeChangeSnapshot&) = default;
};
struct NoteAffinity {
  std::int64_t position = 0;  // the field's 0-based place in field order
  std::int64_t draft_id = 0;
  std::string affinity;
  friend bool operator==(const NoteAffinity&, const NoteAffinity&) = default;
};
struct TimelineStyle {
  std::int64_t position = 0;
  std::optional<std::string> color;
  std::optional<std::string> note;
  friend bool operator==(const TimelineStyle&, const TimelineStyle&) = default;
};

// Everything a change took from the card. `after_move` is set when the change
// placed the card under a parent; `after` is the same snapshot for a change
// without a move, so that every undo can tell whether the card changed since.
struct TypeChangeUndo {
  std::int64_t entity_id = 0;
  std::string type;
  std::string notes;
  std::vector<CardFieldEntry> fields;  // field order; from_title is not read back
  std::optional<std::int64_t> parent_id;
  std::vector<std::int64_t> children;
  std::vector<LinkRow> links;  // the card's own first, then those of other cards
  std::optional<TypeChangeSnapshot> after_move;
  std::vector<NoteAffinity> note_affinities;
  std::vector<TimelineStyle> timeline_styles;
  std::optional<TypeChangeSnapshot> after;
  friend bool operator==(const TypeChangeUndo&, const TypeChangeUndo&) = default;
};

json::OrderedJson write_type_change_undo(const TypeChangeUndo& undo);
// Strict: unknown members, values of the wrong shape, entries of other than
// three values and a record without either snapshot are refused with the
// reader's problem text.
std::expected<TypeChangeUndo, std::string> read_type_change_undo(const json::Json& value);

struct TypeChangeMove {
  std::int64_t parent_id = 0;
  std::string from_type;
};
// {parentId, fromType} or [parentId, fromType].
std::expected<TypeChangeMove, std::string> read_type_change_move(const json::Json& value);

struct TypeChange {
  EntityCard card;
  TypeChangeUndo undo;
  std::int64_t backlinks_removed = 0;
};

// The whole change in one IMMEDIATE transaction; `kind` equal to the card's
// type (without a move) writes nothing.
std::expected<TypeChange, AppError> change_entity_type(db::Connection& conn, std::int64_t entity_id,
                                                       std::string_view kind,
                                                       const std::optional<TypeChangeMove>& move);
json::OrderedJson type_change_json(const TypeChange& change);

// Puts the card back as the record says; the reloaded card. Each restored
// field's chapter span passes `check_span`, as a save's would.
std::expected<EntityCard, AppError> undo_entity_type_change(db::Connection& conn,
                                                            const TypeChangeUndo& undo,
                                                            const ChapterSpanCheck& check_span);

// The refusal of a record the open book never handed out (or that was used):
// an unknown type or a missing card as the undo would say, else the
// conflict. Reads only.
AppError unissued_type_change_undo_error(db::Connection& conn, const TypeChangeUndo& undo);

// "相关设定已有新改动，无法撤销这次拖放".
AppError move_undo_conflict();
// The type change's own refusal: no drag need have happened.
inline constexpr std::string_view kTypeChangeUndoConflictText =
    "相关设定已有新改动，无法撤销这次类型修改";
// A card dragged with a type it no longer has.
inline constexpr std::string_view kDraggedTypeChangedText = "拖动的设定类型已经变了，请重新拖放";

}  // namespace quillstead::lore
