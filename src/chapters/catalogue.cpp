#include "chapters/catalogue.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "chapters/script_scenes.h"
#include "db/row_sink.h"
#include "json/writer.h"
#include "reading_order/reading_order.h"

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
  auto order = read_reading_order(conn, draft_id, VolumeMatch::AnyDraft);
  if (!order) return std::unexpected(std::move(order.error()));
  std::vector<LiveChapter> chapters;
  chapters.reserve(order->size());
  for (const auto& c : *order) chapters.push_back(LiveChapter{c.id, c.draft_id});
  return chapters;
}

std::expected<std::vector<std::int64_t>, AppError> draft_chapter_ids(db::Connection& conn,
                                                                     std::int64_t draft_id) {
  return read_draft_order(conn, draft_id);
}

namespace {

// Both read the catalogue index alone for a novel draft; an episode's text
// is read too, for its scene list.
constexpr std::string_view kNovelCatalogueQuery =
    "SELECT c.id, c.volume_id, c.title, c.word_count, c.arc_id, c.change_status, c.sort "
    "FROM live_chapters c WHERE c.draft_id = ?1 ORDER BY c.sort, c.id";
constexpr std::string_view kScriptCatalogueQuery =
    "SELECT c.id, c.volume_id, c.title, c.word_count, c.arc_id, c.change_status, c.sort, "
    "c.content, c.script_lines FROM live_chapters c WHERE c.draft_id = ?1 ORDER BY c.sort, c.id";
// One chapter's row as the catalogue reads it, followed by where it stands:
// its draft and whether it is deleted.
constexpr std::string_view kNovelChapterQuery =
    "SELECT c.id, c.volume_id, c.title, c.word_count, c.arc_id, c.change_status, c.sort, "
    "c.draft_id, c.deleted_at IS NULL FROM chapters c WHERE c.id = ?1";
constexpr std::string_view kScriptChapterQuery =
    "SELECT c.id, c.volume_id, c.title, c.word_count, c.arc_id, c.change_status, c.sort, "
    "c.content, c.script_lines, c.draft_id, c.deleted_at IS NULL FROM chapters c WHERE c.id = ?1";
constexpr int kFirstPlaceColumn[2] = {7, 9};  // novel, screenplay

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

namespace {

// What a chapter's entry is written from besides its own row: the draft's
// kind, its live arcs and its adapted chapters.
struct CatalogueContext {
  bool is_script = false;
  std::unordered_set<std::int64_t> live_arcs;
  std::unordered_set<std::int64_t> own_adapted;
  const std::unordered_set<std::int64_t>* adapted = nullptr;
};

// The chapter of a catalogue row (the columns of catalogue_query), from a
// statement or from the values "qs_rows" hands over.
template <class Row>
std::expected<CatalogueChapter, AppError> read_catalogue_chapter(const Row& row,
                                                                 const CatalogueContext& context) {
  CatalogueChapter c;
  c.id = row.int64(0);
  c.volume_id = row.optional_int64(1);
  c.word_count = row.int64(3);
  // A chapter keeps its arc only while the arc and its parent are live; with
  // none live the column is not read at all.
  if (!context.live_arcs.empty())
    if (auto arc = row.optional_int64(4); arc && context.live_arcs.contains(*arc)) c.arc_id = arc;
  auto status = parse_change_status(row.text_view(5));
  if (!status) return std::unexpected(status.error());
  c.change_status = *status;
  if (context.is_script) {
    // Read in place: the texts are only looked at while the row stands.
    const std::string_view content = row.is_null(7) ? std::string_view() : row.text_view(7);
    const auto stored =
        row.is_null(8) ? std::nullopt : std::optional<std::string_view>(row.text_view(8));
    c.script_scenes = list_stored_script_scenes(content, stored);
  }
  c.has_adaptations = !context.adapted->empty() && context.adapted->contains(c.id);
  return c;
}

// The place of a chapter in the catalogue's order; none when its sort is not
// an integer, which no patch can then compare.
template <class Row>
std::optional<std::int64_t> integer_sort(const Row& row, int column = 6) {
  if (row.column_type(column) != SQLITE_INTEGER) return std::nullopt;
  return row.int64(column);
}

// Walks the draft's volumes, then its chapters in catalogue order, as both
// readings of the catalogue take them. `on_volume(id, title)` comes once per
// volume, in order; `on_chapter(volume, chapter, row)` names the index of
// the chapter's volume (none for a chapter in no volume of the draft) and
// hands the row for what the chapter leaves out (its title, column 2, read
// in place; its sort).
// `context.adapted`, when given, is the set of adapted chapters in place of
// the one this file's adaptation table holds.
// The place of each volume in the catalogue by its id: a draft has few, so
// a sorted list searched per chapter costs less than hashing; when their ids
// lie close together, as a book's mostly do, a table over the ids' range
// answers without a search.
class VolumePlaces {
 public:
  void add(std::int64_t id) { places_.emplace_back(id, places_.size()); }
  void seal() {
    std::ranges::sort(places_);
    if (places_.empty()) return;
    least_ = places_.front().first;
    const auto span = static_cast<__int128>(places_.back().first) - least_;
    if (span >= 4 * static_cast<__int128>(places_.size()) + 64) return;
    slot_.assign(static_cast<std::size_t>(span) + 1, kNone);
    for (const auto& [id, place] : places_)
      slot_[static_cast<std::size_t>(id - least_)] = static_cast<std::uint32_t>(place);
  }
  std::optional<std::size_t> find(std::int64_t id) const {
    if (!slot_.empty()) {
      if (id < least_ || static_cast<__int128>(id) - least_ >= static_cast<__int128>(slot_.size()))
        return std::nullopt;
      const std::uint32_t place = slot_[static_cast<std::size_t>(id - least_)];
      return place == kNone ? std::nullopt : std::optional<std::size_t>(place);
    }
    const auto at = std::ranges::lower_bound(places_, std::pair{id, std::size_t{0}});
    if (at == places_.end() || at->first != id) return std::nullopt;
    return at->second;
  }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::vector<std::pair<std::int64_t, std::size_t>> places_;
  std::int64_t least_ = 0;
  std::vector<std::uint32_t> slot_;  // the place by id - least_, when dense
};

// The live arcs, and the adapted chapters unless the caller gave them.
std::expected<void, AppError> read_catalogue_sets(db::Connection& conn, CatalogueContext& context) {
  if (auto r = read_ids(conn, kLiveArcsQuery, context.live_arcs); !r)
    return std::unexpected(r.error());
  if (!context.adapted) {
    if (!context.is_script)
      if (auto r = read_ids(conn, kAdaptedChaptersQuery, context.own_adapted); !r)
        return std::unexpected(r.error());
    context.adapted = &context.own_adapted;
  }
  return {};
}

template <class OnVolume, class OnChapter>
std::expected<void, AppError> walk_catalogue(db::Connection& conn, std::int64_t draft_id,
                                             CatalogueContext& context, OnVolume&& on_volume,
                                             OnChapter&& on_chapter) {
  VolumePlaces volume_at;
  if (auto r = db::for_each_row(
          conn, "SELECT id, title FROM volumes WHERE draft_id = ?1 ORDER BY sort, id",
          [&](const db::Statement& row) {
            volume_at.add(row.int64(0));
            on_volume(row.int64(0), row.text_view(1));
          },
          draft_id);
      !r)
    return std::unexpected(r.error());
  volume_at.seal();
  if (auto r = read_catalogue_sets(conn, context); !r) return r;

  return db::for_each_row(
      conn, catalogue_query(context.is_script),
      [&](const db::Statement& row) -> std::expected<void, AppError> {
        auto c = read_catalogue_chapter(row, context);
        if (!c) return std::unexpected(c.error());
        on_chapter(c->volume_id ? volume_at.find(*c->volume_id) : std::nullopt, *c, row);
        return {};
      },
      draft_id);
}

using namespace std::string_view_literals;

void append_optional_id(std::string& out, const std::optional<std::int64_t>& id) {
  if (id) {
    json::append_json_integer(out, *id);
  } else {
    out += "null"sv;
  }
}

// The fixed members of a chapter's entry, put together on the stack so the
// answer grows three times per chapter rather than a dozen.
class EntryPiece {
 public:
  EntryPiece& text(std::string_view s) {
    std::memcpy(end_, s.data(), s.size());
    end_ += s.size();
    return *this;
  }
  EntryPiece& integer(std::int64_t value) {
    end_ = std::to_chars(end_, bytes_ + sizeof bytes_, value).ptr;
    return *this;
  }
  EntryPiece& optional_id(const std::optional<std::int64_t>& id) {
    return id ? integer(*id) : text("null"sv);
  }
  void append_to(std::string& out) const {
    out.append(bytes_, static_cast<std::size_t>(end_ - bytes_));
  }

