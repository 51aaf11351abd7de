#include "writing/save_chapter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "analysis/change_status.h"
#include "chapters/catalogue.h"
#include "lore/ai_changes.h"
#include "script/carry.h"
#include "structure/stages.h"
#include "text/hash.h"
#include "text/text_delta.h"
#include "text/utf8.h"
#include "text/word_count.h"
#include "writing/episode_text.h"

namespace quillstead::writing {

namespace {

using script::LineKind;
using script::ScriptLine;

// Every save leaves its chapter's stored count at `n`.
std::optional<std::int64_t> words_after(std::optional<std::int64_t> before,
                                        const LiveChapterText& old_state, std::int64_t n) {
  if (!before) return std::nullopt;
  return *before + (n - old_state.word_count);
}

// Clues and setting plans planned for "the p-th chapter of the draft" get
// this chapter once it is that chapter and has text. The existence queries
// keep books without such plans from ever loading the reading order.
std::expected<void, AppError> pin_positional_due_chapters(db::Connection& conn,
                                                          std::int64_t chapter_id,
                                                          std::int64_t draft_id) {
  const auto position = [&]() -> std::expected<std::optional<std::int64_t>, AppError> {
    auto ids = chapters::draft_chapter_ids(conn, draft_id);
    if (!ids) return std::unexpected(ids.error());
    auto at = std::ranges::find(*ids, chapter_id);
    if (at == ids->end()) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>(at - ids->begin() + 1);
  };

  auto clues = db::exists(conn,
                          "SELECT 1 FROM foreshadow_registry_clues WHERE due_ordinal IS NOT NULL "
                          "LIMIT 1");
  if (!clues) return std::unexpected(clues.error());
  if (*clues) {
    auto p = position();
    if (!p) return std::unexpected(p.error());
    if (!*p) return std::unexpected(AppError::book_changed());
    if (auto r =
            db::execute(conn,
                        "UPDATE foreshadow_registry_clues SET due_chapter_id=?1,due_ordinal=NULL "
                        "WHERE due_chapter_id IS NULL AND due_ordinal=?2 AND anchor_id IN "
                        "(SELECT a.id FROM foreshadow_registry_anchors a "
                        "JOIN chapters c ON c.id=a.chapter_id WHERE c.draft_id=?3)",
                        chapter_id, **p, draft_id);
        !r)
      return std::unexpected(r.error());
  }

  auto plans = db::exists(conn,
                          "SELECT 1 FROM setting_plans WHERE draft_id=?1 AND ordinal IS NOT NULL "
                          "LIMIT 1",
                          draft_id);
  if (!plans) return std::unexpected(plans.error());
  if (*plans) {
    auto p = position();
    if (!p) return std::unexpected(p.error());
    if (!*p) return std::unexpected(AppError::invalid_order());
    if (auto r = db::execute(conn,
                             "UPDATE setting_plans SET chapter_id=?1,ordinal=NULL "
                             "WHERE draft_id=?2 AND ordinal=?3",
                             chapter_id, draft_id, **p);
        !r)
      return std::unexpected(r.error());
  }
  return {};
}

using SourceRange = std::pair<std::uint64_t, std::uint64_t>;

// The snapshot's bytes of a UTF-16 range, none when the range does not fit.
std::optional<std::string_view> source_slice(std::string_view snapshot, const SourceRange& range) {
  if (range.first > range.second) return std::nullopt;
  const auto start = text::byte_of_utf16(snapshot, text::Utf16Offset{range.first});
  const auto end = text::byte_of_utf16(snapshot, text::Utf16Offset{range.second});
  if (!start || !end) return std::nullopt;
  return snapshot.substr(start->value, end->value - start->value);
}

// What a scene's lines are compared by: kind, text, card and source range.
using LineSig =
    std::tuple<LineKind, std::string_view, std::optional<std::int64_t>, std::optional<SourceRange>>;

bool opens_scene(const ScriptLine& line) {
  return line.detail && line.k == LineKind::Heading && line.sid.has_value();
}

// The lines after each scene heading, keyed by its scene id. The block list
// of the scene grouping folds several kinds into one block type, so the
// kinds are read from the records themselves.
std::map<std::string, std::vector<LineSig>, std::less<>> scene_lines(
    std::string_view text, const std::vector<ScriptLine>& lines) {
  std::map<std::string, std::vector<LineSig>, std::less<>> out;
  const auto texts = script::split_lines(text);
  std::vector<LineSig>* current = nullptr;
  for (std::size_t i = 0; i < texts.size() && i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (opens_scene(line)) {
      current = &out[*line.sid];
      continue;
    }
    if (current) current->emplace_back(line.k, texts[i], line.e, line.src);
  }
  return out;
}

bool scene_changed(const Scene& now, const Scene& before, const std::vector<LineSig>* now_lines,
                   const std::vector<LineSig>* before_lines) {
  if (now.heading != before.heading || now.slug != before.slug || now.cast != before.cast ||
      now.source != before.source)
    return true;
  static const std::vector<LineSig> kNone;
  return (now_lines ? *now_lines : kNone) != (before_lines ? *before_lines : kNone);
}

}  // namespace

std::vector<ScriptLine> stored_script_lines(std::string_view text,
                                            const std::optional<std::string>& json) {
  std::vector<ScriptLine> lines;
  if (json)
    if (auto parsed = script::parse_script_lines(*json)) lines = std::move(*parsed);
  return script::sync_script_lines(text, std::move(lines));
}

std::expected<std::string, AppError> adaptation_source_snapshot(db::Connection& conn,
                                                                std::int64_t chapter_id) {
  auto snapshot = db::query_value<std::string>(
      conn, "SELECT source_snapshot FROM script_adaptations WHERE chapter_id = ?1", chapter_id);
  if (!snapshot) return std::unexpected(snapshot.error());
  return snapshot->value_or(std::string());
}

std::expected<void, AppError> check_script_sources(std::string_view new_text,
                                                   std::vector<ScriptLine>& new_lines,
                                                   std::string_view old_text,
                                                   const std::vector<ScriptLine>& old_lines,
                                                   std::string_view source_snapshot) {
  for (const auto& line : new_lines)
    if (line.detail && line.src && !source_slice(source_snapshot, *line.src))
      return std::unexpected(AppError::script(std::string(kScriptSourceMoved)));

  const auto old_scenes = script_scene_blocks(old_text, old_lines);
  const auto new_scenes = script_scene_blocks(new_text, new_lines);
  const auto old_scene_lines = scene_lines(old_text, old_lines);
  const auto new_scene_lines = scene_lines(new_text, new_lines);
  const auto find_scene = [](const std::vector<Scene>& scenes, std::string_view id) {
    auto it = std::ranges::find(scenes, id, &Scene::id);
    return it == scenes.end() ? nullptr : &*it;
  };
  const auto find_lines = [](const auto& map, std::string_view id) -> const std::vector<LineSig>* {
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
  };

  for (auto& line : new_lines) {
    if (!opens_scene(line)) continue;
    const Scene* now = find_scene(new_scenes, *line.sid);
    if (!now) continue;
    const Scene* before = find_scene(old_scenes, *line.sid);

    if (before && now->source == before->source) {
      line.ph = before->source_prose_hash;
    } else if (const auto slice =
                   now->source ? source_slice(source_snapshot, *now->source) : std::nullopt) {
      line.ph = text::text_fingerprint(text::keep_alphanumeric(*slice));
    } else {
      line.ph.reset();
    }

    const bool modified = !before || before->manual_edited ||
                          scene_changed(*now, *before, find_lines(new_scene_lines, *line.sid),
                                        find_lines(old_scene_lines, *line.sid));
    if (modified) {
      line.m = 1;
    } else {
      line.m.reset();
    }
  }
  return {};
}

std::expected<bool, AppError> chapter_has_ai_observations(db::Connection& conn,
                                                          std::int64_t chapter_id) {
  return db::exists(conn, "SELECT 1 FROM ai_observations WHERE chapter_id = ?1 LIMIT 1",
                    chapter_id);
}

std::expected<ChapterSaveOutcome, AppError> save_chapter_body(
    db::Connection& conn, std::int64_t chapter_id, const LiveChapterText& old_state,
    std::string_view new_text, bool forced, std::span<const ClearedAnchor> cleared,
    std::optional<std::int64_t> draft_words_before) {
  const std::int64_t n = text::count_visible_chars(new_text);

  if (!text::is_blank(new_text))
    if (auto r = pin_positional_due_chapters(conn, chapter_id, old_state.draft_id); !r)
      return std::unexpected(r.error());

  if (new_text != old_state.content) {
    auto ignored_before = ai::load_ignored_source(conn, chapter_id);
    if (!ignored_before) return std::unexpected(ignored_before.error());
    const bool snapshot_forced = forced || snapshot_forced_by_shrink(old_state.word_count, n);
    if (auto r = auto_snapshot(conn, chapter_id, old_state, snapshot_forced); !r)
      return std::unexpected(r.error());
    // An analysis that kept only the hash of its text gets the text itself
    // before it is overwritten, so the change can still be shown later. The
    // old text is hashed only when such an analysis is there.
    auto hash_only =
        db::exists(conn, "SELECT 1 FROM ai_chapters WHERE chapter_id = ?1 AND source_text IS NULL",
                   chapter_id);
    if (!hash_only) return std::unexpected(hash_only.error());
    if (*hash_only)
      if (auto r = db::execute(conn,
                               "UPDATE ai_chapters SET source_text = ?1 "
                               "WHERE chapter_id = ?2 AND source_text IS NULL AND text_hash = ?3",
                               std::string_view(old_state.content), chapter_id,
                               text::text_fingerprint(old_state.content));
          !r)
        return std::unexpected(r.error());
    if (auto r = store_chapter_text(conn, chapter_id, old_state.content, new_text, n, std::nullopt,
                                    cleared);
        !r)
      return std::unexpected(r.error());
    // Punctuation and white space alone do not change what the analysis saw.
    if (!ai::same_letters_and_digits(old_state.content, new_text)) {
      auto observed = chapter_has_ai_observations(conn, chapter_id);
      if (!observed) return std::unexpected(observed.error());
      if (*observed)
        if (auto r = lore::mark_ai_changes_dirty(conn); !r) return std::unexpected(r.error());
      auto ignored_after = ai::load_ignored_source(conn, chapter_id);
      if (!ignored_after) return std::unexpected(ignored_after.error());
      if (*ignored_after != *ignored_before)
        if (auto r = lore::refresh_dependent_change_state(conn, chapter_id); !r)
          return std::unexpected(r.error());
    }
    if (auto r = chapters::add_to_writing_log(conn, old_state.draft_id, n - old_state.word_count);
        !r)
      return std::unexpected(r.error());
  } else if (n != old_state.word_count) {
    if (auto r =
            db::execute(conn, "UPDATE chapters SET word_count = ?1 WHERE id = ?2", n, chapter_id);
        !r)
      return std::unexpected(r.error());
  }

  ChapterSaveOutcome outcome;
  outcome.draft_id = old_state.draft_id;
  outcome.word_count = n;
  auto row = ai::structure::read_stored_structure(conn, chapter_id);
  if (!row) return std::unexpected(row.error());
  outcome.stage_view = ai::structure::compute_stage_view(new_text, *row);
  auto status = ai::refresh_change_status(conn, chapter_id);
  if (!status) return std::unexpected(status.error());
  outcome.change_status = std::string(ai::change_status_text(*status));
  auto stats = chapters::read_word_stats(conn, old_state.draft_id,
                                         words_after(draft_words_before, old_state, n));
  if (!stats) return std::unexpected(stats.error());
  outcome.stats = *stats;
  return outcome;
}

namespace {

std::expected<ChapterSaveOutcome, AppError> save_script_chapter(
    db::Connection& conn, const SaveChapterRequest& request, const LiveChapterText& old_state,
    std::optional<std::int64_t> draft_words_before) {
  if (request.stage_edit) return std::unexpected(AppError::ai(std::string(kScriptStageEdit)));
  const auto old_lines = stored_script_lines(old_state.content, old_state.script_lines);
  // The editor saves text alone; its lines keep their records only when
  // those follow the edit rather than the line numbers.
  auto new_lines = request.script_lines
                       ? script::sync_script_lines(request.content, *request.script_lines)
                       : script::carry_script_lines(old_state.content, old_lines, request.content);
  // A stored array that no longer reads stands for headings this save would
  // drop for good, so the row is kept as a snapshot first.
  const bool unreadable_lines =
      old_state.script_lines && !script::parse_script_lines(*old_state.script_lines);
  auto snapshot = adaptation_source_snapshot(conn, request.chapter_id);
  if (!snapshot) return std::unexpected(snapshot.error());
  if (auto r =
          check_script_sources(request.content, new_lines, old_state.content, old_lines, *snapshot);
      !r)
    return std::unexpected(r.error());
  if (auto r = write_chapter_text(conn, request.chapter_id, old_state, request.content, new_lines,
                                  unreadable_lines, request.cleared);
      !r)
    return std::unexpected(r.error());
  const std::int64_t n = text::count_visible_chars(request.content);
  // Also for an unchanged text: a corrected stale count reaches the log.
  if (auto r = chapters::add_to_writing_log(conn, old_state.draft_id, n - old_state.word_count); !r)
    return std::unexpected(r.error());
  auto stats = chapters::read_word_stats(conn, old_state.draft_id,
                                         words_after(draft_words_before, old_state, n));
  if (!stats) return std::unexpected(stats.error());
  ChapterSaveOutcome outcome;
  outcome.draft_id = old_state.draft_id;
  outcome.word_count = n;
  outcome.change_status = "new";
  outcome.stats = *stats;
  return outcome;
}

// The content hash of the text the last save stored. The next save of that
// chapter checks the editor's hash against the same bytes, and comparing them
// costs far less than hashing them again.
class LastSavedHash {
 public:
  std::string of(std::string_view text) {
    {
      std::lock_guard lock(mutex_);
      if (known_ && text == text_) return hash_;
    }
    return text::content_hash(text);
  }
  std::string remember(std::string_view text) {
    std::string hash = text::content_hash(text);
    std::lock_guard lock(mutex_);
    text_.assign(text);
    hash_ = hash;
    known_ = true;
    return hash;
  }

