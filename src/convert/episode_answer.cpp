#include "convert/episode_answer.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/scene_write.h"
#include "db/read_mark.h"
#include "json/writer.h"
#include "screenplay/plan_store.h"
#include "script/conversion_undo.h"
#include "script/episode_plan.h"
#include "text/hash.h"
#include "weave/script_story.h"
#include "work/draft_companion.h"

namespace quillstead::convert {

namespace {

bool ranges_overlap(const std::pair<std::uint64_t, std::uint64_t>& a,
                    const std::pair<std::uint64_t, std::uint64_t>& b) {
  return a.first < b.second && b.first < a.second;
}

// Whether another episode of the draft was made from an overlapping part of
// the same novel chapters.
std::expected<bool, AppError> has_duplicate_source(db::Connection& conn,
                                                   const script::ScriptEpisode& episode) {
  auto sources = weave::load_script_sources(conn, episode.draft_id);
  if (!sources) return std::unexpected(std::move(sources.error()));
  auto own = sources->find(episode.chapter_id);
  if (own == sources->end()) return false;
  for (const auto& [other_id, chapters] : *sources) {
    if (other_id == episode.chapter_id || chapters.empty()) continue;
    bool shares = std::ranges::any_of(chapters, [&](std::int64_t c) {
      return std::ranges::find(own->second, c) != own->second.end();
    });
    if (!shares) continue;
    auto other = script::load_script_episode(conn, other_id, false);
    if (!other) return std::unexpected(std::move(other.error()));
    if (!episode.source_range || !other->source_range ||
        ranges_overlap(*episode.source_range, *other->source_range))
      return true;
  }
  return false;
}

void append_span(std::string& out, const std::optional<script::SourceRange>& span) {
  if (!span) {
    out += "null";
    return;
  }
  out += "{\"start\":";
  json::append_json_integer(out, static_cast<std::int64_t>(span->first));
  out += ",\"end\":";
  json::append_json_integer(out, static_cast<std::int64_t>(span->second));
  out += '}';
}

void write_span(json::TextWriter& out, const std::optional<script::SourceRange>& span) {
  out.raw_with([&](std::string& text) { append_span(text, span); });
}

void write_optional_text(json::TextWriter& out, const std::optional<std::string>& text) {
  if (text)
    out.string(*text);
  else
    out.null();
}

std::string_view block_type_word(script::BlockType type) {
  switch (type) {
    case script::BlockType::Plain:
      return "plain";
    case script::BlockType::Action:
      return "action";
    case script::BlockType::Speech:
      return "speech";
    case script::BlockType::Flash:
      return "flash";
    case script::BlockType::Transition:
      return "transition";
  }
  return "action";
}

// A block as the writer writes it, member by member: most of a scene's
// text, whose names and type words need no escaping, so written as they are.
void append_block(std::string& out, const script::Block& block) {
  out += "{\"type\":\"";
  out += block_type_word(block.type);
  out += "\",\"text\":";
  json::append_json_string(out, block.text);
  out += ",\"entityId\":";
  if (block.entity_id)
    json::append_json_integer(out, *block.entity_id);
  else
    out += "null";
  out += ",\"source\":";
  append_span(out, block.source);
  out += '}';
}

using BlockSpans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A scene as it was written before an edit: its blocks with their JSON.
struct WrittenBefore {
  const script::Scene& scene;
  std::string_view text;
  const BlockSpans& spans;
};

// `before`: the same scene as last written, whose blocks equal to this
// scene's at the same place are copied, not written again (a block's JSON
// is a function of the block alone). Each block's place goes to `spans`.
void write_scene(json::TextWriter& out, const script::Scene& scene,
                 const WrittenBefore* before = nullptr, BlockSpans* spans = nullptr) {
  out.begin_object();
  out.key("id");
  out.string(scene.id);
  out.key("heading");
  out.string(scene.heading);
  out.key("slug");
  if (scene.slug) {
    out.begin_object();
    out.key("time");
    out.string(scene.slug->time);
    out.key("place");
    out.string(scene.slug->place);
    out.end_object();
  } else {
    out.null();
  }
  out.key("cast");
  out.begin_array();
  for (const auto& entry : scene.cast) {
    if (const auto* id = std::get_if<std::int64_t>(&entry))
      out.integer(*id);
    else
      out.string(std::get<std::string>(entry));
  }
  out.end_array();
  out.key("blocks");
  out.begin_array();
  for (std::size_t i = 0; i < scene.blocks.size(); ++i) {
    const auto& block = scene.blocks[i];
    const bool same = before && i < before->scene.blocks.size() && i < before->spans.size() &&
                      before->scene.blocks[i] == block;
    const std::size_t begin = out.raw_with([&](std::string& text) {
      if (same) {
        const auto [from, to] = before->spans[i];
        text.append(before->text.substr(from, to - from));
      } else {
        append_block(text, block);
      }
    });
    if (spans)
      spans->emplace_back(static_cast<std::uint32_t>(begin),
                          static_cast<std::uint32_t>(out.size()));
  }
  out.end_array();
  out.key("source");
  write_span(out, scene.source);
  out.key("sourceProseHash");
  write_optional_text(out, scene.source_prose_hash);
  out.key("manualEdited");
  out.boolean(scene.manual_edited);
  out.end_object();
}

void write_span_map(json::TextWriter& out,
                    const std::map<std::string, screenplay::Utf16Range>& spans) {
  out.begin_object();
  for (const auto& [key, span] : spans) {
    out.key(key);
    write_span(out, span);
  }
  out.end_object();
}

std::expected<void, AppError> write_source(json::TextWriter& out,
                                           const screenplay::SourceMapping& source) {
  out.begin_object();
  out.key("chapterId");
  if (source.chapter_id)
    out.integer(*source.chapter_id);
  else
    out.null();
  out.key("title");
  write_optional_text(out, source.title);
  out.key("text");
  out.string(source.text);
  out.key("selection");
  write_span(out, source.selection);
  out.key("status");
  out.string(source.status);
  if (!source.changed_chapters.empty()) {
    out.key("changedChapters");
    out.begin_array();
    for (const auto& title : source.changed_chapters) out.string(title);
    out.end_array();
  }
  if (!source.parts.empty()) {
    auto parts = script::source_parts_json(source.parts);
    if (!parts) return std::unexpected(std::move(parts.error()));
    out.key("parts");
    out.raw(*parts);
  }
  if (source.detached_work) {
    out.key("detachedWork");
    out.string(*source.detached_work);
  }
  out.key("staleSceneIds");
  out.begin_array();
  for (const auto& id : source.stale_scene_ids) out.string(id);
  out.end_array();
  out.key("scenes");
  write_span_map(out, source.scenes);
  out.key("anchors");
  write_span_map(out, source.anchors);
  out.end_object();
  return {};
}

}  // namespace

namespace {

// What load_script_episode reads; any change of these rows may change it.
const std::initializer_list<std::string_view> kChapterColumns = {"title", "content", "script_lines",
                                                                 "draft_id", "deleted_at"};
const std::initializer_list<std::string_view> kDraftColumns = {"kind", "fidelity", "deleted_at"};
const db::MarkedTable kEpisodeTables[] = {{"chapters", &kChapterColumns},
                                          {"drafts", &kDraftColumns},
                                          {"script_adaptations"},
                                          {"script_sources"}};

struct KeptEpisode {
  db::ReadMark mark;
  std::int64_t chapter = 0;
  std::shared_ptr<const WrittenEpisode> written;
};
// A window shows one episode at a time and now and then goes back to another.
constexpr std::size_t kMostKeptEpisodes = 4;
std::mutex g_kept_mutex;
std::list<KeptEpisode> g_kept;  // the newest first

struct Found {
  std::shared_ptr<const WrittenEpisode> same;  // read at this mark
  std::shared_ptr<const WrittenEpisode> last;  // this episode on this connection before
};

Found find_kept(const db::ReadMark& mark, std::int64_t chapter) {
  std::lock_guard lock(g_kept_mutex);
  for (auto it = g_kept.begin(); it != g_kept.end(); ++it) {
    if (it->chapter != chapter || it->mark[0] != mark[0]) continue;
    if (it->mark != mark) {
      // Replaced by the read that follows.
      auto last = std::move(it->written);
      g_kept.erase(it);
      return {nullptr, std::move(last)};
    }
    g_kept.splice(g_kept.begin(), g_kept, it);
    return {it->written, nullptr};
  }
  return {};
}

void keep(KeptEpisode kept) {
  std::lock_guard lock(g_kept_mutex);
  std::erase_if(g_kept, [&](const KeptEpisode& k) {
    return k.mark[0] == kept.mark[0] && k.chapter == kept.chapter;
  });
  g_kept.push_front(std::move(kept));
  if (g_kept.size() > kMostKeptEpisodes) g_kept.pop_back();
}

// Whether what was read since `mark` (read `steady`: in a snapshot) was
// read at it, and may be kept under it.
bool read_at(db::Connection& conn, std::span<const db::MarkedTable> tables,
             const db::ReadMark& mark, bool steady) {
  if (db::writing(conn)) return false;
  return (steady && db::reading_snapshot(conn)) || db::read_mark(conn, tables) == mark;
}

// Reads of one connection that a scene edit leaves as they were, kept
// while the tables each reads are unchanged.
template <class T>
class KeptRead {
 public:
  explicit KeptRead(std::span<const db::MarkedTable> tables) : tables_(tables) {}