 private:
  char bytes_[160];  // the longest piece, all its integers at 20 digits, is under 120
  char* end_ = bytes_;
};

// The text of catalogue_chapter_json, member for member.
void append_catalogue_chapter(std::string& out, const CatalogueChapter& chapter,
                              std::string_view title) {
  EntryPiece head;
  head.text(R"({"id":)"sv)
      .integer(chapter.id)
      .text(R"(,"volumeId":)"sv)
      .optional_id(chapter.volume_id)
      .text(R"(,"title":)"sv)
      .append_to(out);
  json::append_json_string(out, title);
  // The status texts are plain ASCII words, written as JSON as they are.
  EntryPiece tail;
  tail.text(R"(,"wordCount":)"sv)
      .integer(chapter.word_count)
      .text(R"(,"changeStatus":")"sv)
      .text(change_status_text(chapter.change_status))
      .text(R"(","arcId":)"sv)
      .optional_id(chapter.arc_id)
      .append_to(out);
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
  if (chapter.has_adaptations) out += R"(,"hasAdaptations":true)"sv;
  out += '}';
}

}  // namespace

void append_chapter_entry(std::string& out, const CatalogueChapter& chapter) {
  append_catalogue_chapter(out, chapter, chapter.title);
}

std::expected<std::vector<CatalogueVolume>, AppError> load_draft_catalogue(db::Connection& conn,
                                                                           std::int64_t draft_id) {
  auto is_script = draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(is_script.error());
  std::vector<CatalogueVolume> volumes;
  std::vector<CatalogueChapter> unassigned;
  CatalogueContext context;
  context.is_script = *is_script;
  auto walked = walk_catalogue(
      conn, draft_id, context,
      [&](std::int64_t id, std::string_view title) {
        volumes.push_back({id, std::string(title), {}});
      },
      [&](std::optional<std::size_t> volume, CatalogueChapter& c, const db::Statement& row) {
        c.title = row.text_view(2);
        (volume ? volumes[*volume].chapters : unassigned).push_back(std::move(c));
      });
  if (!walked) return std::unexpected(walked.error());
  if (!unassigned.empty())
    volumes.push_back({std::nullopt, std::string(kUnassignedVolumeTitle), std::move(unassigned)});
  return volumes;
}

namespace {

// The last catalogue written, for the next read of the file: the page asks
// for it again on many steps that change nothing, and after a save that
// changed one chapter's row only that chapter's entry is written again. One
// for the whole process; the mark names its connection, and a change by any
// connection to the file gives another mark.
struct RememberedChapter {
  std::int64_t id = 0;
  std::optional<std::int64_t> volume_id;
  std::optional<std::int64_t> sort;
  std::size_t begin = 0, length = 0;  // the entry's bytes in the text
};
struct RememberedCatalogue {
  db::ChangeMark mark;
  std::int64_t others_version = 0;  // the file's data version as other connections left it
  std::uint64_t rows_watched = 0;   // where the connection's row watch stood
  std::int64_t draft_id = 0;
  std::optional<std::unordered_set<std::int64_t>> adapted;
  CatalogueContext context;  // its `adapted` is not kept
  std::string text;
  std::vector<RememberedChapter> chapters;                   // in the text's order
  std::unordered_map<std::int64_t, std::size_t> chapter_at;  // made when first needed
};
constexpr std::size_t kMostRememberedBytes = 8u << 20;
// Past this many changed rows a whole reading costs about the same: each
// entry written again moves the text after it.
constexpr std::size_t kMostPatchedChapters = 16;
std::mutex g_catalogue_mutex;
std::optional<RememberedCatalogue> g_catalogue;
// The bytes of the last catalogue's entries, for the next one's scratch text;
// a hint only, bounded.
std::atomic<std::size_t> g_last_catalogue_bytes{0};
std::atomic<std::size_t> g_last_catalogue_chapters{0};  // the same for its list of pieces
constexpr std::size_t kMostChaptersHint = 1u << 20;
constexpr std::size_t kMostScratchHint = 16u << 20;

// The tables a catalogue is written from. A change to a chapter row is
// followed row by row; any other change writes the catalogue again.
constexpr std::string_view kChaptersTable = "chapters";
void watch_catalogue_rows(db::Connection& conn) {
  conn.watch_rows({kChaptersTable, "volumes", "arcs", "drafts", "script_adaptations"});
}

bool same_adapted(const std::optional<std::unordered_set<std::int64_t>>& kept,
                  const std::unordered_set<std::int64_t>* adapted) {
  return adapted ? kept && *kept == *adapted : !kept;
}

std::optional<std::int64_t> others_data_version(db::Connection& conn) {
  auto version = db::query_int64(conn, "PRAGMA data_version");
  if (!version) return std::nullopt;
  return *version;
}

// The chapters whose rows this connection changed since the catalogue was
// remembered, when nothing else it is written from changed.
std::optional<std::vector<std::int64_t>> changed_chapters(const db::Connection& conn,
                                                          const RememberedCatalogue& kept) {
  auto changes = conn.row_changes_since(kept.rows_watched);
  if (!changes) return std::nullopt;
  std::vector<std::int64_t> ids;
  for (const db::RowChange& change : *changes) {
    if (change.table != 0 || change.op != SQLITE_UPDATE || change.old_rowid != change.new_rowid)
      return std::nullopt;
    ids.push_back(change.new_rowid);
  }
  std::ranges::sort(ids);
  const auto [last, end] = std::ranges::unique(ids);
  ids.erase(last, end);
  if (ids.size() > kMostPatchedChapters) return std::nullopt;
  return ids;
}

// Brings the remembered text up to the rows as they stand when only rows
// of its own chapters changed, each keeping its place (volume and sort);
// false, with nothing changed, when the catalogue must be read again.
bool patch_remembered(db::Connection& conn, RememberedCatalogue& kept, const db::ChangeMark& mark) {
  if (kept.mark.connection != mark.connection || conn.in_transaction()) return false;
  auto others = others_data_version(conn);
  if (!others || *others != kept.others_version) return false;
  auto ids = changed_chapters(conn, kept);
  if (!ids) return false;
  struct Entry {
    std::size_t chapter;  // in kept.chapters
    std::string text;
  };
  std::vector<Entry> entries;
  const bool script = kept.context.is_script;
  // Made for the first patch: most texts are given again unchanged or not
  // at all.
  if (kept.chapter_at.empty()) {
    kept.chapter_at.reserve(kept.chapters.size());
    for (std::size_t i = 0; i < kept.chapters.size(); ++i)
      kept.chapter_at.emplace(kept.chapters[i].id, i);
  }
  for (std::int64_t id : *ids) {
    const auto at = kept.chapter_at.find(id);
    if (at == kept.chapter_at.end()) return false;
    const RememberedChapter& was = kept.chapters[at->second];
    auto row = conn.cached(script ? kScriptChapterQuery : kNovelChapterQuery);
    if (!row) return false;
    row->bind(1, id);
    if (auto stepped = row->step(); !stepped || !*stepped) return false;
    const int place = kFirstPlaceColumn[script ? 1 : 0];
    if (row->int64(place) != kept.draft_id || row->int64(place + 1) == 0 ||
        row->optional_int64(1) != was.volume_id || !was.sort || integer_sort(*row) != was.sort)
      return false;
    auto chapter = read_catalogue_chapter(*row, kept.context);
    if (!chapter) return false;
    Entry entry{at->second, {}};
    append_catalogue_chapter(entry.text, *chapter, row->text_view(2));
    entries.push_back(std::move(entry));
  }
  std::ranges::sort(entries, {}, &Entry::chapter);
  // In place, from the last entry back, so that each moves only the text
  // after it and the places before it still hold.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    const RememberedChapter& c = kept.chapters[e->chapter];
    kept.text.replace(c.begin, c.length, e->text);
  }
  // The entries after each written one move by the change in its length.
  std::ptrdiff_t shift = 0;
  auto next = entries.begin();
  for (std::size_t i = 0; i < kept.chapters.size() && (shift != 0 || next != entries.end()); ++i) {
    RememberedChapter& c = kept.chapters[i];
    c.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.begin) + shift);
    if (next != entries.end() && next->chapter == i) {
      shift +=
          static_cast<std::ptrdiff_t>(next->text.size()) - static_cast<std::ptrdiff_t>(c.length);
      c.length = next->text.size();
      ++next;
    }
  }
  kept.mark = mark;
  kept.rows_watched = conn.rows_watched();
  return true;
}

