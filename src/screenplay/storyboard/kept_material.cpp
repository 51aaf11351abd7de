#include "screenplay/storyboard/kept_material.h"

#include <array>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "screenplay/storyboard/view.h"

namespace quillstead::screenplay::storyboard {
namespace {

// The tables the material reads besides the chapters and drafts; any change
// of their rows may change it.
constexpr std::array<std::string_view, 8> kReadTables = {
    "script_adaptations",  "script_sources",          "entities",
    "entity_fields",       "entity_aliases",          "entity_links",
    "custom_entity_types", "relation_note_affinities"};
// The chapter columns the episode, its place among the live episodes and the
// card texts as of it are read from.
const std::initializer_list<std::string_view> kChapterColumns = {
    "title", "sort", "volume_id", "content", "script_lines", "draft_id", "deleted_at"};
// What the reading order reads of the volumes (as its own kept titles count).
const std::initializer_list<std::string_view> kVolumeColumns = {"draft_id", "sort"};
const std::initializer_list<std::string_view> kDraftColumns = {"kind", "deleted_at"};

// Where the rows the material is read from stand for one connection: equal
// marks mean no such row changed in between.
struct ReadMark {
  std::uint64_t connection = 0;
  std::int64_t others_version = 0;  // "PRAGMA data_version": other connections' commits
  std::uint64_t chapters_logged = 0;
  std::uint64_t drafts_logged = 0;
  std::uint64_t volumes_changed = 0;
  std::array<std::uint64_t, kReadTables.size()> changed{};
  friend bool operator==(const ReadMark&, const ReadMark&) = default;
};

// None when the connection cannot tell its changes.
std::optional<ReadMark> read_mark(db::Connection& conn) {
  conn.log_row_ids("chapters", kChapterColumns);
  conn.log_row_ids("drafts", kDraftColumns);
  conn.count_row_changes("volumes", kVolumeColumns);
  for (const auto table : kReadTables) conn.count_row_changes(table);
  ReadMark mark;
  mark.connection = conn.change_mark().connection;
  auto version = db::query_int64(conn, "PRAGMA data_version");
  const auto chapters = conn.row_ids_logged("chapters", kChapterColumns);
  const auto drafts = conn.row_ids_logged("drafts", kDraftColumns);
  const auto volumes = conn.row_changes_counted("volumes");
  if (mark.connection == 0 || !version || !*version || !chapters || !drafts || !volumes)
    return std::nullopt;
  mark.volumes_changed = *volumes;
  mark.others_version = **version;
  mark.chapters_logged = *chapters;
  mark.drafts_logged = *drafts;
  for (std::size_t i = 0; i < kReadTables.size(); ++i) {
    const auto counted = conn.row_changes_counted(kReadTables[i]);
    if (!counted) return std::nullopt;
    mark.changed[i] = *counted;
  }
  return mark;
}

struct Kept {
  ReadMark mark;
  std::int64_t draft = 0;
  std::int64_t chapter = 0;
  std::shared_ptr<const EpisodeMaterial> material;
};
// A few episodes, the newest first: a window shows one episode at a time and
// now and then goes back to another.
constexpr std::size_t kMostKept = 4;
std::mutex g_kept_mutex;
std::list<Kept> g_kept;

std::shared_ptr<const EpisodeMaterial> find_kept(const ReadMark& mark, std::int64_t draft,
                                                 std::int64_t chapter) {
  std::lock_guard lock(g_kept_mutex);
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
    if (it->mark.connection != mark.connection || it->draft != draft || it->chapter != chapter)
      continue;
    if (it->mark == mark) {
      g_kept.splice(g_kept.begin(), g_kept, it);
      return it->material;
    }
    g_kept.erase(it);
    break;
  }
  return nullptr;
}

void keep(Kept kept) {
  std::lock_guard lock(g_kept_mutex);
  std::erase_if(g_kept, [&](const Kept& k) {
    return k.mark.connection == kept.mark.connection && k.draft == kept.draft &&
           k.chapter == kept.chapter;
  });
  g_kept.push_front(std::move(kept));
  if (g_kept.size() > kMostKept) g_kept.pop_back();
}

db::Result<std::shared_ptr<const EpisodeMaterial>> fresh_material(db::Connection& conn,
                                                                  std::int64_t draft,
                                                                  std::int64_t chapter) {
  auto m = load_episode_material(conn, draft, chapter);
  if (!m) return std::unexpected(std::move(m.error()));
  return std::make_shared<const EpisodeMaterial>(std::move(*m));
}

// Where the stored storyboard rows stand: besides the material, all the
// answer is built from.
struct StoredMark {
  std::uint64_t connection = 0;
  std::int64_t others_version = 0;
  std::uint64_t scenes_changed = 0;
  std::uint64_t assets_changed = 0;
  friend bool operator==(const StoredMark&, const StoredMark&) = default;
};

std::optional<StoredMark> stored_mark(db::Connection& conn) {
  conn.count_row_changes("script_storyboards");
  conn.count_row_changes("script_storyboard_assets");
  StoredMark mark;
  mark.connection = conn.change_mark().connection;
  auto version = db::query_int64(conn, "PRAGMA data_version");
  const auto scenes = conn.row_changes_counted("script_storyboards");
  const auto assets = conn.row_changes_counted("script_storyboard_assets");
  if (mark.connection == 0 || !version || !*version || !scenes || !assets) return std::nullopt;
  mark.others_version = **version;
  mark.scenes_changed = *scenes;
  mark.assets_changed = *assets;
  return mark;
}

// A view with its answer, once one was asked for.
struct KeptView {
  StoredMark mark;
  std::shared_ptr<const EpisodeMaterial> material;
  std::shared_ptr<const StoryboardView> view;
  std::optional<json::JsonText> answer;
};
std::list<KeptView> g_views;  // under g_kept_mutex, the newest first

struct Found {
  std::shared_ptr<const StoryboardView> view;
  std::optional<json::JsonText> answer;
};

std::optional<Found> find_view(const StoredMark& mark,
                               const std::shared_ptr<const EpisodeMaterial>& m, bool answer) {
  std::lock_guard lock(g_kept_mutex);
  for (auto it = g_views.begin(); it != g_views.end(); ++it) {
    if (it->mark != mark || it->material != m) continue;
    g_views.splice(g_views.begin(), g_views, it);
    return Found{it->view, answer ? it->answer : std::nullopt};
  }
  return std::nullopt;
}

void keep_view(KeptView kept) {
  std::lock_guard lock(g_kept_mutex);
  for (auto it = g_views.begin(); it != g_views.end(); ++it) {
    if (it->mark.connection != kept.mark.connection ||
        it->material->chapter_id != kept.material->chapter_id)
      continue;
    // The same view written for the first time: its answer joins it.
    if (it->view == kept.view && !kept.answer) kept.answer = std::move(it->answer);
    g_views.erase(it);
    break;
  }
  g_views.push_front(std::move(kept));
  if (g_views.size() > kMostKept) g_views.pop_back();
}

bool writing(db::Connection& conn) {
  return conn.raw() && sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_WRITE;
}

// The view, and its answer when `answer`; both kept for the next call.
db::Result<Found> kept_read(db::Connection& conn, std::int64_t draft_id, std::int64_t chapter_id,
                            bool answer) {
  auto material = kept_episode_material(conn, draft_id, chapter_id);
  if (!material) return std::unexpected(std::move(material.error()));
  const auto before = writing(conn) ? std::nullopt : stored_mark(conn);
  std::optional<Found> found;
  if (before) found = find_view(*before, *material, answer);
  if (found && (!answer || found->answer)) return std::move(*found);
  if (!found) {
    auto view = build_storyboard_view(conn, **material);
    if (!view) return std::unexpected(std::move(view.error()));
    found = Found{std::make_shared<const StoryboardView>(std::move(*view)), std::nullopt};
  }
  if (answer) found->answer = write_storyboard_view(*found->view);
  // Kept only when nothing moved while it was read.
  if (before && !writing(conn) && stored_mark(conn) == before)
    keep_view(KeptView{*before, *material, found->view, found->answer});
  return std::move(*found);
}

}  // namespace

