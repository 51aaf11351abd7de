#include "chapters/catalogue.h"

#include <mutex>
#include <unordered_map>

#include "chapters/script_scenes.h"
#include "json/writer.h"

namespace quillstead::chapters {
namespace {

using nlohmann::ordered_json;

ordered_json optional_id(const std::optional<std::int64_t>& id) {
  return id ? ordered_json(*id) : ordered_json(nullptr);
}

}  // namespace

std::expected<ChangeStatus, AppError> parse_change_status(std::string_view stored) {
  if (auto status = ai::read_change_status(stored)) return *status;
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
  auto own = db::query_value<bool>(
      conn, "SELECT file IS NOT NULL FROM drafts WHERE id = ?1 AND deleted_at IS NULL", draft_id);
  if (!own) return std::unexpected(own.error());
  return own->value_or(false);
}

std::string live_arc_subquery(std::string_view chapter) {
  return "(SELECT a.id FROM arcs a LEFT JOIN arcs p ON p.id = a.parent_id WHERE a.id = " +
         std::string(chapter) + ".arc_id AND a.deleted_at IS NULL AND p.deleted_at IS NULL)";
}

std::expected<std::vector<LiveChapter>, AppError> find_live_chapters(
    db::Connection& conn, std::optional<std::int64_t> draft_id) {
  return db::query_all(
      conn,
      "SELECT c.id, c.draft_id FROM live_chapters c JOIN drafts d ON d.id = c.draft_id "
      "LEFT JOIN volumes v ON v.id = c.volume_id WHERE (?1 IS NULL OR c.draft_id = ?1) "
      "ORDER BY d.sort, d.id, v.id IS NULL, v.sort, v.id, c.sort, c.id",
      [](const db::Statement& row) {
        return LiveChapter{row.int64(0), row.int64(1)};
      },
      draft_id);
}

std::expected<std::vector<std::int64_t>, AppError> draft_chapter_ids(db::Connection& conn,
                                                                     std::int64_t draft_id) {
  // The catalogue's grouping in SQL: a volume of another draft counts as none,
  // as it does when the catalogue groups the chapters.
  return db::query_all(
      conn,
      "SELECT c.id FROM live_chapters c "
      "LEFT JOIN volumes v ON v.id = c.volume_id AND v.draft_id = c.draft_id "
      "WHERE c.draft_id = ?1 ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id",
      [](const db::Statement& row) { return row.int64(0); }, draft_id);
}

namespace {

// Both read the catalogue index alone for a novel draft; an episode's text
// is read too, for its scene list.
constexpr std::string_view kNovelCatalogueQuery =
    "SELECT c.id, c.volume_id, c.title, c.word_count, c.arc_id, c.change_status "
    "FROM live_chapters c WHERE c.draft_id = ?1 ORDER BY c.sort, c.id";
constexpr std::string_view kScriptCatalogueQuery =
    "SELECT c.id, c.volume_id, c.title, c.word_count, c.arc_id, c.change_status, c.content, "
    "c.script_lines FROM live_chapters c WHERE c.draft_id = ?1 ORDER BY c.sort, c.id";

// The arcs and adaptations are read once as sets rather than by a
// subquery per chapter, which would cost more than the chapter row itself.
constexpr std::string_view kLiveArcsQuery =
    "SELECT a.id FROM arcs a LEFT JOIN arcs p ON p.id = a.parent_id "
    "WHERE a.deleted_at IS NULL AND p.deleted_at IS NULL";
constexpr std::string_view kAdaptedChaptersQuery =
    "SELECT DISTINCT a.source_chapter_id FROM script_adaptations a "
    "JOIN live_chapters ep ON ep.id = a.chapter_id WHERE a.source_chapter_id IS NOT NULL";

std::expected<void, AppError> read_ids(db::Connection& conn, std::string_view sql,
                                       std::unordered_set<std::int64_t>& out) {
  return db::for_each_row(conn, sql, [&](const db::Statement& row) { out.insert(row.int64(0)); });
}

}  // namespace

std::string_view catalogue_query(bool script) {
  return script ? kScriptCatalogueQuery : kNovelCatalogueQuery;
}

namespace {

// Walks the draft's volumes, then its chapters in catalogue order, as both
// readings of the catalogue take them. `on_volume(id, title)` comes once per
// volume, in order; `on_chapter(volume, chapter, title)` names the index of
// the chapter's volume (none for a chapter in no volume of the draft) and
// hands the title apart, as a view that lives while the row does.
// `adapted`, when given, is the set of adapted chapters in place of the one
// this file's adaptation table holds.
template <class OnVolume, class OnChapter>
std::expected<void, AppError> walk_catalogue(db::Connection& conn, std::int64_t draft_id,
                                             bool is_script,
                                             const std::unordered_set<std::int64_t>* adapted,
                                             OnVolume&& on_volume, OnChapter&& on_chapter) {
  std::unordered_map<std::int64_t, std::size_t> volume_at;
  if (auto r = db::for_each_row(
          conn, "SELECT id, title FROM volumes WHERE draft_id = ?1 ORDER BY sort, id",
          [&](const db::Statement& row) {
            volume_at.emplace(row.int64(0), volume_at.size());
            on_volume(row.int64(0), row.text_view(1));
          },
          draft_id);
      !r)
    return std::unexpected(r.error());
  std::unordered_set<std::int64_t> live_arcs;
  if (auto r = read_ids(conn, kLiveArcsQuery, live_arcs); !r) return std::unexpected(r.error());
  std::unordered_set<std::int64_t> own_adapted;
  if (!adapted) {
    if (!is_script)
      if (auto r = read_ids(conn, kAdaptedChaptersQuery, own_adapted); !r)
        return std::unexpected(r.error());
    adapted = &own_adapted;
  }

  return db::for_each_row(
      conn, catalogue_query(is_script),
      [&](const db::Statement& row) -> std::expected<void, AppError> {
        CatalogueChapter c;
        c.id = row.int64(0);
        c.volume_id = row.optional_int64(1);
        c.word_count = row.int64(3);
        // A chapter keeps its arc only while the arc and its parent are live.
        if (auto arc = row.optional_int64(4); arc && live_arcs.contains(*arc)) c.arc_id = arc;
        auto status = parse_change_status(row.text_view(5));
        if (!status) return std::unexpected(status.error());
        c.change_status = *status;
        if (is_script) {
          const std::string content = row.optional_text(6).value_or("");
          c.script_scenes =
              list_script_scenes(content, script_lines_in_step(content, row.optional_text(7)));
        }
        c.has_adaptations = adapted->contains(c.id);
        auto at = c.volume_id ? volume_at.find(*c.volume_id) : volume_at.end();
        std::optional<std::size_t> volume;
        if (at != volume_at.end()) volume = at->second;
        on_chapter(volume, c, row.text_view(2));
        return {};
      },
      draft_id);
}

// The last catalogue written, for the next read of an unchanged file: the
// page asks for it again on many steps that change nothing. One for the
// whole process; the mark names its connection, and a change by any
// connection to the file gives another mark.
struct RememberedCatalogue {
  db::ChangeMark mark;
  std::int64_t draft_id = 0;
  std::optional<std::unordered_set<std::int64_t>> adapted;
  std::string text;
};
constexpr std::size_t kMostRememberedBytes = 8u << 20;
std::mutex g_catalogue_mutex;
std::optional<RememberedCatalogue> g_catalogue;

bool same_adapted(const std::optional<std::unordered_set<std::int64_t>>& kept,
                  const std::unordered_set<std::int64_t>* adapted) {
  return adapted ? kept && *kept == *adapted : !kept;
}

bool remembered_catalogue(const db::ChangeMark& mark, std::int64_t draft_id,
                          const std::unordered_set<std::int64_t>* adapted, json::TextWriter& out) {
  if (mark.connection == 0) return false;
  std::lock_guard lock(g_catalogue_mutex);
  if (!g_catalogue || g_catalogue->mark != mark || g_catalogue->draft_id != draft_id ||
      !same_adapted(g_catalogue->adapted, adapted))
    return false;
  out.reserve(out.size() + g_catalogue->text.size());
  out.raw(g_catalogue->text);
  return true;
}

void remember_catalogue(const db::ChangeMark& mark, std::int64_t draft_id,
                        const std::unordered_set<std::int64_t>* adapted, std::string_view text) {
  std::lock_guard lock(g_catalogue_mutex);
  if (mark.connection == 0 || text.size() > kMostRememberedBytes) {
    g_catalogue.reset();
    return;
  }
  g_catalogue = RememberedCatalogue{
      mark, draft_id,
      adapted ? std::optional<std::unordered_set<std::int64_t>>(*adapted) : std::nullopt,
      std::string(text)};
}

void append_optional_id(std::string& out, const std::optional<std::int64_t>& id) {
  if (id) {
    json::append_json_integer(out, *id);
  } else {
    out += "null";
  }
}

// The text of catalogue_chapter_json, member for member.
void append_catalogue_chapter(std::string& out, const CatalogueChapter& chapter,
                              std::string_view title) {
  out += R"({"id":)";
  json::append_json_integer(out, chapter.id);
  out += R"(,"volumeId":)";
  append_optional_id(out, chapter.volume_id);
  out += R"(,"title":)";
  json::append_json_string(out, title);
  out += R"(,"wordCount":)";
  json::append_json_integer(out, chapter.word_count);
  out += R"(,"changeStatus":)";
  json::append_json_string(out, change_status_text(chapter.change_status));
  out += R"(,"arcId":)";
  append_optional_id(out, chapter.arc_id);
  if (chapter.script_scenes) {
    out += R"(,"scriptScenes":[)";
    bool first = true;
    for (const auto& scene : *chapter.script_scenes) {
      out += first ? R"({"id":)" : R"(,{"id":)";
      first = false;
      json::append_json_string(out, scene.id);
      out += R"(,"title":)";
      json::append_json_string(out, scene.title);
      out += '}';
    }
    out += ']';
  }
  if (chapter.has_adaptations) out += R"(,"hasAdaptations":true)";
  out += '}';
}

}  // namespace

std::expected<std::vector<CatalogueVolume>, AppError> load_draft_catalogue(db::Connection& conn,
                                                                           std::int64_t draft_id) {
  auto is_script = draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(is_script.error());
  std::vector<CatalogueVolume> volumes;
  std::vector<CatalogueChapter> unassigned;
  auto walked = walk_catalogue(
      conn, draft_id, *is_script, nullptr,
      [&](std::int64_t id, std::string_view title) {
        volumes.push_back({id, std::string(title), {}});
      },
      [&](std::optional<std::size_t> volume, CatalogueChapter& c, std::string_view title) {
        c.title = title;
        (volume ? volumes[*volume].chapters : unassigned).push_back(std::move(c));
      });
  if (!walked) return std::unexpected(walked.error());
  if (!unassigned.empty())
    volumes.push_back({std::nullopt, std::string(kUnassignedVolumeTitle), std::move(unassigned)});
  return volumes;
}

std::expected<void, AppError> write_draft_catalogue(db::Connection& conn, std::int64_t draft_id,
                                                    const std::unordered_set<std::int64_t>* adapted,
                                                    json::TextWriter& out) {
  // Each chapter's text is written as its row comes, into one scratch text
  // kept by the thread for the next catalogue; the volumes then take their
  // chapters' pieces in order, into an answer reserved once at its size.
  thread_local std::string scratch;
  constexpr std::size_t kKeptScratch = 2u << 20;  // a 10,000-chapter catalogue is about 1 MB
  struct Piece {
    std::size_t begin, length;
  };
  struct VolumeText {
    std::optional<std::int64_t> id;
    std::string title;
    std::vector<Piece> chapters;
  };
  auto is_script = draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(is_script.error());
  // Taken after a read of the file, so that another connection's commit
  // before it is seen in the mark.
  const auto mark = conn.change_mark();
  if (remembered_catalogue(mark, draft_id, adapted, out)) return {};
  const std::size_t start = out.size();

  std::vector<VolumeText> volumes;
  VolumeText unassigned{std::nullopt, std::string(kUnassignedVolumeTitle), {}};
  scratch.clear();
  auto walked = walk_catalogue(
      conn, draft_id, *is_script, adapted,
      [&](std::int64_t id, std::string_view title) {
        volumes.push_back({id, std::string(title), {}});
      },
      [&](std::optional<std::size_t> volume, CatalogueChapter& c, std::string_view title) {
        const std::size_t begin = scratch.size();
        append_catalogue_chapter(scratch, c, title);
        (volume ? volumes[*volume] : unassigned)
            .chapters.push_back({begin, scratch.size() - begin});
      });
  if (walked) {
    if (!unassigned.chapters.empty()) volumes.push_back(std::move(unassigned));
    std::size_t bytes = scratch.size() + 2;
    for (const auto& v : volumes) bytes += v.chapters.size() + v.title.size() + 64;
    out.reserve(out.size() + bytes);
    out.begin_array();
    for (const auto& v : volumes) {
      out.begin_object();
      out.key("id");
      if (v.id) {
        out.integer(*v.id);
      } else {
        out.null();
      }
      out.key("title");
      out.string(v.title);
      out.key("chapters");
      out.begin_array();
      for (const Piece& p : v.chapters)
        out.raw(std::string_view(scratch).substr(p.begin, p.length));
      out.end_array();
      out.end_object();
    }
    out.end_array();
    auto written = out.text().substr(start);
    if (written.starts_with(',')) written.remove_prefix(1);
    // Inside a transaction the rows may yet be rolled back, and a rollback
    // leaves the connection's change count where it was.
    if (!conn.in_transaction()) remember_catalogue(mark, draft_id, adapted, written);
  }
  if (scratch.capacity() > kKeptScratch) std::string().swap(scratch);
  if (!walked) return std::unexpected(walked.error());
  return {};
}

void mark_adaptations(std::vector<CatalogueVolume>& volumes,
                      const std::unordered_set<std::int64_t>& adapted) {
  for (auto& v : volumes)
    for (auto& c : v.chapters) c.has_adaptations = adapted.contains(c.id);
}

}  // namespace quillstead::chapters