  template <class Read>
  std::expected<T, AppError> get(db::Connection& conn, Read read) {
    if (db::writing(conn)) return read();
    const auto mark = db::read_mark(conn, tables_);
    if (!mark) return read();
    const bool steady = db::reading_snapshot(conn);
    {
      std::lock_guard lock(mutex_);
      for (const auto& [at, value] : kept_)
        if (at == *mark) return value;
    }
    auto value = read();
    if (!value || !read_at(conn, tables_, *mark, steady)) return value;
    std::lock_guard lock(mutex_);
    std::erase_if(kept_, [&](const auto& k) { return k.first[0] == (*mark)[0]; });
    kept_.emplace_front(*mark, *value);
    if (kept_.size() > kMostKeptEpisodes) kept_.pop_back();
    return value;
  }

 private:
  std::span<const db::MarkedTable> tables_;
  std::mutex mutex_;
  std::list<std::pair<db::ReadMark, T>> kept_;
};

const std::initializer_list<std::string_view> kPrimaryDraftColumns = {"id", "kind", "file", "sort",
                                                                      "deleted_at"};
const std::initializer_list<std::string_view> kDraftOwnerColumns = {"draft_id"};
const db::MarkedTable kPrimaryDraftTables[] = {{"drafts", &kPrimaryDraftColumns},
                                               {"volumes", &kDraftOwnerColumns},
                                               {"chapters", &kDraftOwnerColumns}};
const db::MarkedTable kUndoRecordTables[] = {{"meta"}};

std::expected<std::int64_t, AppError> kept_primary_draft_id(db::Connection& conn) {
  static KeptRead<std::int64_t> kept(kPrimaryDraftTables);
  return kept.get(conn, [&] { return work::primary_draft_id(conn); });
}

std::expected<std::optional<script::ConversionSummary>, AppError> kept_conversion_undo_state(
    db::Connection& conn) {
  static KeptRead<std::optional<script::ConversionUndo>> kept(kUndoRecordTables);
  auto record = kept.get(conn, [&] { return script::load_conversion_undo(conn); });
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return std::nullopt;
  // Whether it can be undone asks the files and the episodes: asked each time.
  return script::conversion_summary(**record, conn);
}

// What the source mapping reads of the episode; the rest of it is not asked.
class MappingInputs {
 public:
  // `slices`: those the scenes were read from, in step with them, if any.
  MappingInputs(const script::ScriptEpisode& e, const script::SceneSlices& slices)
      : chapter_id_(e.source_chapter_id),
        range_(e.source_range),
        snapshot_(e.source_snapshot),
        detached_(e.detached_source),
        parts_(e.source_parts),
        slices_(slices) {
    scenes_.reserve(e.scenes.size());
    for (const auto& scene : e.scenes) {
      std::vector<std::optional<script::SourceRange>> blocks;
      blocks.reserve(scene.blocks.size());
      for (const auto& block : scene.blocks) blocks.push_back(block.source);
      scenes_.push_back({scene.id, scene.source, scene.source_prose_hash, std::move(blocks)});
    }
  }

