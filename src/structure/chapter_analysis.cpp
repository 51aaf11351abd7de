/*
 * Reads chapters with their stored stage structure and shapes the result for answers.
 * load_chapter_analysis and load_stage_view each pass a row, or none, to compute_stage_view, which
 * fits the stored stages to the current text, and the JSON functions turn that view into members.
 * join_chapters_text works on chapters already read and merges them into one text with offsets.
 */
#include "structure/chapter_analysis.h"

#include "structure/reanchor.h"
#include "text/hash.h"
#include "text/text_delta.h"
#include "text/utf8.h"
#include "text/word_count.h"

namespace quillstead::ai::structure {
namespace {

// A template so that both JSON types share one body. The order of the assignments shows only in
// ordered_json, as nlohmann::json sorts its keys.
template <class J>
void append_view(J& answer, const ChapterStageView& view) {
  if (view.stages) answer["stages"] = stages_json(*view.stages);
  answer["stagesManual"] = view.manual;
  answer["stagesRevision"] = view.revision;
  if (view.anchor) answer["stageAnchor"] = stage_anchor_json(*view.anchor);
}

}  // namespace

std::optional<StaleStages> stale_stages(std::string_view source_text, std::string_view current_text,
                                        std::string_view stages_json, bool manual) {
  auto stages = stale_stage_list(source_text, current_text, stages_json);
  if (!stages) return std::nullopt;
  return StaleStages{std::string(source_text), std::move(*stages), manual};
}

ChapterStageView compute_stage_view(std::string_view current_text,
                                    const std::optional<StoredStructure>& row) {
  ChapterStageView view;
  if (!row) return view;
  // These stages have offsets on the current text, while the anchor below keeps the offsets on the
  // source text. The two lists must not be mixed once the texts differ.
  view.stages = reanchor_stages(row->source_text, current_text, row->stages_json, row->manual);
  view.anchor = stale_stages(row->source_text, current_text, row->stages_json, row->manual);
  view.manual = row->manual;
  view.revision = row->edit_version;
  return view;
}

namespace {
// Source text, stages, manual flag and edit version, in that column order.
StoredStructure read_structure(const db::Statement& row) {
  // The two queries that use this reader must keep that order; load_chapter_analysis selects more
  // columns and has its own indexes.
  return StoredStructure{row.text(0), row.text(1), row.int64(2) != 0, row.int64(3)};
}
}  // namespace

std::expected<std::optional<StoredStructure>, AppError> read_stored_structure(
    db::Connection& conn, std::int64_t chapter_id) {
  return db::query_one(
      conn,
      "SELECT source_text, stages, manual, edit_version FROM ai_chapter_structures WHERE "
      "chapter_id = ?1",
      read_structure, chapter_id);
}

std::expected<ChapterStageView, AppError> load_stage_view(db::Connection& conn,
                                                          std::int64_t chapter_id,
                                                          std::string_view current_text) {
  // A missing chapter, a chapter of another draft and one without a row all come back as an empty
  // result, not an error, and so give the default view.
  auto stored = db::query_one(
      conn,
      "SELECT s.source_text, s.stages, s.manual, s.edit_version FROM ai_chapter_structures s "
      "JOIN chapters c ON c.id = s.chapter_id WHERE s.chapter_id = ?1 AND c.draft_id = 1",
      read_structure, chapter_id);
  if (!stored) return std::unexpected(stored.error());
  return compute_stage_view(current_text, *stored);
}

std::expected<ChapterAnalysis, AppError> load_chapter_analysis(db::Connection& conn,
                                                               std::int64_t chapter_id) {
  // The join only matches chapters of draft 1: no other draft has a structure.
  using Read = std::pair<ChapterAnalysis, std::optional<StoredStructure>>;
  // Filled by the row reader, which can only return a record and not an error, and checked once
  // the query is over.
  std::string status_text;
  // The draft test stands in the ON clause on purpose: in WHERE it would drop the chapters of
  // other drafts altogether, instead of giving them with null structure columns.
  auto row = db::query_one(
      conn,
      "SELECT c.id, c.title, c.content, c.word_count, s.source_text, s.stages, s.manual, "
      "c.change_status, COALESCE(s.edit_version, 0), c.draft_id, c.script_lines, s.chapter_id "
      "FROM live_chapters c LEFT JOIN ai_chapter_structures s "
      "ON s.chapter_id = c.id AND c.draft_id = 1 WHERE c.id = ?1",
      [&status_text](const db::Statement& r) {
        Read read;
        auto& [out, stored] = read;
        out.id = r.int64(0);
        out.title = r.text(1);
        out.content = r.text(2);
        out.word_count = r.int64(3);
        status_text = r.text(7);
        out.draft_id = r.int64(9);
        out.script_lines_json = r.optional_text(10);
        // Column 11 is s.chapter_id, null exactly when the join found no row. The edit version
        // could not tell, because COALESCE turns its null into 0.
        if (!r.is_null(11))
          stored = StoredStructure{r.text(4), r.text(5), r.int64(6) != 0, r.int64(8)};
        return read;
      },
      chapter_id);
  if (!row) return std::unexpected(row.error());
  // The outer layer of `row` carries a query failure, the inner one is empty when no chapter
  // matched.
  if (!*row) return std::unexpected(AppError::chapter_not_found());
  auto& [out, stored] = **row;
  const auto status = read_change_status(status_text);
  // Refused rather than left at the field's default, New, which would pass unreadable data off as
  // a new chapter.
  if (!status) return std::unexpected(AppError::database("unknown change status: " + status_text));
  out.change_status = *status;
  if (out.draft_id != 1) {
    // Null or unparsable JSON counts as an empty list, and the sync with the content still runs.
    // For draft 1 this is skipped and script_lines stays empty.
    std::vector<script::ScriptLine> lines;
    if (out.script_lines_json)
      if (auto parsed = script::parse_script_lines(*out.script_lines_json))
        lines = std::move(*parsed);
    out.script_lines = script::sync_script_lines(out.content, std::move(lines));
  }
  out.stage_view = compute_stage_view(out.content, stored);
  // `out` is a structured binding, which a plain return would copy, content and all.
  return std::move(out);
}

std::pair<ChapterAnalysis, std::vector<JoinedChapterPart>> join_chapters_text(
    const std::vector<ChapterAnalysis>& chapters) {
  // A copy of the first chapter, so the id, the draft and the change status of the joined record
  // are that chapter's.
  ChapterAnalysis joined = chapters.front();
  joined.stage_view.stages.reset();
  joined.title = chapters.front().title + " 等 " + std::to_string(chapters.size()) + " 章";
  joined.content.clear();
  std::vector<JoinedChapterPart> parts;
  std::uint64_t units = 0;
  // Text goes into the joined content only through here, or `units` would fall behind and shift
  // the later offsets. The string's size would not do, as it counts UTF-8 bytes: "【" is 3 bytes
  // but 1 unit.
  const auto append = [&](std::string_view piece) {
    joined.content += piece;
    units += text::utf16_length(piece);
  };
  // Example: titles 甲 and 乙 with contents of 10 and 5 units. The first heading with its line feed
  // takes 4 units, so part one is 4 to 14; two line feeds and the next heading add 6, so part two
  // is 20 to 25.
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const ChapterAnalysis& c = chapters[i];
    if (i > 0) append("\n\n");
    append("【");
    append(c.title);
    append("】\n");
    JoinedChapterPart part;
    part.title = c.title;
    // Taken from the chapter's own content without the heading, so a new title alone leaves it the
    // same.
    part.fingerprint = text::text_fingerprint(text::keep_alphanumeric(c.content));
    part.chapter_id = c.id;
    // Read between heading and content, so that start to end covers the content only; an empty
    // chapter has start equal to end.
    part.start = units;
    append(c.content);
    part.end = units;
    parts.push_back(std::move(part));
  }
  // Counted anew on the joined text, so the headings count too and the result is not the sum of
  // the chapters' own counts.
  joined.word_count = text::count_visible_chars(joined.content);
  return {std::move(joined), std::move(parts)};
}

nlohmann::ordered_json stage_json(const ChapterStage& stage) { return chapter_stage_json(stage); }

nlohmann::ordered_json stages_json(const std::vector<ChapterStage>& stages) {
  // Made an array at once, so that an empty list is written as [] and not as null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& s : stages) list.push_back(chapter_stage_json(s));
  return list;
}

nlohmann::ordered_json stage_anchor_json(const StaleStages& anchor) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  // The stages beside it have their offsets on this text, so a reader must use the two together.
  o["content"] = anchor.source;
  o["stages"] = stages_json(anchor.stages);
  o["manual"] = anchor.manual;
  return o;
}

void write_stage_view(nlohmann::ordered_json& answer, const ChapterStageView& view) {
  append_view(answer, view);
}

void write_stage_view(nlohmann::json& answer, const ChapterStageView& view) {
  append_view(answer, view);
}

}  // namespace quillstead::ai::structure