// The catalogue's order alone: the columns before the title in the
// catalogue index, so no text is decoded.
constexpr std::string_view kNovelOrderQuery =
    "SELECT c.id, c.volume_id, c.sort FROM live_chapters c WHERE c.draft_id = ?1 "
    "ORDER BY c.sort, c.id";
// Past this many changed chapter rows the whole reading costs about the same:
// each is looked up on its own.
constexpr std::size_t kMostRereadChapters = 64;
constexpr std::size_t kVolumesTable = 1;

// The chapters (by id, ascending) whose rows this connection changed since
// the catalogue was remembered, when besides them only volumes changed.
std::optional<std::vector<std::int64_t>> changed_since(const db::Connection& conn,
                                                       const RememberedCatalogue& kept) {
  auto changes = conn.row_changes_since(kept.rows_watched);
  if (!changes) return std::nullopt;
  std::vector<std::int64_t> ids;
  for (const db::RowChange& change : *changes) {
    if (change.table == kVolumesTable) continue;
    if (change.table != 0) return std::nullopt;
    if (change.op != SQLITE_INSERT) ids.push_back(change.old_rowid);
    if (change.op != SQLITE_DELETE) ids.push_back(change.new_rowid);
  }
  std::ranges::sort(ids);
  const auto [last, end] = std::ranges::unique(ids);
  ids.erase(last, end);
  if (ids.size() > kMostRereadChapters) return std::nullopt;
  return ids;
}

