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

void write_span(json::TextWriter& out, const std::optional<script::SourceRange>& span) {
  if (!span) {
    out.null();
    return;
  }
  out.begin_object();
  out.key("start");
  out.integer(static_cast<std::int64_t>(span->first));
  out.key("end");
  out.integer(static_cast<std::int64_t>(span->second));
  out.end_object();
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

void write_scene(json::TextWriter& out, const script::Scene& scene) {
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
  for (const auto& block : scene.blocks) {
    out.begin_object();
    out.key("type");
    out.string(block_type_word(block.type));
    out.key("text");
    out.string(block.text);
    out.key("entityId");
    if (block.entity_id)
      out.integer(*block.entity_id);
    else
      out.null();
    out.key("source");
    write_span(out, block.source);
    out.end_object();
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
    {
      std::lock_guard lock(mutex_);
      for (const auto& [at, value] : kept_)
        if (at == *mark) return value;
    }
    auto value = read();
    if (!value || db::writing(conn) || db::read_mark(conn, tables_) != mark) return value;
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

// Beyond this the slices are not kept: the episode is read whole each time.
constexpr std::size_t kMostSlicedBytes = std::size_t{32} << 20;

// What a read slice by slice gives beside the scenes.
struct Sliced {
  script::SceneSlices slices;  // none when read whole
  // Per scene: the scene of `last` it is, from the very same slice under the
  // same id, whose written text is its own.
  std::vector<std::optional<std::size_t>> written_at;
};

// The scenes read slice by slice, the scenes of `last` taken where their
// slices' bytes are the same (moved out of `spare`, `last` when no one
// else holds it); read whole when that cannot be done.
std::vector<script::Scene> sliced_scenes(std::string_view text,
                                         std::optional<std::string_view> records,
                                         const WrittenEpisode* last, WrittenEpisode* spare,
                                         Sliced& sliced) {
  if (records && text.size() + records->size() <= kMostSlicedBytes)
    if (auto read = script::read_scene_slices(text, *records, last ? &last->slices : nullptr)) {
      const auto ids = script::scene_slice_ids(read->slices);
      std::vector<script::Scene> scenes;
      scenes.reserve(read->slices.size());
      sliced.written_at.assign(read->slices.size(), std::nullopt);
      for (std::size_t i = 0; i < read->slices.size(); ++i) {
        const auto at = read->kept_at[i];
        if (!at) {
          scenes.push_back(std::move(read->fresh[i]));
        } else {
          if (last->episode.scenes[*at].id == ids[i]) sliced.written_at[i] = at;
          if (spare)
            scenes.push_back(std::move(spare->episode.scenes[*at]));
          else
            scenes.push_back(last->episode.scenes[*at]);
        }
        scenes.back().id = ids[i];
      }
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
  texts.reserve(episode->scenes.size());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < episode->scenes.size(); ++i) {
    if (i < read.written_at.size() && read.written_at[i]) {
      texts.push_back(last->scene_texts[*read.written_at[i]]);
    } else {
      json::TextWriter out;
      write_scene(out, episode->scenes[i]);
      // Copied to its own size: it may be kept long.
      texts.push_back(std::make_shared<const std::string>(out.text()));
    }
    bytes += texts.back()->size();
  }
  // Not const in itself: a later read may take its scenes (see spare).
  return std::make_shared<WrittenEpisode>(
      WrittenEpisode{std::move(*episode), std::move(texts), bytes, std::move(read.slices)});
}

}  // namespace

std::expected<std::shared_ptr<const WrittenEpisode>, AppError> kept_written_episode(
    db::Connection& conn, std::int64_t chapter_id) {
  if (db::writing(conn)) return fresh_written_episode(conn, chapter_id);
  const auto before = db::read_mark(conn, kEpisodeTables);
  if (!before) return fresh_written_episode(conn, chapter_id);
  const auto found = find_kept(*before, chapter_id);
  if (found.same) return found.same;
  // No one else holds it and no one can get it now: its scenes may be taken.
  auto* spare = found.last && found.last.use_count() == 1
                    ? const_cast<WrittenEpisode*>(found.last.get())
                    : nullptr;
  auto written = fresh_written_episode(conn, chapter_id, found.last.get(), true, spare);
  if (!written) return written;
  // Kept only when nothing moved while it was read.
  if (!db::writing(conn) && db::read_mark(conn, kEpisodeTables) == before)
    keep(KeptEpisode{*before, chapter_id, *written});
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
  auto written = kept_written_episode(conn, chapter_id);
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
    auto duplicate = has_duplicate_source(conn, *episode);
    if (!duplicate) return std::unexpected(std::move(duplicate.error()));
    view.duplicate_source = *duplicate;
  }
  auto plan = screenplay::load_script_plan(conn, episode->draft_id);
  if (!plan) return std::unexpected(std::move(plan.error()));
  view.architecture = std::move(*plan);
  auto source = screenplay::map_episode_sources(*episode, novel);
  if (!source) return std::unexpected(std::move(source.error()));
  view.source = std::move(*source);
  if (episode->source_chapter_id)
    view.source_basis = std::to_string(*episode->source_chapter_id) + ":" +
                        text::text_fingerprint(episode->source_snapshot);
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
  const script::ScriptEpisode& e = view.episode();
  json::TextWriter out;
  // The scenes and the novel's text are most of it: written once, not moved.
  out.reserve(view.written->scene_bytes + view.written->scene_texts.size() +
              2 * view.source.text.size() + 16384);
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
  if (auto r = write_source(out, view.source); !r) return std::unexpected(std::move(r.error()));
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
  return std::move(out).finish().release();
}

}  // namespace quillstead::convert