  bool fits(const script::ScriptEpisode& e, const script::SceneSlices& slices) const {
    const auto same_part = [](const script::SourcePart& a, const script::SourcePart& b) {
      return a.id == b.id && a.start == b.start && a.end == b.end && a.title == b.title &&
             a.hash == b.hash;
    };
    if (chapter_id_ != e.source_chapter_id || range_ != e.source_range ||
        detached_ != e.detached_source || scenes_.size() != e.scenes.size() ||
        snapshot_ != e.source_snapshot || !std::ranges::equal(parts_, e.source_parts, same_part))
      return false;
    // A scene read from the very same slice is the same but for its id:
    // its sources are its slice's bytes.
    const bool sliced = !slices_.empty() && slices.size() == slices_.size();
    for (std::size_t i = 0; i < scenes_.size(); ++i) {
      const auto& s = scenes_[i];
      const auto& scene = e.scenes[i];
      if (sliced && slices[i] == slices_[i]) {
        if (s.id != scene.id) return false;
        continue;
      }
      if (s.id != scene.id || s.source != scene.source || s.prose_hash != scene.source_prose_hash ||
          s.blocks.size() != scene.blocks.size())
        return false;
      for (std::size_t b = 0; b < s.blocks.size(); ++b)
        if (s.blocks[b] != scene.blocks[b].source) return false;
    }
    return true;
  }

