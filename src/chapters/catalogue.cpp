#include "chapters/catalogue.h"

#include <unordered_map>

#include "chapters/script_scenes.h"

namespace quillstead::chapters {
namespace {

using nlohmann::ordered_json;

AppError db_error(const db::Error& e) { return e.to_app_error(); }

ordered_json optional_id(const std::optional<std::int64_t>& id) {
  return id ? ordered_json(*id) : ordered_json(nullptr);
}

}  // namespace

std::string_view change_status_text(ChangeStatus status) {
  switch (status) {
    case ChangeStatus::New:
      return "new";
    case ChangeStatus::Modified:
      return "modified";
    case ChangeStatus::Clean:
      return "clean";
  }
  return "new";
}

std::expected<ChangeStatus, AppError> parse_change_status(std::string_view stored) {
  if (stored == "new") return ChangeStatus::New;
  if (stored == "modified") return ChangeStatus::Modified;
  if (stored == "clean") return ChangeStatus::Clean;
  return std::unexpected(AppError::database("unknown change_status '" + std::string(stored) + "'"));
}

ordered_json catalogue_chapter_json(const CatalogueChapter& chapter) {
  ordered_json out;
  out["id"] = chapter.id;
  out["volumeId"] = optional_id(chapter.volume_id);
  out["title"] = chapter.title;
  out["wordCount"] = chapter.word_count;
  out["changeStatus"] = change_status_text(chapter.change_status);
  out["arcId"] = optional_id(chapter.arc_id);
  if (chapter.script_scenes) {
    ordered_json scenes = ordered_json::array();
    for (const auto& s : *chapter.script_scenes)
      scenes.push_back({{"id", s.id}, {"title", s.title}});
    out["scriptScenes"] = std::move(scenes);
  }
  if (chapter.has_adaptations) out["hasAdaptations"] = true;
  return out;
}

ordered_json catalogue_volume_json(const CatalogueVolume& volume) {
  ordered_json out;
  out["id"] = optional_id(volume.id);
  out["title"] = volume.title;
  ordered_json chapters = ordered_json::array();
  for (const auto& c : volume.chapters) chapters.push_back(catalogue_chapter_json(c));
  out["chapters"] = std::move(chapters);
  return out;
}

ordered_json catalogue_json(const std::vector<CatalogueVolume>& volumes) {
  ordered_json out = ordered_json::array();
  for (const auto& v : volumes) out.push_back(catalogue_volume_json(v));
  return out;
}

std::expected<bool, AppError> draft_has_own_file(db::Connection& conn, std::int64_t draft_id) {
  auto st =
      conn.prepare("SELECT file IS NOT NULL FROM drafts WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, draft_id);
  auto row = st->step();
  if (!row) return std::unexpected(db_error(row.error()));
  return *row && st->int64(0) != 0;
}

std::string live_arc_subquery(std::string_view chapter) {
  return "(SELECT a.id FROM arcs a LEFT JOIN arcs p ON p.id = a.parent_id WHERE a.id = " +
         std::string(chapter) + ".arc_id AND a.deleted_at IS NULL AND p.deleted_at IS NULL)";
}

std::expected<std::vector<LiveChapter>, AppError> find_live_chapters(
    db::Connection& conn, std::optional<std::int64_t> draft_id) {
  auto st = conn.cached(
      "SELECT c.id, c.draft_id FROM live_chapters c JOIN drafts d ON d.id = c.draft_id "
      "LEFT JOIN volumes v ON v.id = c.volume_id WHERE (?1 IS NULL OR c.draft_id = ?1) "
      "ORDER BY d.sort, d.id, v.id IS NULL, v.sort, v.id, c.sort, c.id");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, draft_id);
  std::vector<LiveChapter> out;
  while (true) {
    auto row = st->step();
    if (!row) return std::unexpected(db_error(row.error()));
    if (!*row) return out;
    out.push_back({st->int64(0), st->int64(1)});
  }
}

std::expected<std::vector<std::int64_t>, AppError> draft_chapter_ids(db::Connection& conn,
                                                                     std::int64_t draft_id) {
  // The catalogue's grouping in SQL: a volume of another draft counts as none,
  // as it does when the catalogue groups the chapters.
  auto st = conn.cached(
      "SELECT c.id FROM live_chapters c "
      "LEFT JOIN volumes v ON v.id = c.volume_id AND v.draft_id = c.draft_id "
      "WHERE c.draft_id = ?1 ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id");
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, draft_id);
  std::vector<std::int64_t> out;
  while (true) {
    auto row = st->step();
    if (!row) return std::unexpected(db_error(row.error()));
    if (!*row) return out;
    out.push_back(st->int64(0));
  }
}