// After a change to the volumes or to the place of some chapters, the text
// is put together again in the new order: the volumes as they stand, each
// unchanged chapter's entry as it was (its own fields are all it holds), and
// the changed chapters' entries written from their rows. False, with nothing
// changed, when the catalogue must be read again.
bool reassemble_remembered(db::Connection& conn, RememberedCatalogue& kept,
                           const db::ChangeMark& mark) {
  if (kept.context.is_script || kept.mark.connection != mark.connection || conn.in_transaction())
    return false;
  auto others = others_data_version(conn);
  if (!others || *others != kept.others_version) return false;
  auto changed = changed_since(conn, kept);
  if (!changed) return false;
  // Where each remembered chapter is, by id: a plain table over the ids'
  // range when they are dense, as a book's mostly are, else the map.
  constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::int64_t least = std::numeric_limits<std::int64_t>::max(), most = 0;
  for (const RememberedChapter& c : kept.chapters) {
    least = std::min(least, c.id);
    most = std::max(most, c.id);
  }
  std::vector<std::uint32_t> slot;
  const std::size_t count = kept.chapters.size();
  if (count > 0 && static_cast<__int128>(most) - least < 4 * static_cast<__int128>(count) + 1024) {
    slot.assign(static_cast<std::size_t>(most - least) + 1, kNone);
    for (std::size_t i = 0; i < count; ++i)
      slot[static_cast<std::size_t>(kept.chapters[i].id - least)] = static_cast<std::uint32_t>(i);
  } else if (kept.chapter_at.empty()) {
    kept.chapter_at.reserve(count);
    for (std::size_t i = 0; i < count; ++i) kept.chapter_at.emplace(kept.chapters[i].id, i);
  }
  const auto remembered_at = [&](std::int64_t id) -> std::optional<std::size_t> {
    if (!slot.empty()) {
      if (id < least || id > most) return std::nullopt;
      const std::uint32_t at = slot[static_cast<std::size_t>(id - least)];
      return at == kNone ? std::nullopt : std::optional<std::size_t>(at);
    }
    const auto at = kept.chapter_at.find(id);
    return at == kept.chapter_at.end() ? std::nullopt : std::optional(at->second);
  };
  struct Entry {
    RememberedChapter chapter;
    bool fresh = false;  // its bytes are in `fresh`, else in the kept text
  };
  struct VolumeText {
    std::optional<std::int64_t> id;
    std::string_view title;
    std::vector<Entry> chapters;
  };
  std::vector<std::string> titles;
  std::vector<VolumeText> volumes;
  std::unordered_map<std::int64_t, std::size_t> volume_at;
  if (auto r = db::for_each_row(
          conn, "SELECT id, title FROM volumes WHERE draft_id = ?1 ORDER BY sort, id",
          [&](const db::Statement& row) {
            volume_at.emplace(row.int64(0), volumes.size());
            titles.emplace_back(row.text_view(1));
            volumes.push_back({row.int64(0), {}, {}});
          },
          kept.draft_id);
      !r)
    return false;
  for (std::size_t i = 0; i < volumes.size(); ++i) volumes[i].title = titles[i];
  VolumeText unassigned{std::nullopt, kUnassignedVolumeTitle, {}};
  std::string fresh;  // the entries written again
  const auto visit = [&](const db::Statement& row) -> std::expected<void, AppError> {
    const std::int64_t id = row.int64(0);
    Entry entry{{id, row.optional_int64(1), integer_sort(row, 2), 0, 0}};
    const auto at = remembered_at(id);
    if (at && !std::ranges::binary_search(*changed, id)) {
      const RememberedChapter& was = kept.chapters[*at];
      // An unchanged row holds its volume and sort; anything else means a
      // change went unseen, and the catalogue is read again.
      if (was.volume_id != entry.chapter.volume_id || was.sort != entry.chapter.sort)
        return std::unexpected(AppError::database("catalogue order moved unseen"));
      entry.chapter.begin = was.begin;
      entry.chapter.length = was.length;
    } else {
      auto full = conn.cached(kNovelChapterQuery);
      if (!full) return std::unexpected(full.error());
      full->bind(1, id);
      auto stepped = full->step();
      if (!stepped) return std::unexpected(stepped.error());
      if (!*stepped) return std::unexpected(AppError::database("catalogue chapter gone"));
      auto chapter = read_catalogue_chapter(*full, kept.context);
      if (!chapter) return std::unexpected(chapter.error());
      entry.fresh = true;
      entry.chapter.begin = fresh.size();
      append_catalogue_chapter(fresh, *chapter, full->text_view(2));
      entry.chapter.length = fresh.size() - entry.chapter.begin;
    }
    const auto v =
        entry.chapter.volume_id ? volume_at.find(*entry.chapter.volume_id) : volume_at.end();
    (v != volume_at.end() ? volumes[v->second] : unassigned).chapters.push_back(entry);
    return {};
  };
  if (!db::for_each_row(conn, kNovelOrderQuery, visit, kept.draft_id)) return false;
  if (!unassigned.chapters.empty()) volumes.push_back(std::move(unassigned));

  // Written as write_draft_catalogue writes it, straight into the text kept.
  std::string text;
  std::size_t bytes = kept.text.size() + fresh.size() + 2;
  for (const auto& v : volumes) bytes += v.title.size() + v.chapters.size() + 64;
  text.reserve(bytes);
  std::vector<RememberedChapter> placed;
  placed.reserve(kept.chapters.size() + 8);
  text += '[';
  bool first_volume = true;
  for (const auto& v : volumes) {
    text += first_volume ? R"({"id":)"sv : R"(,{"id":)"sv;
    first_volume = false;
    append_optional_id(text, v.id);
    text += R"(,"title":)"sv;
    json::append_json_string(text, v.title);
    text += R"(,"chapters":[)"sv;
    bool first = true;
    for (Entry e : v.chapters) {
      if (!first) text += ',';
      first = false;
      const std::string_view from = e.fresh ? std::string_view(fresh) : kept.text;
      const std::size_t begin = text.size();
      text.append(from.substr(e.chapter.begin, e.chapter.length));
      e.chapter.begin = begin;
      placed.push_back(e.chapter);
    }
    text += "]}"sv;
  }
  text += ']';
  kept.text = std::move(text);
  kept.chapters = std::move(placed);
  kept.chapter_at.clear();
  kept.mark = mark;
  kept.rows_watched = conn.rows_watched();
  return true;
}

