/*
 * Turns JSON into the records of a rename (picks, undo record, card edit), writes the undo record
 * back as JSON, and checks a pair of names. The readers nest: a card edit passes its picks and
 * undo to their own readers, and an undo record passes on its chapters, so the same rules hold at
 * every depth. They report failure as a string, while the name check returns an AppError. The
 * preview runs that check first and searches for the trimmed old name it gives back.
 */
#include "rename/rename_records.h"

#include "json/fields.h"
#include "json/lists.h"
#include "text/utf8.h"

namespace quillstead::rename {

namespace {

namespace qj = quillstead::json;
using qj::Json;
using qj::OrderedJson;

// Closed objects: a record the page sends back unchanged has no keys of its
// own, so a key it does not know means the record is not ours.
constexpr qj::RecordRules kRules{.closed = true, .sequence = true};

}  // namespace

std::expected<RenamePick, std::string> read_rename_pick(const Json& value) {
  // The order of this table is also the order of the array form: [12, 40] reads as chapter 12,
  // start 40, the pair shape the preview writes under "places".
  static const qj::Field<RenamePick> kFields[] = {
      qj::field<&RenamePick::chapter_id>("chapterId"),
      qj::field<&RenamePick::start>("start"),
  };
  return qj::read_record<RenamePick>(value, "struct RenamePick", kFields, kRules);
}

std::expected<std::vector<RenamePick>, std::string> read_rename_picks(const Json& value) {
  return qj::read_list<RenamePick>(value, read_rename_pick);
}

std::expected<UndoChapter, std::string> read_undo_chapter(const Json& value) {
  static const qj::Field<UndoChapter> kFields[] = {
      qj::field<&UndoChapter::chapter_id>("chapterId"),
      qj::field<&UndoChapter::snapshot_id>("snapshotId"),
      qj::field<&UndoChapter::after_hash>("afterHash"),
      qj::optional_field<&UndoChapter::replaced_at>("replacedAt"),
  };
  // The array form may leave out the trailing positions, as the object form may.
  if (value.is_array() && value.size() == 3) {
    // Only replacedAt may be missing, so exactly three positions are filled up, on a copy because
    // the input is const: [7, 31, "ab"] is read as [7, 31, "ab", []]. An array of any other length
    // goes to read_record as it came.
    Json padded = value;
    padded.push_back(Json::array());
    return qj::read_record<UndoChapter>(padded, "struct UndoChapter", kFields, kRules);
  }
  return qj::read_record<UndoChapter>(value, "struct UndoChapter", kFields, kRules);
}

std::expected<RenameUndo, std::string> read_rename_undo(const Json& value) {
  static const qj::Field<RenameUndo> kFields[] = {
      qj::field_with<&RenameUndo::chapters>(
          "chapters",
          [](const Json& v) { return qj::read_list<UndoChapter>(v, read_undo_chapter); }),
      qj::field<&RenameUndo::entity_id>("entityId"),
      qj::field<&RenameUndo::from>("from"),
      qj::field<&RenameUndo::to>("to"),
      qj::field<&RenameUndo::work_id>("workId"),
      qj::field<&RenameUndo::card_hash>("cardHash"),
  };
  return qj::read_record<RenameUndo>(value, "struct RenameUndo", kFields, kRules);
}

std::expected<CardEdit, std::string> read_card_edit(const Json& value) {
  static const qj::Field<CardEdit> kFields[] = {
      qj::field<&CardEdit::expected>("expected"),
      qj::field<&CardEdit::name>("name"),
      qj::field<&CardEdit::notes>("notes"),
      qj::field<&CardEdit::aliases>("aliases"),
      qj::field_with<&CardEdit::picks>("picks", read_rename_picks),
      qj::field_with<&CardEdit::undo>("undo", read_rename_undo),
  };
  return qj::read_record<CardEdit>(value, "struct CardEdit", kFields, kRules);
}

// The keys must stay those that read_rename_undo and read_undo_chapter list. Their records are
// closed, so a key added only here would make the record fail when it is sent back.
OrderedJson rename_undo_to_value(const RenameUndo& undo) {
  OrderedJson chapters = OrderedJson::array();
  for (const auto& c : undo.chapters) {
    OrderedJson entry = OrderedJson::object();
    entry["chapterId"] = c.chapter_id;
    entry["snapshotId"] = c.snapshot_id;
    entry["afterHash"] = c.after_hash;
    // Written even when empty, though the reader accepts an entry without it.
    entry["replacedAt"] = c.replaced_at;
    chapters.push_back(std::move(entry));
  }
  OrderedJson out = OrderedJson::object();
  out["chapters"] = std::move(chapters);
  out["entityId"] = undo.entity_id;
  out["from"] = undo.from;
  out["to"] = undo.to;
  out["workId"] = undo.work_id;
  out["cardHash"] = undo.card_hash;
  return out;
}

// Each check sees the trimmed names, so " Lin" to "Lin" fails as unchanged and a name of spaces
// fails as empty.
std::expected<RenameNames, AppError> check_new_name(std::string_view from, std::string_view to) {
  const auto old_name = text::trim_white(from);
  const auto new_name = text::trim_white(to);
  if (old_name.empty() || new_name.empty()) return std::unexpected(AppError::lore("名字不能为空"));
  constexpr std::string_view kBreaks = "\n\r";
  if (old_name.find_first_of(kBreaks) != std::string_view::npos ||
      new_name.find_first_of(kBreaks) != std::string_view::npos)
    return std::unexpected(AppError::lore("名字不能包含换行"));
  if (old_name == new_name) return std::unexpected(AppError::lore("新旧叫法是一样的"));
  // Copies both names, so the result does not depend on the caller's buffers.
  return RenameNames{std::string(old_name), std::string(new_name)};
}

}  // namespace quillstead::rename