  // Whether the novel chapter `id` is one the mapping may read.
  bool reads(std::int64_t id) const {
    return chapter_id_ == id ||
           std::ranges::any_of(parts_, [&](const script::SourcePart& p) { return p.id == id; });
  }

 private:
  struct SceneSource {
    std::string id;
    std::optional<script::SourceRange> source;
    std::optional<std::string> prose_hash;
    std::vector<std::optional<script::SourceRange>> blocks;
  };
  std::optional<std::int64_t> chapter_id_;
  std::optional<script::SourceRange> range_;
  std::string snapshot_;
  std::optional<std::pair<std::string, std::string>> detached_;
  std::vector<script::SourcePart> parts_;
  std::vector<SceneSource> scenes_;
  // Held, so that a slice read later cannot take the place of one of these.
  script::SceneSlices slices_;
};

// What current_episode_source reads of the novel: its chapters through the
// live view. The chapter log is the one the episode read keeps.
const db::MarkedTable kSourceTables[] = {{"chapters", &kChapterColumns},
                                         {"drafts", &kDraftColumns}};
constexpr std::size_t kSourceChaptersAt = 2;  // where the chapter log stands in a mark

// The mapping with the basis the page sends back with a rewrite: both a
// function of the episode's source and the novel's chapters.
struct MappedSource {
  screenplay::SourceMapping mapping;
  std::shared_ptr<const std::string> written;  // the mapping as the answer writes it
  std::optional<std::string> basis;
};

std::expected<MappedSource, AppError> map_source(const script::ScriptEpisode& episode,
                                                 db::Connection* novel) {
  auto mapping = screenplay::map_episode_sources(episode, novel);
  if (!mapping) return std::unexpected(std::move(mapping.error()));
  json::TextWriter written;
  if (auto r = write_source(written, *mapping); !r) return std::unexpected(std::move(r.error()));
  MappedSource out{std::move(*mapping), std::make_shared<const std::string>(written.text()),
                   std::nullopt};
  if (episode.source_chapter_id)
    out.basis = std::to_string(*episode.source_chapter_id) + ":" +
                text::text_fingerprint(episode.source_snapshot);
  return out;
}

struct KeptMapping {
  db::ReadMark mark;
  std::int64_t episode = 0;
  MappingInputs inputs;
  MappedSource mapped;
};
std::mutex g_mapping_mutex;
std::list<KeptMapping> g_mappings;  // the newest first

// Whether what was read at `then` holds at `now`: on the same connection,
// nothing committed through another, no other table changed, and no row of
// the chapter log (at `chapters_at`) that `reads` changed since.
template <class Reads>
bool holds_but_for(db::Connection& conn, const db::ReadMark& then, const db::ReadMark& now,
                   std::size_t chapters_at, Reads reads) {
  if (then.size() != now.size()) return false;
  for (std::size_t i = 0; i < then.size(); ++i)
    if (i != chapters_at && then[i] != now[i]) return false;
  const auto at = static_cast<std::uint64_t>(then[chapters_at]);
  if (at == static_cast<std::uint64_t>(now[chapters_at])) return true;
  const auto ids = conn.row_ids_since("chapters", kChapterColumns, at);
  return ids && std::ranges::none_of(*ids, reads);
}

// Whether a mapping read at its mark holds at `now`: an edit of the episode
// itself, a row of the same table, leaves it.
bool still_holds(db::Connection& novel, const KeptMapping& kept, const db::ReadMark& now) {
  return holds_but_for(novel, kept.mark, now, kSourceChaptersAt,
                       [&](std::int64_t id) { return kept.inputs.reads(id); });
}

// map_source, kept per connection of the novel while what it reads holds,
// or, read against no novel, while the episode's source is the same.
// `keepable`: the novel connection outlives the call.
std::expected<MappedSource, AppError> kept_source_mapping(const WrittenEpisode& written,
                                                          db::Connection* novel, bool keepable) {
  const auto& episode = written.episode;
  const auto read = [&] { return map_source(episode, novel); };
  if (novel && (!keepable || db::writing(*novel))) return read();
  // Empty against no novel: nothing is read then.
  db::ReadMark mark;
  bool steady = true;
  if (novel) {
    auto read_now = db::read_mark(*novel, kSourceTables);
    if (!read_now) return read();
    mark = std::move(*read_now);
    steady = db::reading_snapshot(*novel);
  }
  const auto same_reader = [&](const KeptMapping& k) {
    return k.episode == episode.chapter_id && k.mark.empty() == mark.empty() &&
           (mark.empty() || k.mark[0] == mark[0]);
  };
  {
    std::lock_guard lock(g_mapping_mutex);
    for (auto it = g_mappings.begin(); it != g_mappings.end(); ++it) {
      if (!same_reader(*it)) continue;
      if ((novel && !still_holds(*novel, *it, mark)) || !it->inputs.fits(episode, written.slices))
        break;
      // It holds here: the next look asks only for the changes after this.
      it->mark = mark;
      g_mappings.splice(g_mappings.begin(), g_mappings, it);
      return it->mapped;
    }
  }
  auto mapping = read();
  if (!mapping || (novel && !read_at(*novel, kSourceTables, mark, steady))) return mapping;
  std::lock_guard lock(g_mapping_mutex);
  std::erase_if(g_mappings, same_reader);
  g_mappings.push_front(KeptMapping{std::move(mark), episode.chapter_id,
                                    MappingInputs(episode, written.slices), *mapping});
  if (g_mappings.size() > kMostKeptEpisodes) g_mappings.pop_back();
  return mapping;
}

constexpr std::size_t kEpisodeChaptersAt =
    2;  // where the chapter log stands in kEpisodeTables' marks

// The duplicate-source answer of an episode, with what it was read for.
struct KeptDuplicate {
  db::ReadMark mark;
  std::int64_t episode = 0;
  std::int64_t draft = 0;
  std::optional<std::int64_t> source_chapter;
  std::optional<script::SourceRange> range;
  bool duplicate = false;
};
std::mutex g_duplicate_mutex;
std::list<KeptDuplicate> g_duplicates;  // the newest first

// has_duplicate_source, kept per connection while the draft's sources and
// adaptations hold and no other chapter changed: the episode's own edits
// leave it, as its own fields are looked at here. `mark`: kEpisodeTables'
// mark the episode was read at, none when not kept.
std::expected<bool, AppError> kept_duplicate_source(db::Connection& conn,
                                                    const script::ScriptEpisode& episode,
                                                    const std::optional<db::ReadMark>& mark) {
  if (!mark) return has_duplicate_source(conn, episode);
  const auto same_episode = [&](const KeptDuplicate& k) {
    return k.episode == episode.chapter_id && k.mark[0] == (*mark)[0];
  };
  {
    std::lock_guard lock(g_duplicate_mutex);
    for (auto it = g_duplicates.begin(); it != g_duplicates.end(); ++it) {
      if (!same_episode(*it)) continue;
      if (it->draft != episode.draft_id || it->source_chapter != episode.source_chapter_id ||
          it->range != episode.source_range ||
          !holds_but_for(conn, it->mark, *mark, kEpisodeChaptersAt,
                         [&](std::int64_t id) { return id != episode.chapter_id; }))
        break;
      it->mark = *mark;
      g_duplicates.splice(g_duplicates.begin(), g_duplicates, it);
      return it->duplicate;
    }
  }
  const bool steady = db::reading_snapshot(conn);
  auto duplicate = has_duplicate_source(conn, episode);
  if (!duplicate || !read_at(conn, kEpisodeTables, *mark, steady)) return duplicate;
  std::lock_guard lock(g_duplicate_mutex);
  std::erase_if(g_duplicates, same_episode);
  g_duplicates.push_front(KeptDuplicate{*mark, episode.chapter_id, episode.draft_id,
                                        episode.source_chapter_id, episode.source_range,
                                        *duplicate});
  if (g_duplicates.size() > kMostKeptEpisodes) g_duplicates.pop_back();
  return duplicate;
}

// Beyond this the slices are not kept: the episode is read whole each time.
constexpr std::size_t kMostSlicedBytes = std::size_t{32} << 20;

// What a read slice by slice gives beside the scenes.
struct Sliced {
  script::SceneSlices slices;  // none when read whole
  // Per scene: the scene of `last` it is, from the very same slice under the
  // same id, whose written text is its own.
  std::vector<std::optional<std::size_t>> written_at;
  // Per scene of `last` read again in place: its scene as it was, whose
  // unchanged blocks' JSON is taken.
  std::vector<std::optional<script::Scene>> replaced;
};

// Whether each kept slice is where it was: the scenes can then stay in place.
bool kept_in_place(const std::vector<std::optional<std::size_t>>& kept_at) {
  for (std::size_t i = 0; i < kept_at.size(); ++i)
    if (kept_at[i] && *kept_at[i] != i) return false;
  return true;
}

// `scenes`: those of the spare read, each kept one where it was; the fresh
// ones put in their places, and ids set where they moved.
std::vector<script::Scene> scenes_in_place(std::vector<script::Scene> scenes,
                                           script::SlicedScenes& read,
                                           std::vector<std::string>& ids, Sliced& sliced) {
  sliced.replaced.resize(std::min(scenes.size(), read.slices.size()));
  scenes.resize(read.slices.size());
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    auto& scene = scenes[i];
    if (!read.kept_at[i]) {
      if (i < sliced.replaced.size()) sliced.replaced[i] = std::move(scene);
      scene = std::move(read.fresh[i]);
    } else if (scene.id == ids[i])
      sliced.written_at[i] = i;
    if (scene.id != ids[i]) scene.id = std::move(ids[i]);
  }
  return scenes;
}

// The scenes of `read` in order, the kept ones moved out of `spare` or
// copied from `last` (none when nothing was kept).
std::vector<script::Scene> gathered_scenes(script::SlicedScenes& read,
                                           std::vector<std::string>& ids,
                                           const WrittenEpisode* last, WrittenEpisode* spare,
                                           Sliced& sliced) {
  std::vector<script::Scene> scenes;
  scenes.reserve(read.slices.size());
  for (std::size_t i = 0; i < read.slices.size(); ++i) {
    const auto at = read.kept_at[i];
    if (!at) {
      scenes.push_back(std::move(read.fresh[i]));
    } else {
      if (last->episode.scenes[*at].id == ids[i]) sliced.written_at[i] = at;
      if (spare)
        scenes.push_back(std::move(spare->episode.scenes[*at]));
      else
        scenes.push_back(last->episode.scenes[*at]);
    }
    scenes.back().id = std::move(ids[i]);
  }
  return scenes;
}

// The scenes read slice by slice, the scenes of `last` taken where their
// slices' bytes are the same (moved out of `spare`, `last` when no one
// else holds it); read whole when that cannot be done.
std::vector<script::Scene> sliced_scenes(std::string_view text,
                                         std::optional<std::string_view> records,
                                         const WrittenEpisode* last, WrittenEpisode* spare,
                                         Sliced& sliced) {
  if (records && text.size() + records->size() <= kMostSlicedBytes)
    if (auto read = script::read_scene_slices(text, *records, last ? &last->slices : nullptr)) {
      auto ids = script::scene_slice_ids(read->slices);
      sliced.written_at.assign(read->slices.size(), std::nullopt);
      auto scenes = spare && kept_in_place(read->kept_at)
                        ? scenes_in_place(std::move(spare->episode.scenes), *read, ids, sliced)
                        : gathered_scenes(*read, ids, last, spare, sliced);
      sliced.slices = std::move(read->slices);
      return scenes;
    }
  return script::stored_scenes(text, records);
}

// Per scene, the scene of `last` equal to it under its id, whose written
// text is its own: its JSON is a function of the scene alone.
std::vector<std::optional<std::size_t>> equal_scenes(const WrittenEpisode& last,
                                                     const std::vector<script::Scene>& scenes) {
  std::unordered_map<std::string_view, std::size_t> last_at;
  for (std::size_t i = 0; i < last.episode.scenes.size(); ++i)
    last_at.emplace(last.episode.scenes[i].id, i);
  std::vector<std::optional<std::size_t>> out(scenes.size());
  for (std::size_t i = 0; i < scenes.size(); ++i)
    if (const auto found = last_at.find(scenes[i].id);
        found != last_at.end() && last.episode.scenes[found->second] == scenes[i])
      out[i] = found->second;
  return out;
}

// About what write_scene writes: the texts and the fixed members around them.
std::size_t scene_size_guess(const script::Scene& scene) {
  std::size_t bytes = 256 + scene.heading.size() + 16 * scene.cast.size();
  for (const auto& block : scene.blocks) bytes += block.text.size() + 96;
  return bytes;
}

// `sliced`: read slice by slice, to be kept; `spare`: `last`, when its
// scenes may be taken.
std::expected<std::shared_ptr<const WrittenEpisode>, AppError> fresh_written_episode(
    db::Connection& conn, std::int64_t chapter_id, const WrittenEpisode* last = nullptr,
    bool sliced = false, WrittenEpisode* spare = nullptr) {
  Sliced read;
  auto episode = sliced ? script::load_script_episode(
                              conn, chapter_id, false,
                              [&](std::string_view text, std::optional<std::string_view> records) {
                                return sliced_scenes(text, records, last, spare, read);
                              })
                        : script::load_script_episode(conn, chapter_id, false);
  if (!episode) return std::unexpected(std::move(episode.error()));
  // Read whole, the scenes of `last` are all still there to compare.
  if (read.slices.empty() && last) read.written_at = equal_scenes(*last, episode->scenes);
  std::vector<std::shared_ptr<const std::string>> texts;
  std::vector<std::shared_ptr<const BlockSpans>> spans;
  texts.reserve(episode->scenes.size());
  spans.reserve(episode->scenes.size());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < episode->scenes.size(); ++i) {
    const auto& scene = episode->scenes[i];
    if (i < read.written_at.size() && read.written_at[i]) {
      texts.push_back(last->scene_texts[*read.written_at[i]]);
      spans.push_back(last->block_spans[*read.written_at[i]]);
    } else {
      // The scene it took the place of, when it is the same scene edited.
      std::optional<WrittenBefore> before;
      if (i < read.replaced.size() && read.replaced[i] && read.replaced[i]->id == scene.id &&
          i < last->scene_texts.size() && last->block_spans[i])
        before.emplace(
            WrittenBefore{*read.replaced[i], *last->scene_texts[i], *last->block_spans[i]});
      json::TextWriter out;
      out.reserve(scene_size_guess(scene));
      auto own = std::make_shared<BlockSpans>();
      own->reserve(scene.blocks.size());
      write_scene(out, scene, before ? &*before : nullptr, own.get());
      // Copied to its own size: it may be kept long.
      texts.push_back(std::make_shared<const std::string>(out.text()));
      spans.push_back(std::move(own));
    }
    bytes += texts.back()->size();
  }
  // Not const in itself: a later read may take its scenes (see spare).
  return std::make_shared<WrittenEpisode>(WrittenEpisode{
      std::move(*episode), std::move(texts), bytes, std::move(spans), std::move(read.slices)});
}

}  // namespace

