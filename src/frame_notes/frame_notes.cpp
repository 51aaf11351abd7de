/*
 * Stores the notes kept per chapter and frame, and converts them to and from JSON. FrameNote is
 * the common form: rows are read into it through one column list, JSON through one key list, and
 * upsert_frame_note checks it before writing. merge_frame_note works in memory alone, so its
 * caller has to store the result and delete the other row. Database failures come back as
 * AppError, JSON problems as plain text.
 */
#include "frame_notes/frame_notes.h"

#include <array>

#include "json/args.h"
#include "json/parse.h"
#include "text/utf8.h"

namespace quillstead::frame_notes {
namespace {

using Json = nlohmann::json;

// Blank line, a rule of eight U+2500, blank line.
constexpr std::string_view kMergeRule = "\n\n────────\n\n";

// The order is fixed by read_frame_note_row, which reads by index; a column added in the middle
// shifts the ones after it.
constexpr const char* kColumns =
    "frame_id, slot_key, title, position, note_text, note_scope, target_chars, note_open, "
    "reserve_rows";

FrameNote read_frame_note_row(const db::Statement& row) {
  FrameNote note;
  note.frame_id = row.text(0);
  note.slot_key = row.optional_text(1);
  note.title = row.text(2);
  note.position = row.optional_int64(3);
  note.note_text = row.text(4);
  // Anything but 'full' reads as the weaker scope.
  note.note_scope = row.text(5) == "full" ? "full" : "partial";
  note.target_chars = row.optional_int64(6);
  note.note_open = row.int64(7) != 0;
  note.reserve_rows = row.optional_int64(8);
  return note;
}

// The order gives the places of the array form and the indices in read_fields. It is not that of
// kColumns: reserveRows stands before noteOpen here and after it there.
constexpr std::array<std::string_view, 9> kKeys = {"frameId",     "slotKey",     "title",
                                                   "position",    "noteText",    "noteScope",
                                                   "targetChars", "reserveRows", "noteOpen"};

using Problem = std::optional<std::string>;

// Only a missing value is reported by key; a null or wrong type is left to the reader for T.
template <class T>
Problem read_required(const Json* v, std::string_view key, T& out) {
  if (!v) return "missing field `" + std::string(key) + "`";
  return json::Kind<T>::read(*v, out);
}

// Missing and null both clear the field. The value is read into a local first, so a failed read
// leaves `out` as it was.
template <class T>
Problem read_optional(const Json* v, std::optional<T>& out) {
  if (!v || v->is_null()) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto p = json::Kind<T>::read(*v, value)) return p;
  out = std::move(value);
  return std::nullopt;
}

// The nine values in table order, each null when missing.
std::expected<FrameNote, std::string> read_fields(const std::array<const Json*, 9>& f) {
  FrameNote note;
  Problem p;
  // The chain stops at the first problem, so the message concerns the earliest bad field in key
  // order.
  if ((p = read_required(f[0], kKeys[0], note.frame_id)) ||
      (p = read_optional(f[1], note.slot_key)) || (p = read_required(f[2], kKeys[2], note.title)) ||
      (p = read_optional(f[3], note.position)) ||
      (p = read_required(f[4], kKeys[4], note.note_text)))
    return std::unexpected(std::move(*p));
  if (!f[5]) return std::unexpected("missing field `noteScope`");
  if ((p = read_note_scope(*f[5], note.note_scope)) ||
      (p = read_optional(f[6], note.target_chars)) ||
      (p = read_optional(f[7], note.reserve_rows)) ||
      (p = read_required(f[8], kKeys[8], note.note_open)))
    return std::unexpected(std::move(*p));
  return note;
}

}  // namespace

// {"full": null} reads as "full", and {"half": null} is reported as an unknown variant just like
// the plain word "half". `out` is written only on success.
std::optional<std::string> read_note_scope(const nlohmann::json& v, std::string& out) {
  // A plain word, or an object of one key with a null value.
  const Json* word = &v;
  Json key;
  if (v.is_object() && v.size() == 1 && v.begin()->is_null()) {
    key = v.begin().key();
    word = &key;
  }
  if (word->is_string() && (*word == "full" || *word == "partial")) {
    out = word->get<std::string>();
    return std::nullopt;
  }
  if (word->is_string())
    return "unknown variant `" + word->get<std::string>() + "`, expected `full` or `partial`";
  return json::unexpected_value_text(v, "enum NoteScope", false);
}

