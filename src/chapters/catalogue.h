// The catalogue of one draft: its volumes in order, each with its live
// chapters, and the chapters in no volume in a last group "未分卷". Also the
// book order of live chapters, which many readers walk.
//
// The catalogue is two queries (volumes, then every chapter of the draft)
// grouped in memory; the text of a novel chapter is never read here, only a
// screenplay episode's, for its scene list. The novel query and the order
// queries read the book's catalogue index alone. Where the book has its
// volume index, a novel draft's catalogue text is read volume by volume
// instead and written as it is read.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/change_status.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "json/writer.h"
#include "work/drafts.h"

namespace quillstead::chapters {

using ai::change_status_text;
using ai::ChangeStatus;

// The stored word; anything else is a Database failure.
std::expected<ChangeStatus, AppError> parse_change_status(std::string_view stored);

struct ScriptSceneRef {
  std::string id;
  std::string title;
  friend bool operator==(const ScriptSceneRef&, const ScriptSceneRef&) = default;
};

struct CatalogueChapter {
  std::int64_t id = 0;
  std::optional<std::int64_t> volume_id;
  std::string title;
  std::int64_t word_count = 0;
  ChangeStatus change_status = ChangeStatus::New;
  std::optional<std::int64_t> arc_id;
  std::optional<std::vector<ScriptSceneRef>> script_scenes;  // screenplay drafts only
  bool has_adaptations = false;                              // written only when true
};

struct CatalogueVolume {
  std::optional<std::int64_t> id;  // none for the group of chapters in no volume
  std::string title;
  std::vector<CatalogueChapter> chapters;
};

inline constexpr std::string_view kUnassignedVolumeTitle = "未分卷";

nlohmann::ordered_json catalogue_chapter_json(const CatalogueChapter& chapter);
// The same entry as text, appended to `out`, for answers written as they go.
void append_chapter_entry(std::string& out, const CatalogueChapter& chapter);
nlohmann::ordered_json catalogue_volume_json(const CatalogueVolume& volume);
nlohmann::ordered_json catalogue_json(const std::vector<CatalogueVolume>& volumes);

using work::draft_is_script;

// Whether the live draft's volumes and chapters are kept in a file of its
// own rather than in the file of `conn` (false for a draft that is deleted or
// that this file does not list).
std::expected<bool, AppError> draft_has_own_file(db::Connection& conn, std::int64_t draft_id);

// The chapter's arc when the arc and its parent are both live, else NULL;
// `chapter` is the alias of the chapter row in the surrounding query.
std::string live_arc_subquery(std::string_view chapter);

struct LiveChapter {
  std::int64_t id = 0;
  std::int64_t draft_id = 0;
  friend bool operator==(const LiveChapter&, const LiveChapter&) = default;
};

// Every live chapter of the book, or of one draft, in book order: drafts by
// (sort, id), chapters in a volume before those in none, volumes by
// (sort, id), chapters by (sort, id). A chapter whose volume is gone sorts
// with those in no volume.
std::expected<std::vector<LiveChapter>, AppError> find_live_chapters(
    db::Connection& conn, std::optional<std::int64_t> draft_id);

// The catalogue order of the draft's live chapters.
std::expected<std::vector<std::int64_t>, AppError> draft_chapter_ids(db::Connection& conn,
                                                                     std::int64_t draft_id);

std::expected<std::vector<CatalogueVolume>, AppError> load_draft_catalogue(db::Connection& conn,
                                                                           std::int64_t draft_id);
// The catalogue's text, byte for byte what catalogue_json of the loaded
// catalogue writes, written as the rows are read. The last one written is
// kept and given again while the file is unchanged; after this connection
// changed only some chapter rows, only their entries are written again. `adapted`, when given, is
// the set of chapters that have adaptations, as mark_adaptations sets it.
std::expected<void, AppError> write_draft_catalogue(db::Connection& conn, std::int64_t draft_id,
                                                    const std::unordered_set<std::int64_t>* adapted,
                                                    json::TextWriter& out);
// Drops the catalogue kept by write_draft_catalogue: once its book is closed
// no connection can match it again.
void forget_remembered_catalogue();
// The chapter query of the catalogue of a novel or a screenplay draft, ?1
// the draft: exposed so that its plan can be checked.
std::string_view catalogue_query(bool script);
// The query of one volume's chapters of a novel draft (?1 the draft, ?2 the
// volume), through the book's volume index: exposed for the same check.
std::string_view volume_chapters_query();

// Sets has_adaptations exactly for the chapters in `adapted`.
void mark_adaptations(std::vector<CatalogueVolume>& volumes,
                      const std::unordered_set<std::int64_t>& adapted);

}  // namespace quillstead::chapters
