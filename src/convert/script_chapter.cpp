/*
 * Creates the rows of a new episode in a screenplay draft and stores its outline.
 * create_script_chapters inserts the chapter, then its adaptation, then its sources, and for a
 * planned episode fills in the range, outline and pending body. These last steps are UPDATEs keyed
 * by chapter id, so the adaptation row must be inserted before them. commit_episode_chapters runs
 * the same work in a transaction of its own, while the bare function relies on the caller to undo
 * the rows of a failed attempt.
 */
#include "convert/script_chapter.h"

#include "json/writer.h"
#include "screenplay/plan_record.h"
#include "script/conversion_undo.h"
#include "script/text_helpers.h"
#include "text/hash.h"
#include "text/utf8.h"
#include "work/drafts.h"

namespace quillstead::convert {

namespace {

// A character range of the job's text in UTF-16 units; refused when it does
// not fit the text rather than cut to it.
std::expected<std::pair<std::int64_t, std::int64_t>, AppError> utf16_range(
    std::string_view text, std::pair<std::uint64_t, std::uint64_t> chars) {
  // Goes from character index to byte to UTF-16 unit, as the text is UTF-8 and a character outside
  // the basic plane takes two units. In "a😀b" character 2 is byte 5 and unit 3.
  auto to_utf16 = [&](std::uint64_t c) -> std::optional<std::int64_t> {
    auto byte = text::byte_of_char(text, {static_cast<std::size_t>(c)});
    if (!byte) return std::nullopt;
    auto units = text::utf16_of_byte(text, *byte);
    if (!units) return std::nullopt;
    return static_cast<std::int64_t>(units->value);
  };
  auto start = to_utf16(chars.first);
  auto end = to_utf16(chars.second);
  // An empty range passes, since start may equal end; a reversed one is refused along with an end
  // that does not fit the text.
  if (!start || !end || *start > *end) return std::unexpected(AppError::script("分集段号越界"));
  return std::pair{*start, *end};
}

}  // namespace

// Replaces the whole stored outline and the status together. It updates and never inserts, so the
// chapter's adaptation row has to exist already.
std::expected<void, AppError> save_outline(db::Connection& conn, std::int64_t chapter_id,
                                           const std::vector<script::OutlineScene>& scenes,
                                           std::string_view status) {
  // No row comes back either for an unknown chapter or for one in another kind of draft, and both
  // get the same refusal below.
  auto script_draft = db::query_int64(conn,
                                      "SELECT 1 FROM chapters c JOIN drafts d ON d.id=c.draft_id "
                                      "WHERE c.id=?1 AND d.kind='script'",
                                      chapter_id);
  if (!script_draft) return std::unexpected(std::move(script_draft.error()));
  if (!*script_draft) return std::unexpected(AppError::script(std::string(kNotScriptDraftText)));
  json::TextWriter out;
  out.begin_array();
  for (const auto& scene : scenes) script::write_outline_scene(out, scene);
  out.end_array();
  return db::execute(conn,
                     "UPDATE script_adaptations SET outline_json = ?2, status = ?3 WHERE "
                     "chapter_id = ?1",
                     chapter_id, out.text(), status);
}

// With n = 3 and the name "第十二章 归来" the result is "第三集 · 归来". A name without such a prefix is used
// whole, only trimmed.
std::string episode_title(std::uint32_t n, std::string_view name) {
  std::string title = "第" + script::chinese_numeral(n) + "集";
  auto stripped = script::strip_ordinal_prefix(name, "章");
  // `rest` is a view into `stripped` or `name`, so `stripped` must outlive the append below.
  std::string_view rest = text::trim_white(stripped ? std::string_view(*stripped) : name);
  if (!rest.empty()) title += " · " + std::string(rest);
  return title;
}

// Keeps the order of the parts and any repeated id: parts with ids 4 and 7 give [4,7].
std::expected<std::string, AppError> source_chapter_ids_json(
    const std::vector<script::SourcePart>& parts) {
  json::TextWriter out;
  out.begin_array();
  for (const auto& part : parts) out.integer(part.id);
  out.end_array();
  return std::string(out.text());
}

// Every error returns at once and leaves the rows written so far to the surrounding transaction.
// The draft's kind is checked before the first write, so a wrong draft is refused with nothing to
// undo.
std::expected<std::int64_t, AppError> create_script_chapters(const ConversionJob& job,
                                                             db::Connection& conn,
                                                             std::int64_t draft_id) {
  auto is_script = work::draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(std::move(is_script.error()));
  if (!*is_script) return std::unexpected(AppError::script(std::string(kNotScriptDraftText)));
  // Counted before the insert, hence the + 1: a draft with four live chapters gets episode 5 in
  // the title.
  auto live = db::query_one(
      conn, "SELECT COUNT(*) + 1 FROM live_chapters WHERE draft_id=?1",
      [](const db::Statement& r) { return r.int64(0); }, draft_id);
  if (!live) return std::unexpected(std::move(live.error()));
  // An episode built from several parts is named after the first of them.
  const std::string_view name =
      job.source_parts.empty() ? std::string_view(job.source.title) : job.source_parts[0].title;
  const std::string title = episode_title(static_cast<std::uint32_t>(live->value_or(1)), name);
  // The chapter goes into the draft's first volume, or gets a NULL volume when there is none. Its
  // sort is one past the highest in `chapters`, or 0 in an empty draft; this reads the table and
  // not live_chapters, so the sort can differ from the number in the title.
  auto chapter = db::query_one(
      conn,
      "INSERT INTO chapters (draft_id, volume_id, title, sort, script_lines)\n"
      "VALUES (?1, (SELECT id FROM volumes WHERE draft_id = ?1 ORDER BY sort, id LIMIT 1), ?2,\n"
      "(SELECT COALESCE(MAX(sort) + 1, 0) FROM chapters WHERE draft_id = ?1), '[\"a\"]')\n"
      "RETURNING id",
      [](const db::Statement& r) { return r.int64(0); }, draft_id, title);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  const std::int64_t id = **chapter;
  const std::string_view fidelity = screenplay::fidelity_text(job.fidelity);
  // The subselect stores the source chapter only if it exists in draft 1 and NULL otherwise. Hash
  // and snapshot are taken from the same job text, so they describe one state of the source.
  if (auto r = db::execute(
          conn,
          "INSERT INTO script_adaptations\n"
          "(chapter_id, format, fidelity, source_chapter_id, source_hash, source_snapshot, "
          "status)\n"
          "VALUES (?1, ?2, ?3,\n(SELECT id FROM chapters WHERE id=?4 AND draft_id=1),\n"
          "?5, ?6, 'generating')",
          id, std::string_view("short_drama"), fidelity, job.source.chapter_id,
          text::text_fingerprint(job.source.text), job.source.text);
      !r)
    return std::unexpected(std::move(r.error()));
  // Both stay unset for a job without parts, which keeps that case distinct from an empty JSON
  // array.
  std::optional<std::string> ids_json, parts_json;
  if (!job.source_parts.empty()) {
    auto ids = source_chapter_ids_json(job.source_parts);
    if (!ids) return std::unexpected(std::move(ids.error()));
    auto parts = script::source_parts_json(job.source_parts);
    if (!parts) return std::unexpected(std::move(parts.error()));
    ids_json = std::move(*ids);
    parts_json = std::move(*parts);
  }
  if (auto r = db::execute(conn,
                           "INSERT INTO script_sources(chapter_id,source_draft_id,source_chapter_"
                           "id,source_chapters_json,source_parts)\nVALUES(?1,?2,?3,?4,?5)",
                           id, std::int64_t{1}, job.source.chapter_id, ids_json, parts_json);
      !r)
    return std::unexpected(std::move(r.error()));
  // The fidelity is also kept as a setting, overwriting the earlier value. It belongs to the same
  // transaction, so a rollback takes it back too.
  if (auto r = db::execute(conn,
                           "INSERT INTO settings VALUES('script_conversion_fidelity',?1)\n"
                           "ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                           fidelity);
      !r)
    return std::unexpected(std::move(r.error()));
  // Reads the new episode back and drops the result; rows that cannot be loaded make the creation
  // fail here, before a commit.
  if (auto episode = script::load_script_episode(conn, id, false); !episode)
    return std::unexpected(std::move(episode.error()));
  // A job without a planned episode ends here, with no offsets, outline or pending body written by
  // this function.
  if (!job.planned_episode) return id;
  std::optional<std::int64_t> start, end;
  // The job counts its range in characters, the adaptation in UTF-16 units. Without a range both
  // offsets are written unset.
  if (job.part_range) {
    auto range = utf16_range(job.source.text, *job.part_range);
    if (!range) return std::unexpected(std::move(range.error()));
    start = range->first;
    end = range->second;
  }
  if (auto r = db::execute(conn,
                           "UPDATE script_adaptations SET source_start_offset=?2,"
                           "source_end_offset=?3 WHERE chapter_id=?1",
                           id, start, end);
      !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = save_outline(conn, id, job.planned_episode->scenes, "generating"); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = db::execute(
          conn, "UPDATE script_adaptations SET pending_body_json=?2 WHERE chapter_id=?1", id,
          script::pending_plan_json(*job.planned_episode, job.sync.has_value()));
      !r)
    return std::unexpected(std::move(r.error()));
  return id;
}

// Must not run inside an open transaction, as SQLite does not nest BEGIN. The id is handed out
// after the commit succeeds, and a failed creation returns without committing.
std::expected<std::int64_t, AppError> commit_episode_chapters(const ConversionJob& job,
                                                              db::Connection& conn,
                                                              std::int64_t draft_id) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto id = create_script_chapters(job, conn, draft_id);
  if (!id) return id;
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return id;
}

}  // namespace quillstead::convert