bool remembered_catalogue(db::Connection& conn, const db::ChangeMark& mark, std::int64_t draft_id,
                          const std::unordered_set<std::int64_t>* adapted, json::TextWriter& out) {
  if (mark.connection == 0) return false;
  std::lock_guard lock(g_catalogue_mutex);
  if (!g_catalogue || g_catalogue->draft_id != draft_id ||
      !same_adapted(g_catalogue->adapted, adapted))
    return false;
  if (g_catalogue->mark != mark && !patch_remembered(conn, *g_catalogue, mark) &&
      !reassemble_remembered(conn, *g_catalogue, mark))
    return false;
  out.reserve(out.size() + g_catalogue->text.size());
  out.raw(g_catalogue->text);
  return true;
}

// The chapters led by their volume, for a catalogue written volume by volume
// as it is read. A book opened only to read, or written by a program that
// drops the index, has none; its catalogue is read in book order.
constexpr std::string_view kVolumeIndexQuery =
    "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'quillstead_chapters_volume'";
// ?2 the volume: its live chapters from the index alone, taken inside SQLite
// in the index's order, which is (sort, id): a step and column calls per row
// cost more than reading it.
constexpr std::string_view kVolumeChaptersQuery =
    "SELECT qs_rows(c.id, c.volume_id, c.title, c.word_count, c.arc_id, c.change_status, c.sort) "
    "FROM chapters c INDEXED BY quillstead_chapters_volume "
    "WHERE c.draft_id = ?1 AND c.deleted_at IS NULL AND c.volume_id = ?2 "
    "AND EXISTS (SELECT 1 FROM drafts d WHERE d.id = ?1 AND d.deleted_at IS NULL)";
// The volumes the draft's live chapters name, one at a time in the index's
// order, each found by a seek past the last: a few seeks, not a walk.
constexpr std::string_view kFirstNamedVolumeQuery =
    "SELECT c.volume_id FROM chapters c INDEXED BY quillstead_chapters_volume "
    "WHERE c.draft_id = ?1 AND c.deleted_at IS NULL AND c.volume_id IS NOT NULL "
    "ORDER BY c.volume_id LIMIT 1";
constexpr std::string_view kNextNamedVolumeQuery =
    "SELECT c.volume_id FROM chapters c INDEXED BY quillstead_chapters_volume "
    "WHERE c.draft_id = ?1 AND c.deleted_at IS NULL AND c.volume_id > ?2 "
    "ORDER BY c.volume_id LIMIT 1";
constexpr std::string_view kInNoVolumeQuery =
    "SELECT 1 FROM chapters c INDEXED BY quillstead_chapters_volume "
    "WHERE c.draft_id = ?1 AND c.deleted_at IS NULL AND c.volume_id IS NULL LIMIT 1";
// The live chapters in no volume of the draft, in order.
constexpr std::string_view kUnassignedChaptersQuery =
    "SELECT c.id, c.volume_id, c.title, c.word_count, c.arc_id, c.change_status, c.sort "
    "FROM live_chapters c WHERE c.draft_id = ?1 AND (c.volume_id IS NULL OR c.volume_id NOT IN "
    "(SELECT id FROM volumes WHERE draft_id = ?1)) ORDER BY c.sort, c.id";
// Past this many volumes named by chapters the catalogue is read in book
// order: the seeks would cost more than the walk.
constexpr std::size_t kMostNamedVolumes = 4096;
// ?1 the draft: all its live chapters from the volume index in one walk, by
// volume and in each volume in the index's order.
constexpr std::string_view kChaptersByVolumeQuery =
    "SELECT qs_rows(c.id, c.volume_id, c.title, c.word_count, c.arc_id, c.change_status, c.sort) "
    "FROM chapters c INDEXED BY quillstead_chapters_volume "
    "WHERE c.draft_id = ?1 AND c.deleted_at IS NULL "
    "AND EXISTS (SELECT 1 FROM drafts d WHERE d.id = ?1 AND d.deleted_at IS NULL)";