std::expected<std::shared_ptr<const WrittenEpisode>, AppError> kept_written_episode(
    db::Connection& conn, std::int64_t chapter_id) {
  std::optional<db::ReadMark> mark;
  return kept_written_episode(conn, chapter_id, mark);
}

std::expected<std::shared_ptr<const WrittenEpisode>, AppError> kept_written_episode(
    db::Connection& conn, std::int64_t chapter_id, std::optional<db::ReadMark>& mark) {
  mark.reset();
  if (db::writing(conn)) return fresh_written_episode(conn, chapter_id);
  const auto before = db::read_mark(conn, kEpisodeTables);
  if (!before) return fresh_written_episode(conn, chapter_id);
  const bool steady = db::reading_snapshot(conn);
  const auto found = find_kept(*before, chapter_id);
  if (found.same) {
    mark = *before;
    return found.same;
  }
  // No one else holds it and no one can get it now: its scenes may be taken.
  auto* spare = found.last && found.last.use_count() == 1
                    ? const_cast<WrittenEpisode*>(found.last.get())
                    : nullptr;
  auto written = fresh_written_episode(conn, chapter_id, found.last.get(), true, spare);
  if (!written) return written;
  // Kept only when nothing moved while it was read.
  if (read_at(conn, kEpisodeTables, *before, steady)) {
    keep(KeptEpisode{*before, chapter_id, *written});
    mark = *before;
  }
  return written;
}

