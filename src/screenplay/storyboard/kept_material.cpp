#include "screenplay/storyboard/kept_material.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/read_mark.h"
#include "screenplay/storyboard/store.h"
#include "screenplay/storyboard/view.h"

namespace quillstead::screenplay::storyboard {
namespace {

// The chapter columns the episode, its place among the live episodes and the
// card texts as of it are read from.
const std::initializer_list<std::string_view> kChapterColumns = {
    "title", "sort", "volume_id", "content", "script_lines", "draft_id", "deleted_at"};
const std::initializer_list<std::string_view> kDraftColumns = {"kind", "deleted_at"};
// What the reading order reads of the volumes.
const std::initializer_list<std::string_view> kVolumeColumns = {"draft_id", "sort"};
// Every table the material reads; any change of these rows may change it.
// The script's tables first, then the cards'.
const db::MarkedTable kMaterialTables[] = {
    {"chapters", &kChapterColumns},
    {"drafts", &kDraftColumns},
    {"volumes", &kVolumeColumns},
    {"script_adaptations"},
    {"script_sources"},
    {"entities"},
    {"entity_fields"},
    {"entity_aliases"},
    {"entity_links"},
    {"custom_entity_types"},
    {"relation_note_affinities"},
};
constexpr std::size_t kCardTablesAt = 5;
// The card tables the names of the cards are read from, beside the cards'.
constexpr std::size_t kAliasesAt = 7;
constexpr std::size_t kTypesAt = 9;
// Besides the material, all a view is built from.
const db::MarkedTable kStoredTables[] = {{"script_storyboards"}, {"script_storyboard_assets"}};
// Places in a mark of kStoredTables: the connection, the file's data
// version, then each table's count.
constexpr std::size_t kVersionAt = 1;
constexpr std::size_t kScenesAt = 2;
constexpr std::size_t kAssetsAt = 3;

std::uint64_t connection_of(const db::ReadMark& mark) {
  return static_cast<std::uint64_t>(mark[0]);
}

struct Kept {
  db::ReadMark mark;
  std::int64_t draft = 0;
  std::int64_t chapter = 0;
  std::shared_ptr<const BuiltMaterial> built;
};
// A few episodes, the newest first: a window shows one episode at a time and
// now and then goes back to another.
constexpr std::size_t kMostKept = 4;
std::mutex g_kept_mutex;
std::list<Kept> g_kept;

struct FoundMaterial {
  std::shared_ptr<const BuiltMaterial> same;  // read at this mark
  std::shared_ptr<const BuiltMaterial> last;  // this episode on this connection before
  db::ReadMark last_mark;
};

// Which of the material's rows stayed as they were between two marks of
// kMaterialTables on one connection, with nothing committed elsewhere.
SinceBuilt unchanged_between(const db::ReadMark& from, const db::ReadMark& to) {
  constexpr std::size_t kTablesAt = 2;
  if (from.size() != std::size(kMaterialTables) + kTablesAt || to.size() != from.size() ||
      connection_of(from) != connection_of(to) || from[1] != to[1])
    return {};
  const auto same = [&](std::size_t first, std::size_t end) {
    return std::equal(from.begin() + kTablesAt + first, from.begin() + kTablesAt + end,
                      to.begin() + kTablesAt + first);
  };
  return {same(0, kCardTablesAt), same(kCardTablesAt, std::size(kMaterialTables)),
          same(kCardTablesAt, kCardTablesAt + 1) && same(kAliasesAt, kAliasesAt + 1) &&
              same(kTypesAt, kTypesAt + 1)};
}

FoundMaterial find_kept(const db::ReadMark& mark, std::int64_t draft, std::int64_t chapter) {
  std::lock_guard lock(g_kept_mutex);
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
    if (connection_of(it->mark) != connection_of(mark) || it->draft != draft ||
        it->chapter != chapter)
      continue;
    if (it->mark != mark) return {nullptr, it->built, it->mark};
    g_kept.splice(g_kept.begin(), g_kept, it);
    return {it->built, nullptr, {}};
  }
  return {};
}

void keep(Kept kept) {
  std::lock_guard lock(g_kept_mutex);
  std::erase_if(g_kept, [&](const Kept& k) {
    return connection_of(k.mark) == connection_of(kept.mark) && k.draft == kept.draft &&
           k.chapter == kept.chapter;
  });
  g_kept.push_front(std::move(kept));
  if (g_kept.size() > kMostKept) g_kept.pop_back();
}

std::shared_ptr<const EpisodeMaterial> material_of(std::shared_ptr<const BuiltMaterial> built) {
  const EpisodeMaterial* m = &built->material;
  return std::shared_ptr<const EpisodeMaterial>(std::move(built), m);
}

db::Result<std::shared_ptr<const BuiltMaterial>> fresh_material(db::Connection& conn,
                                                                std::int64_t draft,
                                                                std::int64_t chapter,
                                                                const BuiltMaterial* last,
                                                                SinceBuilt since) {
  auto m = build_episode_material(conn, draft, chapter, last, since);
  if (!m) return std::unexpected(std::move(m.error()));
  return std::make_shared<const BuiltMaterial>(std::move(*m));
}

// Something built for an episode, with the mark and the material it was
// built at. A material gone since cannot come back at the same place: the
// weak pointer no longer locks.
template <class T>
struct BuiltAt {
  std::shared_ptr<const T> value;
  db::ReadMark mark;
  std::weak_ptr<const EpisodeMaterial> material;
  bool for_material(const std::shared_ptr<const EpisodeMaterial>& m) const {
    return value && material.lock() == m;
  }
  bool at(const db::ReadMark& at_mark, const std::shared_ptr<const EpisodeMaterial>& m) const {
    return for_material(m) && mark == at_mark;
  }
};

// The last view once one was asked for, and the parts of the last answer,
// each built at this read's mark or before, the start of the next one after
// a change. The answer itself is not kept: it is moved out whole to the
// page, and the parts give it again for the cost of one copy.
struct KeptView {
  db::ReadMark mark;
  std::shared_ptr<const EpisodeMaterial> material;
  BuiltAt<StoryboardView> view;
  BuiltAt<AnswerParts> parts;
};
std::list<KeptView> g_views;  // under g_kept_mutex, the newest first

struct Found {
  BuiltAt<StoryboardView> view;
  BuiltAt<AnswerParts> parts;
  std::optional<json::JsonText> answer;
};

bool same_episode(const KeptView& k, std::uint64_t connection, std::int64_t chapter) {
  return connection_of(k.mark) == connection && k.material->chapter_id == chapter;
}

// What is kept of the episode on this connection.
Found find_view(const db::ReadMark& mark, const std::shared_ptr<const EpisodeMaterial>& m) {
  std::lock_guard lock(g_kept_mutex);
  for (auto it = g_views.begin(); it != g_views.end(); ++it) {
    if (!same_episode(*it, connection_of(mark), m->chapter_id)) continue;
    if (it->mark == mark && it->material == m) g_views.splice(g_views.begin(), g_views, it);
    return Found{it->view, it->parts, {}};
  }
  return {};
}

void keep_view(KeptView kept) {
  std::lock_guard lock(g_kept_mutex);
  for (auto it = g_views.begin(); it != g_views.end(); ++it) {
    if (!same_episode(*it, connection_of(kept.mark), kept.material->chapter_id)) continue;
    // The same read asked for the other form: the two join.
    if (!kept.view.value ||
        (it->view.at(kept.mark, kept.material) && !kept.view.at(kept.mark, kept.material)))
      kept.view = std::move(it->view);
    if (!kept.parts.value ||
        (it->parts.at(kept.mark, kept.material) && !kept.parts.at(kept.mark, kept.material)))
      kept.parts = std::move(it->parts);
    g_views.erase(it);
    break;
  }
  g_views.push_front(std::move(kept));
  if (g_views.size() > kMostKept) g_views.pop_back();
}

// The scenes of `chapter` whose stored rows may differ between marks `from`
// and `to` of one connection, when nothing but stores of scenes through it
// came between; none when the rows are to be proven.
std::optional<std::vector<std::string>> touched_between(const db::ReadMark& from,
                                                        const db::ReadMark& to,
                                                        std::int64_t chapter) {
  if (from.size() != std::size(kStoredTables) + 2 || to.size() != from.size() ||
      connection_of(from) != connection_of(to) || from[kVersionAt] != to[kVersionAt] ||
      from[kAssetsAt] != to[kAssetsAt] || to[kScenesAt] < from[kScenesAt])
    return std::nullopt;
  auto stores =
      scenes_stored_between(connection_of(to), static_cast<std::uint64_t>(from[kScenesAt]),
                            static_cast<std::uint64_t>(to[kScenesAt]));
  if (!stores) return std::nullopt;
  std::vector<std::string> out;
  for (auto& s : *stores)
    if (s.chapter_id == chapter) out.push_back(std::move(s.scene_id));
  return out;
}

// The view, or the answer when `answer`; kept for the next call.
db::Result<Found> kept_read(db::Connection& conn, std::int64_t draft_id, std::int64_t chapter_id,
                            bool answer) {
  // One snapshot for the whole read: its marks and rows agree, and the file
  // is locked once instead of for each statement.
  std::optional<db::Transaction> snapshot;
  if (!conn.in_transaction())
    if (auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly))
      snapshot.emplace(std::move(*begun));
  auto material = kept_episode_material(conn, draft_id, chapter_id);
  if (!material) return std::unexpected(std::move(material.error()));
  const auto before = db::writing(conn) ? std::nullopt : db::read_mark(conn, kStoredTables);
  Found found;
  if (before) found = find_view(*before, *material);
  if (answer && before && found.parts.at(*before, *material)) {
    found.answer = write_answer_parts((*material)->label, *found.parts.value);
    return found;
  }
  if (!answer && before && found.view.at(*before, *material)) return found;
  if (answer) {
    const auto& last = found.parts;
    std::optional<std::vector<std::string>> touched;
    if (before && last.value) touched = touched_between(last.mark, *before, chapter_id);
    auto written =
        write_storyboard_answer(conn, **material, last.value.get(),
                                {touched ? &*touched : nullptr, last.for_material(*material)});
    if (!written) return std::unexpected(std::move(written.error()));
    found.answer = std::move(written->text);
    found.parts = {std::move(written->parts), before.value_or(db::ReadMark{}), *material};
  } else {
    const auto& last = found.view;
    std::optional<std::vector<std::string>> touched;
    if (before && last.for_material(*material))
      touched = touched_between(last.mark, *before, chapter_id);
    auto view = touched ? rebuild_storyboard_view(conn, **material, *last.value, *touched)
                        : build_storyboard_view(conn, **material);
    if (!view) return std::unexpected(std::move(view.error()));
    found.view = {std::make_shared<const StoryboardView>(std::move(*view)),
                  before.value_or(db::ReadMark{}), *material};
  }
  // Kept only when nothing moved while it was read.
  if (before && !db::writing(conn) && db::read_mark(conn, kStoredTables) == before)
    keep_view(KeptView{*before, *material, found.view, found.parts});
  return found;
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
  return std::move(read->view.value);
}

db::Result<std::shared_ptr<const EpisodeMaterial>> kept_episode_material(db::Connection& conn,
                                                                         std::int64_t draft_id,
                                                                         std::int64_t chapter_id) {
  const auto before = db::writing(conn) ? std::nullopt : db::read_mark(conn, kMaterialTables);
  FoundMaterial found;
  if (before) found = find_kept(*before, draft_id, chapter_id);
  if (found.same) return material_of(std::move(found.same));
  const auto since =
      before && found.last ? unchanged_between(found.last_mark, *before) : SinceBuilt{};
  auto built = fresh_material(conn, draft_id, chapter_id, found.last.get(), since);
  if (!built) return std::unexpected(std::move(built.error()));
  // Kept only when nothing moved while it was read.
  if (before && !db::writing(conn) && db::read_mark(conn, kMaterialTables) == before)
    keep(Kept{*before, draft_id, chapter_id, *built});
  return material_of(std::move(*built));
}

}  // namespace quillstead::screenplay::storyboard