struct DraftVolume {
  std::int64_t id = 0;
  std::string title;
};

// Whether some live chapter of the draft is in none of `volumes` (by id,
// ascending); none when a chapter names a volume by a value that is not an
// integer, or too many volumes, and the catalogue is read in book order.
std::expected<std::optional<bool>, AppError> has_unassigned(
    db::Connection& conn, std::int64_t draft_id, const std::vector<std::int64_t>& volumes) {
  auto none = db::exists(conn, kInNoVolumeQuery, draft_id);
  if (!none) return std::unexpected(none.error());
  bool unassigned = *none;
  auto first = db::bound(conn, kFirstNamedVolumeQuery, draft_id);
  if (!first) return std::unexpected(first.error());
  auto next = conn.cached(kNextNamedVolumeQuery);
  if (!next) return std::unexpected(next.error());
  db::Statement* at = &*first;
  for (std::size_t named = 0;; ++named) {
    auto row = at->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return unassigned;
    if (at->column_type(0) != SQLITE_INTEGER || named == kMostNamedVolumes)
      return std::optional<bool>();
    const std::int64_t id = at->int64(0);
    unassigned = unassigned || !std::ranges::binary_search(volumes, id);
    next->reset();
    next->bind(1, draft_id).bind(2, id);
    at = &*next;
  }
}

// Takes the rows of kChaptersByVolumeQuery for volumes listed in the order
// of their ids into `text`, as the answer writes them: each volume as its
// first chapter comes, the empty ones between. Stops at a chapter in none.
class ByVolumeId final : public db::RowSink {
 public:
  ByVolumeId(const std::vector<DraftVolume>& volumes, const CatalogueContext& context,
             std::string& text, std::vector<RememberedChapter>* placed)
      : volumes_(volumes), context_(context), text_(text), placed_(placed) {}

  bool take(const db::RowValues& row) override {
    if (!open_ || row.column_type(1) != SQLITE_INTEGER || row.int64(1) != volumes_[next_ - 1].id)
      if (!open_volume_of(row)) return false;
    auto c = read_catalogue_chapter(row, context_);
    if (!c) {
      failed = std::move(c.error());
      return false;
    }
    if (count++ != counted_) text_ += ',';
    const std::size_t begin = text_.size();
    append_catalogue_chapter(text_, *c, row.text_view(2));
    if (placed_)
      placed_->push_back({c->id, c->volume_id, integer_sort(row), begin, text_.size() - begin});
    return true;
  }
  // The volumes after the last chapter's, empty, and the list closed.
  void finish() {
    close();
    while (next_ < volumes_.size()) empty(volumes_[next_++]);
    if (!any_) text_ += '[';
    text_ += ']';
  }

  bool opened() const { return any_; }

  std::optional<AppError> failed;
  bool unplaced = false;  // a chapter in no volume of the list
  std::size_t count = 0;

 private:
  bool open_volume_of(const db::RowValues& row) {
    close();
    unplaced = row.column_type(1) != SQLITE_INTEGER;
    if (unplaced) return false;
    const std::int64_t id = row.int64(1);
    while (next_ < volumes_.size() && volumes_[next_].id < id) empty(volumes_[next_++]);
    unplaced = next_ == volumes_.size() || volumes_[next_].id != id;
    if (unplaced) return false;
    open(volumes_[next_++]);
    return true;
  }
  void open(const DraftVolume& v) {
    text_ += any_ ? R"(,{"id":)"sv : R"([{"id":)"sv;
    any_ = true;
    json::append_json_integer(text_, v.id);
    text_ += R"(,"title":)"sv;
    json::append_json_string(text_, v.title);
    text_ += R"(,"chapters":[)"sv;
    counted_ = count;
    open_ = true;
  }
  void close() {
    if (!open_) return;
    text_ += "]}"sv;
    open_ = false;
  }
  void empty(const DraftVolume& v) {
    open(v);
    close();
  }

  const std::vector<DraftVolume>& volumes_;
  const CatalogueContext& context_;
  std::string& text_;
  std::vector<RememberedChapter>* placed_;
  std::size_t next_ = 0;     // the first volume not yet written
  std::size_t counted_ = 0;  // the chapters before the open volume's
  bool open_ = false;
  bool any_ = false;  // a volume written
};

// The catalogue in one walk of the volume index, for volumes whose order is
// that of their ids, as a book's mostly is: no seek or statement per volume.
// Written whole into `text` (the kept copy, when one is kept) and then into
// `out`. False, with nothing written, when the file has no volume index or
// a live chapter is in none of the volumes.
std::expected<bool, AppError> write_by_volume_id(db::Connection& conn, std::int64_t draft_id,
                                                 const std::vector<DraftVolume>& volumes,
                                                 const CatalogueContext& context,
                                                 json::TextWriter& out, std::string& text,
                                                 std::vector<RememberedChapter>* placed,
                                                 std::size_t start, std::size_t& count) {
  // The index is named in the text: without it the statement fails, when
  // prepared or, prepared before it was dropped, at its first step, and the
  // volumes are read as the other ways read them (which report any other
  // failure).
  auto walk = conn.cached(kChaptersByVolumeQuery);
  if (!walk) return false;
  walk->bind(1, draft_id);
  const std::size_t placed_before = placed ? placed->size() : 0;
  text.clear();
  text.reserve(g_last_catalogue_bytes.load(std::memory_order_relaxed) + 64);
  ByVolumeId sink(volumes, context, text, placed);
  std::expected<void, AppError> r;
  {
    const db::TakingRows taking(sink);
    r = walk->run();
  }
  if (sink.failed) return std::unexpected(std::move(*sink.failed));
  if (sink.unplaced) {
    text.clear();
    if (placed) placed->resize(placed_before);
    return false;
  }
  if (!r && sink.count == 0 && !sink.opened()) {
    text.clear();
    return false;
  }
  if (!r) return std::unexpected(r.error());
  sink.finish();
  out.raw(text);
  if (placed) {
    const std::size_t at = out.size() - text.size() - start;
    for (auto p = placed->begin() + static_cast<std::ptrdiff_t>(placed_before); p != placed->end();
         ++p)
      p->begin += at;
  }
  count += sink.count;
  return true;
}