std::expected<EpisodeView, AppError> load_episode_for_conversion(const std::string& book_path,
                                                                 const work::ScriptRun* slot,
                                                                 db::Connection& conn,
                                                                 std::int64_t chapter_id,
                                                                 db::Connection* book_file) {
  // The reads below are one snapshot, and take the file's lock once rather
  // than once per statement.
  std::optional<db::Transaction> frame;
  if (!conn.in_transaction()) {
    auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!begun) return std::unexpected(std::move(begun.error()));
    frame.emplace(std::move(*begun));
  }
  std::optional<db::ReadMark> mark;
  auto written = kept_written_episode(conn, chapter_id, mark);
  if (!written) return std::unexpected(std::move(written.error()));
  const script::ScriptEpisode* episode = &(*written)->episode;
  EpisodeView view;
  // A fresh connection loads the whole schema: most of a read of one episode.
  std::optional<db::Connection> opened;
  db::Connection* novel = nullptr;
  if (book_file) {
    if (auto primary = kept_primary_draft_id(*book_file); primary && *primary == 1)
      novel = book_file;
  } else if ((opened = open_novel_readonly(book_path))) {
    novel = &*opened;
  }
  const ActiveRun* run = nullptr;
  if (slot && slot->run && slot->run->shared && slot->run->shared->draft_id == episode->draft_id)
    run = &*slot->run;
  if (episode->source_chapter_id && !run) {
    auto duplicate = kept_duplicate_source(conn, *episode, mark);
    if (!duplicate) return std::unexpected(std::move(duplicate.error()));
    view.duplicate_source = *duplicate;
  }
  auto plan = screenplay::load_script_plan(conn, episode->draft_id);
  if (!plan) return std::unexpected(std::move(plan.error()));
  view.architecture = std::move(*plan);
  auto source = kept_source_mapping(**written, novel, novel == book_file);
  if (!source) return std::unexpected(std::move(source.error()));
  view.source = std::move(source->mapping);
  view.written_source = std::move(source->written);
  view.source_basis = std::move(source->basis);
  view.adapted =
      episode->adapted && (episode->source_chapter_id || !episode->source_snapshot.empty());
  if (run) {
    if (run->batch.unit != 2) view.batch = run->batch;
    if (run->current_episode == chapter_id) view.progress = run->progress;
  }
  if (slot && slot->outcome && slot->outcome->draft_id == episode->draft_id &&
      (!slot->outcome->episode_only || slot->outcome->episode_id == chapter_id))
    view.message = slot->outcome->message;
  if (!run) {
    auto summary = kept_conversion_undo_state(conn);
    if (!summary) return std::unexpected(std::move(summary.error()));
    view.conversion = std::move(*summary);
  }
  view.written = std::move(*written);
  return view;
}