// The pair is the conflict target of the upsert and so unique: at most one row can match.
std::expected<std::optional<FrameNote>, AppError> read_frame_note(db::Connection& conn,
                                                                  std::int64_t chapter_id,
                                                                  std::string_view frame_id) {
  return db::query_one(conn,
                       std::string("SELECT ") + kColumns +
                           " FROM chapter_frame_notes WHERE chapter_id = ?1 AND frame_id = ?2",
                       read_frame_note_row, chapter_id, frame_id);
}

// SQLite sorts NULL first, so notes without a position come before the placed ones. The time and
// then the frame id settle equal positions, which keeps the order stable between reads.
std::expected<std::vector<FrameNote>, AppError> read_chapter_frame_notes(db::Connection& conn,
                                                                         std::int64_t chapter_id) {
  return db::query_all(conn,
                       std::string("SELECT ") + kColumns +
                           " FROM chapter_frame_notes WHERE chapter_id = ?1 "
                           "ORDER BY position, updated_at, frame_id",
                       read_frame_note_row, chapter_id);
}

// Folds `moved` into `target`, which keeps its own ids, title and position. An empty target takes
// over text and scope together. Two texts are joined with the rule between them and become
// "partial", even if both were "full". An empty moved text changes neither text nor scope.
void merge_frame_note(FrameNote& target, FrameNote moved) {
  if (!moved.note_text.empty()) {
    if (target.note_text.empty()) {
      target.note_text = std::move(moved.note_text);
      target.note_scope = std::move(moved.note_scope);
    } else {
      target.note_text += kMergeRule;
      target.note_text += moved.note_text;
      target.note_scope = "partial";
    }
  }
  // The target's own numbers win; moved ones only fill gaps.
  if (!target.target_chars) target.target_chars = moved.target_chars;
  if (!target.reserve_rows) target.reserve_rows = moved.reserve_rows;
  target.note_open = target.note_open || moved.note_open;
}

// Answers how many rows went; 0 means there was no such note and is not an error. The count
// belongs to the latest statement, so it has to be read before another one runs.
std::expected<std::int64_t, AppError> delete_frame_notes(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view frame_id) {
  if (auto r =
          db::execute(conn, "DELETE FROM chapter_frame_notes WHERE chapter_id=?1 AND frame_id=?2",
                      chapter_id, frame_id);
      !r)
    return std::unexpected(r.error());
  return conn.changes();
}

// Absent numbers pass. Present ones must lie within 1 to 20000 for the target, 0 to 2000 for the
// rows and from 0 for the position, and the frame id may not be blank.
std::expected<void, AppError> check_frame_note(const FrameNote& note) {
  const bool bad = text::trim_white(note.frame_id).empty() ||
                   (note.target_chars && (*note.target_chars < 1 || *note.target_chars > 20000)) ||
                   (note.reserve_rows && (*note.reserve_rows < 0 || *note.reserve_rows > 2000)) ||
                   (note.position && *note.position < 0);
  if (bad) return std::unexpected(AppError::ai(std::string(kInvalidNote)));
  return {};
}