db::Result<json::JsonText> kept_storyboard_answer(db::Connection& conn, std::int64_t draft_id,
                                                  std::int64_t chapter_id) {
  auto read = kept_read(conn, draft_id, chapter_id, true);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(*read->answer);
}

db::Result<std::shared_ptr<const StoryboardView>> kept_storyboard_view(db::Connection& conn,
                                                                       std::int64_t draft_id,
                                                                       std::int64_t chapter_id) {
  auto read = kept_read(conn, draft_id, chapter_id, false);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->view);
}

db::Result<std::shared_ptr<const EpisodeMaterial>> kept_episode_material(db::Connection& conn,
                                                                         std::int64_t draft_id,
                                                                         std::int64_t chapter_id) {
  const auto writing = [&] {
    return conn.raw() && sqlite3_txn_state(conn.raw(), "main") == SQLITE_TXN_WRITE;
  };
  if (writing()) return fresh_material(conn, draft_id, chapter_id);
  const auto before = read_mark(conn);
  if (!before) return fresh_material(conn, draft_id, chapter_id);
  if (auto kept = find_kept(*before, draft_id, chapter_id)) return kept;
  auto material = fresh_material(conn, draft_id, chapter_id);
  if (!material) return material;
  // Kept only when nothing moved while it was read.
  if (!writing() && read_mark(conn) == before) keep(Kept{*before, draft_id, chapter_id, *material});
  return material;
}

}  // namespace quillstead::screenplay::storyboard