std::expected<std::string, AppError> serialize_script_episode(EpisodeView view) {
  auto text = write_script_episode(std::move(view), json::TextWriter());
  if (!text) return std::unexpected(std::move(text.error()));
  return std::move(*text).release();
}

std::expected<json::JsonText, AppError> write_script_episode(EpisodeView view,
                                                             json::TextWriter out) {
  const script::ScriptEpisode& e = view.episode();
  // The scenes and the novel's text are most of it: written once, not moved.
  out.reserve(view.written->scene_bytes + view.written->scene_texts.size() +
              (view.written_source ? view.written_source->size() : 2 * view.source.text.size()) +
              16384);
  out.begin_object();
  out.key("id");
  out.integer(e.chapter_id);
  out.key("draftId");
  out.integer(e.draft_id);
  out.key("title");
  out.string(e.title);
  out.key("fidelity");
  out.string(screenplay::fidelity_text(e.fidelity));
  out.key("status");
  out.string(e.status);
  out.key("outline");
  out.begin_array();
  for (const auto& scene : e.outline) script::write_outline_scene(out, scene);
  out.end_array();
  out.key("scenes");
  out.begin_array();
  for (const auto& scene : view.written->scene_texts) out.raw(*scene);
  out.end_array();
  out.key("source");
  if (view.written_source)
    out.raw(*view.written_source);
  else if (auto r = write_source(out, view.source); !r)
    return std::unexpected(std::move(r.error()));
  out.key("sourceBasis");
  write_optional_text(out, view.source_basis);
  out.key("adapted");
  out.boolean(view.adapted);
  out.key("progress");
  if (view.progress) {
    out.begin_object();
    out.key("runId");
    out.integer(view.progress->run_id);
    out.key("phase");
    out.string(view.progress->phase);
    out.key("done");
    out.integer(static_cast<std::int64_t>(view.progress->done));
    out.key("total");
    out.integer(static_cast<std::int64_t>(view.progress->total));
    out.end_object();
  } else {
    out.null();
  }
  out.key("batch");
  if (view.batch) {
    out.begin_object();
    out.key("runId");
    out.integer(view.batch->run_id);
    out.key("done");
    out.integer(static_cast<std::int64_t>(view.batch->done));
    out.key("total");
    out.integer(static_cast<std::int64_t>(view.batch->total));
    out.key("outlineOnly");
    out.boolean(view.batch->unit == 1);
    out.end_object();
  } else {
    out.null();
  }
  out.key("message");
  write_optional_text(out, view.message);
  out.key("conversion");
  if (view.conversion) {
    const auto& c = *view.conversion;
    out.begin_object();
    out.key("tidied");
    out.integer(static_cast<std::int64_t>(c.tidied));
    out.key("episodeIds");
    out.begin_array();
    for (auto id : c.episode_ids) out.integer(id);
    out.end_array();
    out.key("synced");
    out.boolean(c.synced);
    out.key("settingChanges");
    out.integer(static_cast<std::int64_t>(c.setting_changes));
    out.key("newPeople");
    out.integer(static_cast<std::int64_t>(c.new_people));
    out.key("events");
    out.integer(static_cast<std::int64_t>(c.events));
    out.key("canUndo");
    out.boolean(c.can_undo);
    out.end_object();
  } else {
    out.null();
  }
  out.key("duplicateSource");
  out.boolean(view.duplicate_source);
  out.key("architecture");
  if (view.architecture)
    screenplay::write_plan(out, *view.architecture);
  else
    out.null();
  out.end_object();
  return std::move(out).finish();
}

}  // namespace quillstead::convert