// Without a draft_id any live chapter will do; with one, the chapter must belong to that draft. On
// conflict the stored position changes only if the slot keys are equal and both positions are set.
// Stored 3 and incoming 5 give 5 for the same slot but 3 for another, and a stored NULL stays
// NULL. Two NULL slot keys do not compare equal in SQL, so they keep the old position as well.
std::expected<void, AppError> upsert_frame_note(db::Connection& conn, std::int64_t chapter_id,
                                                const FrameNote& note,
                                                std::optional<std::int64_t> draft_id) {
  if (auto r = check_frame_note(note); !r) return r;
  // The row comes from live_chapters, so a deleted chapter or draft writes
  // nothing, neither an insert nor the update of its conflict.
  auto r = db::execute(
      conn,
      "INSERT INTO chapter_frame_notes (chapter_id, frame_id, slot_key, title, position, "
      "note_text, note_scope, target_chars, note_open, reserve_rows, updated_at) "
      "SELECT id, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, unixepoch() FROM live_chapters "
      "WHERE id = ?1 AND (?11 IS NULL OR draft_id = ?11) "
      "ON CONFLICT(chapter_id, frame_id) DO UPDATE SET "
      "position = CASE WHEN chapter_frame_notes.slot_key = excluded.slot_key "
      "AND chapter_frame_notes.position IS NOT NULL AND excluded.position IS NOT NULL "
      "THEN excluded.position ELSE chapter_frame_notes.position END, "
      "slot_key = excluded.slot_key, title = excluded.title, note_text = excluded.note_text, "
      "note_scope = excluded.note_scope, target_chars = excluded.target_chars, "
      "note_open = excluded.note_open, reserve_rows = excluded.reserve_rows, "
      "updated_at = excluded.updated_at",
      chapter_id, std::string_view(note.frame_id), note.slot_key, std::string_view(note.title),
      note.position, std::string_view(note.note_text),
      std::string_view(note.note_scope == "full" ? "full" : "partial"), note.target_chars,
      note.note_open ? 1 : 0, note.reserve_rows, draft_id);
  if (!r) return std::unexpected(r.error());
  // An insert and an update each count as one change, so zero means that the SELECT found no
  // matching live chapter.
  if (conn.changes() == 0) return std::unexpected(AppError::chapter_not_found());
  return {};
}

// Sets the position outright, including where the upsert would keep the stored one. It makes no
// range check, and a missing note still counts as success.
std::expected<void, AppError> set_frame_position(db::Connection& conn, std::int64_t chapter_id,
                                                 std::string_view frame_id, std::int64_t position) {
  if (auto r = db::execute(conn,
                           "UPDATE chapter_frame_notes SET position=?3, updated_at=unixepoch() "
                           "WHERE chapter_id=?1 AND frame_id=?2",
                           chapter_id, frame_id, position);
      !r)
    return std::unexpected(r.error());
  return {};
}

// Writes absent values as null instead of leaving the key out, which read_optional reads back as
// absent. The keys follow the order of kKeys.
nlohmann::ordered_json serialize_frame_note(const FrameNote& note) {
  using OJ = nlohmann::ordered_json;
  const auto opt = [](const auto& v) { return v ? OJ(*v) : OJ(nullptr); };
  OJ out = OJ::object();
  out["frameId"] = note.frame_id;
  out["slotKey"] = opt(note.slot_key);
  out["title"] = note.title;
  out["position"] = opt(note.position);
  out["noteText"] = note.note_text;
  out["noteScope"] = note.note_scope;
  out["targetChars"] = opt(note.target_chars);
  out["reserveRows"] = opt(note.reserve_rows);
  out["noteOpen"] = note.note_open;
  return out;
}

// Accepts an object or an array of exactly nine values. The field pointers refer into `value`, so
// nothing is copied until read_fields runs. In the array form a null at place 1 means no slot key,
// while a null at place 0 is refused.
std::expected<FrameNote, std::string> deserialize_frame_note(const Json& value) {
  if (auto refused = json::refused_problem(value)) return std::unexpected(std::move(*refused));
  std::array<const Json*, 9> fields{};
  if (value.is_array()) {
    if (value.size() != kKeys.size())
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct FrameNote with 9 elements");
    for (std::size_t i = 0; i < kKeys.size(); ++i) fields[i] = &value[i];
    // In the array form every place is there; a null stands for "absent".
    for (auto*& f : fields)
      if (f->is_null()) f = nullptr;
    // Required places may not be null, as a required key may not be.
    for (std::size_t i : {0u, 2u, 4u, 5u, 8u})
      if (!fields[i])
        return std::unexpected(json::unexpected_value_text(value[i], "a value", false));
  } else if (value.is_object()) {
    // Unknown keys are ignored. A null stays a present value here, so a required field holding one
    // fails on its type and not as missing.
    for (std::size_t i = 0; i < kKeys.size(); ++i)
      if (auto it = value.find(kKeys[i]); it != value.end()) fields[i] = &*it;
  } else {
    return std::unexpected(json::unexpected_value_text(value, "struct FrameNote", false));
  }
  return read_fields(fields);
}

}  // namespace quillstead::frame_notes