// The catalogue written straight into `out`, volume by volume, each
// chapter's entry as its row comes, its place noted in `placed` (from
// `start`) when given; false, with nothing written, when the file has no
// volume index or its volumes cannot be followed by it. `text` holds what
// was written when it was first written there whole.
std::expected<bool, AppError> write_by_volume(db::Connection& conn, std::int64_t draft_id,
                                              CatalogueContext& context, json::TextWriter& out,
                                              std::string& text,
                                              std::vector<RememberedChapter>* placed,
                                              std::size_t start, std::size_t& count) {
  // Rows without an order come in the index's order unless this asks for
  // the reverse.
  auto reversed = db::query_int64(conn, "PRAGMA reverse_unordered_selects");
  if (!reversed) return std::unexpected(reversed.error());
  if (reversed->value_or(0) != 0) return false;
  std::vector<DraftVolume> volumes;
  if (auto r = db::for_each_row(
          conn, "SELECT id, title FROM volumes WHERE draft_id = ?1 ORDER BY sort, id",
          [&](const db::Statement& row) {
            volumes.push_back({row.int64(0), std::string(row.text_view(1))});
          },
          draft_id);
      !r)
    return std::unexpected(r.error());
  if (auto r = read_catalogue_sets(conn, context); !r) return std::unexpected(r.error());
  if (std::ranges::adjacent_find(volumes, std::ranges::greater_equal{}, &DraftVolume::id) ==
      volumes.end()) {
    auto whole =
        write_by_volume_id(conn, draft_id, volumes, context, out, text, placed, start, count);
    if (!whole || *whole) return whole;
  }
  auto indexed = db::exists(conn, kVolumeIndexQuery);
  if (!indexed) return std::unexpected(indexed.error());
  if (!*indexed) return false;
  std::vector<std::int64_t> ids;
  ids.reserve(volumes.size());
  for (const DraftVolume& v : volumes) ids.push_back(v.id);
  std::ranges::sort(ids);
  auto unassigned = has_unassigned(conn, draft_id, ids);
  if (!unassigned) return std::unexpected(unassigned.error());
  if (!*unassigned) return false;

  const auto write_chapter = [&](const auto& row) -> std::expected<void, AppError> {
    auto c = read_catalogue_chapter(row, context);
    if (!c) return std::unexpected(c.error());
    ++count;
    const std::size_t begin = out.raw_with(
        [&](std::string& text) { append_catalogue_chapter(text, *c, row.text_view(2)); });
    if (placed)
      placed->push_back(
          {c->id, c->volume_id, integer_sort(row), begin - start, out.size() - begin});
    return {};
  };
  struct VolumeRows final : db::RowSink {
    explicit VolumeRows(decltype(write_chapter)& write) : write(write) {}
    bool take(const db::RowValues& row) override {
      auto r = write(row);
      if (!r) failed = std::move(r.error());
      return r.has_value();
    }
    decltype(write_chapter)& write;
    std::optional<AppError> failed;
  } sink(write_chapter);
  out.begin_array();
  for (const DraftVolume& v : volumes) {
    out.begin_object();
    out.key("id");
    out.integer(v.id);
    out.key("title");
    out.string(v.title);
    out.key("chapters");
    out.begin_array();
    {
      const db::TakingRows taking(sink);
      auto r = db::execute(conn, kVolumeChaptersQuery, draft_id, v.id);
      if (sink.failed) return std::unexpected(std::move(*sink.failed));
      if (!r) return std::unexpected(r.error());
    }
    out.end_array();
    out.end_object();
  }
  if (**unassigned) {
    auto rows = db::bound(conn, kUnassignedChaptersQuery, draft_id);
    if (!rows) return std::unexpected(rows.error());
    // Written only when a chapter comes, as the reading in book order does.
    bool opened = false;
    if (auto r = db::for_each_row(*rows,
                                  [&](const db::Statement& row) -> std::expected<void, AppError> {
                                    if (!opened) {
                                      opened = true;
                                      out.begin_object();
                                      out.key("id");
                                      out.null();
                                      out.key("title");
                                      out.string(kUnassignedVolumeTitle);
                                      out.key("chapters");
                                      out.begin_array();
                                    }
                                    return write_chapter(row);
                                  });
        !r)
      return std::unexpected(r.error());
    if (opened) {
      out.end_array();
      out.end_object();
    }
  }
  out.end_array();
  return true;
}