namespace {

// The columns both catalogues read, in this order.
std::string catalogue_columns() {
  return "SELECT c.id, c.volume_id, c.title, c.word_count, " + live_arc_subquery("c") +
         ", c.change_status";
}

// A novel draft's rows come from the catalogue index alone, never from the
// table with the text; an episode's text is read for its scene list.
const std::string& novel_catalogue_query() {
  static const std::string sql =
      catalogue_columns() +
      ", EXISTS (SELECT 1 FROM script_adaptations a JOIN live_chapters ep "
      "ON ep.id = a.chapter_id WHERE a.source_chapter_id = c.id) "
      "FROM live_chapters c WHERE c.draft_id = ?1 ORDER BY c.sort, c.id";
  return sql;
}

const std::string& script_catalogue_query() {
  static const std::string sql = catalogue_columns() +
                                 ", c.content, c.script_lines "
                                 "FROM live_chapters c WHERE c.draft_id = ?1 ORDER BY c.sort, c.id";
  return sql;
}

}  // namespace

const std::string& catalogue_query(bool script) {
  return script ? script_catalogue_query() : novel_catalogue_query();
}

std::expected<std::vector<CatalogueVolume>, AppError> load_draft_catalogue(db::Connection& conn,
                                                                           std::int64_t draft_id) {
  auto is_script = draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(is_script.error());

  std::vector<CatalogueVolume> volumes;
  std::unordered_map<std::int64_t, std::size_t> volume_at;
  {
    auto st = conn.cached("SELECT id, title FROM volumes WHERE draft_id = ?1 ORDER BY sort, id");
    if (!st) return std::unexpected(db_error(st.error()));
    st->bind(1, draft_id);
    while (true) {
      auto row = st->step();
      if (!row) return std::unexpected(db_error(row.error()));
      if (!*row) break;
      volume_at.emplace(st->int64(0), volumes.size());
      volumes.push_back({st->int64(0), st->text(1), {}});
    }
  }

  auto st = conn.cached(catalogue_query(*is_script));
  if (!st) return std::unexpected(db_error(st.error()));
  st->bind(1, draft_id);
  std::vector<CatalogueChapter> unassigned;
  while (true) {
    auto row = st->step();
    if (!row) return std::unexpected(db_error(row.error()));
    if (!*row) break;
    CatalogueChapter c;
    c.id = st->int64(0);
    c.volume_id = st->optional_int64(1);
    c.title = st->text(2);
    c.word_count = st->int64(3);
    c.arc_id = st->optional_int64(4);
    auto status = parse_change_status(st->text(5));
    if (!status) return std::unexpected(status.error());
    c.change_status = *status;
    if (*is_script) {
      const std::string content = st->optional_text(6).value_or("");
      c.script_scenes =
          list_script_scenes(content, script_lines_in_step(content, st->optional_text(7)));
    } else {
      c.has_adaptations = st->int64(6) != 0;
    }
    auto at = c.volume_id ? volume_at.find(*c.volume_id) : volume_at.end();
    if (at != volume_at.end()) {
      volumes[at->second].chapters.push_back(std::move(c));
    } else {
      unassigned.push_back(std::move(c));
    }
  }
  if (!unassigned.empty())
    volumes.push_back({std::nullopt, std::string(kUnassignedVolumeTitle), std::move(unassigned)});
  return volumes;
}

void mark_adaptations(std::vector<CatalogueVolume>& volumes,
                      const std::unordered_set<std::int64_t>& adapted) {
  for (auto& v : volumes)
    for (auto& c : v.chapters) c.has_adaptations = adapted.contains(c.id);
}

}  // namespace quillstead::chapters