 private:
  std::mutex mutex_;
  bool known_ = false;
  std::string text_;
  std::string hash_;
};

LastSavedHash& last_saved_hash() {
  static LastSavedHash memo;
  return memo;
}

std::expected<ChapterSaveOutcome, AppError> save_in_transaction(db::Connection& conn,
                                                                SaveChapterRequest& request) {
  auto old_state = load_live_chapter_text(conn, request.chapter_id);
  if (!old_state) return std::unexpected(old_state.error());
  // Another tab, window or command wrote the chapter since the editor read it:
  // writing now would put the editor's older text over theirs.
  if (request.expected_hash && last_saved_hash().of(old_state->content) != *request.expected_hash)
    return std::unexpected(AppError::script(std::string(kChapterTextMoved)));
  auto is_script = chapters::draft_is_script(conn, old_state->draft_id);
  if (!is_script) return std::unexpected(is_script.error());
  // Taken before the save writes anything: true of the file as it stands.
  const auto words_before = chapters::remembered_book_words(conn, old_state->draft_id);
  auto outcome = [&]() -> std::expected<ChapterSaveOutcome, AppError> {
    if (*is_script) return save_script_chapter(conn, request, *old_state, words_before);
    if (request.stage_edit)
      if (auto r = ai::structure::store_continue_stage_write(conn, request.chapter_id,
                                                             old_state->content, request.content,
                                                             std::move(*request.stage_edit));
          !r)
        return std::unexpected(r.error());
    return save_chapter_body(conn, request.chapter_id, *old_state, request.content, false,
                             request.cleared, words_before);
  }();
  if (outcome) outcome->text_changed = request.content != old_state->content;
  return outcome;
}

}  // namespace

std::expected<ChapterSaveOutcome, AppError> save_chapter(db::Connection& conn,
                                                         SaveChapterRequest request) {
  // IMMEDIATE: a deferred read that later upgrades its lock can fail as busy
  // when another connection writes the same file.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto outcome = save_in_transaction(conn, request);
  if (!outcome) return outcome;  // the guard rolls back
  outcome->content_hash = last_saved_hash().remember(request.content);
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  // Only once committed: a total remembered and then rolled back would pass
  // for true, since a rollback leaves the connection's change count where it was.
  chapters::remember_book_words(conn, outcome->draft_id, outcome->stats.book_words);
  return outcome;
}

}  // namespace quillstead::writing