// The catalogue read in book order: each chapter's text is written as its
// row comes, into `scratch` reserved at the size of the last catalogue; the
// volumes then take their chapters' pieces in order, into an answer
// reserved once at its size.
std::expected<void, AppError> write_in_book_order(db::Connection& conn, std::int64_t draft_id,
                                                  CatalogueContext& context, json::TextWriter& out,
                                                  std::vector<RememberedChapter>* placed,
                                                  std::size_t start, std::string& scratch,
                                                  std::size_t& count) {
  // Each chapter's piece of the scratch, in the rows' order, in one list
  // reserved at the last catalogue's count; a volume holds only its
  // chapters' places in that list.
  std::vector<RememberedChapter> pieces;
  struct VolumeText {
    std::optional<std::int64_t> id;
    std::string title;
    std::vector<std::uint32_t> chapters;
  };
  std::vector<VolumeText> volumes;
  VolumeText unassigned{std::nullopt, std::string(kUnassignedVolumeTitle), {}};
  scratch.reserve(g_last_catalogue_bytes.load(std::memory_order_relaxed));
  pieces.reserve(g_last_catalogue_chapters.load(std::memory_order_relaxed));
  auto walked = walk_catalogue(
      conn, draft_id, context,
      [&](std::int64_t id, std::string_view title) {
        volumes.push_back({id, std::string(title), {}});
      },
      [&](std::optional<std::size_t> volume, CatalogueChapter& c, const db::Statement& row) {
        const std::size_t begin = scratch.size();
        append_catalogue_chapter(scratch, c, row.text_view(2));
        (volume ? volumes[*volume] : unassigned)
            .chapters.push_back(static_cast<std::uint32_t>(pieces.size()));
        pieces.push_back({c.id, c.volume_id, integer_sort(row), begin, scratch.size() - begin});
      });
  count = pieces.size();
  if (!walked) return walked;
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
    for (const std::uint32_t at : v.chapters) {
      const RememberedChapter& p = pieces[at];
      out.raw(std::string_view(scratch).substr(p.begin, p.length));
      if (placed)
        placed->push_back({p.id, p.volume_id, p.sort, out.size() - start - p.length, p.length});
    }
    out.end_array();
    out.end_object();
  }
  out.end_array();
  return {};
}

}  // namespace

std::expected<void, AppError> write_draft_catalogue(db::Connection& conn, std::int64_t draft_id,
                                                    const std::unordered_set<std::int64_t>* adapted,
                                                    json::TextWriter& out) {
  auto is_script = draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(is_script.error());
  // Taken after a read of the file, so that another connection's commit
  // before it is seen in the mark.
  const auto mark = conn.change_mark();
  if (remembered_catalogue(conn, mark, draft_id, adapted, out)) return {};
  // Inside a transaction the rows may yet be rolled back, and a rollback
  // leaves the connection's change count where it was.
  const bool remember = mark.connection != 0 && !conn.in_transaction();
  std::int64_t others_version = 0;
  if (remember) {
    watch_catalogue_rows(conn);
    // Without it the text is still remembered, for an unchanged file only.
    others_version = others_data_version(conn).value_or(-1);
  }
  const std::uint64_t rows_watched = conn.rows_watched();
  const std::size_t start = out.size();

  CatalogueContext context;
  context.is_script = *is_script;
  context.adapted = adapted;
  std::vector<RememberedChapter> placed;
  if (remember) placed.reserve(g_last_catalogue_chapters.load(std::memory_order_relaxed));
  std::size_t chapters = 0;
  // Not kept past the call: one kept by each worker thread would stay after
  // the book is closed.
  std::string scratch;
  std::expected<bool, AppError> by_volume = false;
  if (!context.is_script) {
    // The last catalogue's size, a little over, so that the answer grows once.
    out.reserve(out.size() + g_last_catalogue_bytes.load(std::memory_order_relaxed) + 64);
    by_volume = write_by_volume(conn, draft_id, context, out, scratch, remember ? &placed : nullptr,
                                start, chapters);
  }
  std::expected<void, AppError> walked;
  if (!by_volume)
    walked = std::unexpected(std::move(by_volume.error()));
  else if (!*by_volume)
    walked = write_in_book_order(conn, draft_id, context, out, remember ? &placed : nullptr, start,
                                 scratch, chapters);
  // The entries' bytes, for the next call's hint.
  const std::size_t entry_bytes = by_volume && *by_volume ? out.size() - start : scratch.size();
  if (walked && remember) {
    auto written = out.text().substr(start);
    std::size_t lead = 0;
    if (written.starts_with(',')) {
      written.remove_prefix(1);
      lead = 1;
    }
    std::lock_guard lock(g_catalogue_mutex);
    g_catalogue.reset();
    if (written.size() <= kMostRememberedBytes) {
      // A scratch is done with: its pages, already touched and mostly big
      // enough, take the copy kept; one written whole by volume is that copy.
      if (!(*by_volume && scratch.size() == written.size())) scratch.assign(written);
      RememberedCatalogue kept{mark,
                               others_version,
                               rows_watched,
                               draft_id,
                               adapted ? std::optional(*adapted) : std::nullopt,
                               {context.is_script, std::move(context.live_arcs),
                                std::move(context.own_adapted), nullptr},
                               std::move(scratch),
                               std::move(placed),
                               {}};
      if (lead)
        for (RememberedChapter& c : kept.chapters) --c.begin;
      g_catalogue = std::move(kept);
      // The context's set pointer must follow the entry to its place.
      g_catalogue->context.adapted =
          g_catalogue->adapted ? &*g_catalogue->adapted : &g_catalogue->context.own_adapted;
    }
  }
  // A little over, so that a catalogue grown by a chapter fits too.
  g_last_catalogue_bytes.store(std::min(entry_bytes + entry_bytes / 16, kMostScratchHint),
                               std::memory_order_relaxed);
  g_last_catalogue_chapters.store(std::min(chapters + chapters / 16 + 1, kMostChaptersHint),
                                  std::memory_order_relaxed);
  return walked;
}

std::string_view catalogue_query(bool script) {
  return script ? kScriptCatalogueQuery : kNovelCatalogueQuery;
}

std::string_view volume_chapters_query() { return kVolumeChaptersQuery; }

void forget_remembered_catalogue() {
  std::lock_guard lock(g_catalogue_mutex);
  g_catalogue.reset();
}

void mark_adaptations(std::vector<CatalogueVolume>& volumes,
                      const std::unordered_set<std::int64_t>& adapted) {
  for (auto& v : volumes)
    for (auto& c : v.chapters) c.has_adaptations = adapted.contains(c.id);
}

}  // namespace quillstead::chapters
