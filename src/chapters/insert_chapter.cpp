/*
 * Appends a chapter by settling the draft's kind, the volume, a free title, a sort place and the
 * content for that kind, then writing one row. The volume comes first because the sort place and
 * the inherited arc are both looked up in it. The returned CatalogueChapter is filled from the
 * same values as the row, so nothing is read back. Each failed step ends the call, and a volume
 * inserted on the way goes away only when the caller rolls back.
 */
#include "chapters/insert_chapter.h"

#include "chapters/script_scenes.h"
#include "chapters/titles.h"

namespace quillstead::chapters {
namespace {

// The given volume when the draft owns it, else the draft's last volume,
// created when the draft has none.
std::expected<std::int64_t, AppError> target_volume(db::Connection& conn, std::int64_t draft_id,
                                                    std::optional<std::int64_t> volume_id,
                                                    bool is_script) {
  if (volume_id) {
    // Matching both columns refuses another draft's volume just like an unknown id; otherwise the
    // chapter row could name one draft and sit in a volume of another.
    auto owned = db::exists(conn, "SELECT 1 FROM volumes WHERE id = ?1 AND draft_id = ?2",
                            *volume_id, draft_id);
    if (!owned) return std::unexpected(owned.error());
    if (!*owned) return std::unexpected(AppError::invalid_order());
    return *volume_id;
  }
  auto id = db::query_int64(
      conn, "SELECT id FROM volumes WHERE draft_id = ?1 ORDER BY sort DESC, id DESC LIMIT 1",
      draft_id);
  if (!id) return std::unexpected(id.error());
  // The outer layer carries the query's error, the inner one whether a row was found; a draft
  // without volumes falls through to the insert.
  if (*id) return **id;
  auto made =
      is_script
          ? db::execute(conn, "INSERT INTO volumes (title, sort, draft_id) VALUES ('剧本', 0, ?1)",
                        draft_id)
          : db::execute(conn, "INSERT INTO volumes (title, sort) VALUES ('正文', 0)");
  if (!made) return std::unexpected(made.error());
  return conn.last_insert_rowid();
}

}  // namespace

std::vector<script::ScriptLine> new_episode_script_lines() {
  auto heading = script::ScriptLine::object(script::LineKind::Heading);
  heading.sid = "scene-1";
  // With hf 1, list_script_scenes builds the scene's title from tm and ie, which gives the entry a
  // name although the text is still empty.
  heading.hf = 1;
  heading.tm = "日";
  heading.ie = "内";
  return {std::move(heading)};
}

std::expected<CatalogueChapter, AppError> insert_chapter(db::Connection& conn,
                                                         std::int64_t draft_id,
                                                         std::optional<std::int64_t> volume_id) {
  auto is_script = draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(is_script.error());

  CatalogueChapter out;
  auto volume = target_volume(conn, draft_id, volume_id, *is_script);
  if (!volume) return std::unexpected(volume.error());
  out.volume_id = *volume;

  {
    auto live =
        db::query_int64(conn, "SELECT COUNT(*) FROM live_chapters WHERE draft_id = ?1", draft_id);
    if (!live) return std::unexpected(live.error());
    // Titles are compared across the whole draft, not just the volume, and only with live
    // chapters. With numbers 1, 3 and 4 in use the count is 3, so the search tries 4, finds it
    // taken and settles on 5.
    auto title = first_free_title(
        static_cast<std::uint32_t>(live->value_or(0) + 1),
        [&](std::uint32_t n) { return default_chapter_title(n, *is_script); },
        [&](std::string_view t) {
          return db::exists(conn, "SELECT 1 FROM live_chapters WHERE title = ?1 AND draft_id = ?2",
                            t, draft_id);
        });
    if (!title) return std::unexpected(title.error());
    out.title = std::move(*title);
  }

  // Over every row the volume ever held, deleted ones too, so a restored
  // chapter never shares a place with a new one.
  std::int64_t sort = 0;
  {
    // An empty volume gives -1 + 1 = 0; live places 0 and 1 with a deleted 2 give 3.
    auto next = db::query_int64(
        conn, "SELECT COALESCE(MAX(sort), -1) + 1 FROM chapters WHERE volume_id = ?1", *volume);
    if (!next) return std::unexpected(next.error());
    sort = next->value_or(0);
  }

  // Stays empty for a novel chapter, whose script_lines is then written as NULL.
  std::optional<std::string> lines_json;
  if (*is_script) {
    const auto lines = new_episode_script_lines();
    // The writer can throw, while callers expect failures as AppError values, so the exception is
    // turned into one here.
    try {
      lines_json = script::write_script_lines(lines);
    } catch (const std::exception&) {
      return std::unexpected(AppError::script("无法保存这一集的场次格式"));
    }
    out.script_scenes = list_script_scenes("", lines);
  } else {
    // Built once from a fixed text, so the cache keeps one statement for it.
    static const std::string kLastArc = "SELECT " + live_arc_subquery("c") +
                                        " FROM live_chapters c WHERE c.volume_id = ?1 "
                                        "ORDER BY c.sort DESC, c.id DESC LIMIT 1";
    // The new chapter continues the arc of the volume's last live chapter; a volume without live
    // chapters yields no row and leaves arc_id unset.
    auto arc = db::query_int64(conn, kLastArc, *volume);
    if (!arc) return std::unexpected(arc.error());
    out.arc_id = *arc;
  }

  auto insert = db::execute(conn,
                            "INSERT INTO chapters (volume_id, draft_id, title, sort, arc_id, "
                            "script_lines) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                            *volume, draft_id, out.title, sort, out.arc_id, lines_json);
  if (!insert) return std::unexpected(insert.error());
  out.id = conn.last_insert_rowid();
  return out;
}

// Passing no volume lets target_volume make one, so a draft without volumes gets its volume and
// its episode in one call.
std::expected<void, AppError> add_first_episode(db::Connection& conn, std::int64_t draft_id) {
  if (auto chapter = insert_chapter(conn, draft_id, std::nullopt); !chapter)
    return std::unexpected(chapter.error());
  return {};
}

}  // namespace quillstead::chapters
