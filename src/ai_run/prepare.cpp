/*
 * Works out what an AI run has to do on a book: it compares chapters with their stored baselines
 * and ignore marks, cuts the text still to be read into pieces and gathers the structure, arc and
 * check work beside them. prepare_ai_run drives this and fills one PreparedRun, either phase by
 * phase with separate reads or from a single pass over the chapter rows. Baseline texts are
 * repaired before anything compares with them, and the impact check comes last because it reads
 * the tasks the other phases left in the run. A selection, where there is one, narrows the phases
 * through its id list. check_run_plan then decides whether a finished plan may go ahead.
 */
#include "ai_run/prepare.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "analysis/change_status.h"
#include "analysis/chapter_selection.h"
#include "reading_order/reading_order.h"
#include "relation_scan/windows.h"
#include "results/changes/collection.h"
#include "results/changes/detected_change.h"
#include "results/changes/stale_changes.h"
#include "results/changes/verify_queue.h"
#include "results/structure_inputs.h"
#include "text/hash.h"
#include "text/text_delta.h"
#include "text/utf8.h"
#include "work/book_state.h"
#include "work/repair.h"

namespace quillstead::ai::run {

namespace {

constexpr std::string_view kNoChapterChosen = "请至少选择一章";
constexpr std::string_view kChosenChapterGone = "选中的章节已不存在，请重新选择";

// No module list means all modules are chosen; an empty list means none is. check_run_plan has its
// own message for the empty list.
bool chosen(const ModuleChoice& modules, AiModule module) {
  return !modules || std::ranges::find(*modules, module) != modules->end();
}

// What was stored when the chapter was last analysed. Planner::plan compares the live chapter with
// it.
struct Baseline {
  std::string text_hash;
  std::optional<std::string> source_text;  // none as well when `source_is_content`
  std::int64_t ignore_generation = 0;
  // How many custom categories the stored analysis knew. A count below today's makes plan() read
  // the whole chapter again in scope 1.
  std::int64_t category_count = 0;
  // The stored source is byte for byte the chapter's text: left uncopied, as
  // it is for nearly every chapter of an analysed book.
  bool source_is_content = false;
};

db::Result<std::unordered_map<std::int64_t, Baseline>> load_baselines(
    db::Connection& conn, const std::optional<std::string>& ids_json,
    const std::vector<results::MainChapter>& chapters) {
  std::unordered_map<std::int64_t, std::string_view> contents;
  contents.reserve(chapters.size());
  // The views borrow the chapters' texts for the length of the walk, so `chapters` must still hold
  // its contents here; plan_extraction hands them to the planner only afterwards.
  for (const auto& c : chapters) contents.emplace(c.id, c.content);
  std::unordered_map<std::int64_t, Baseline> out;
  auto walked = db::for_each_row(
      conn,
      "SELECT chapter_id, text_hash, source_text, ignore_generation, custom_entity_type_count "
      "FROM ai_chapters\n"
      "WHERE ?1 IS NULL OR chapter_id IN (SELECT value FROM json_each(?1))",
      [&](const db::Statement& row) {
        const std::int64_t id = row.int64(0);
        // A negative stored count is taken as 0, so it can serve as the number of the first new
        // category.
        Baseline b{row.text(1), std::nullopt, row.int64(3),
                   std::max<std::int64_t>(0, row.int64(4))};
        if (!row.is_null(2)) {
          // The comparison is made on a view of the row, so an equal source costs no copy. A row
          // whose chapter is not in `chapters` has nothing to equal and keeps its own source text.
          const auto content = contents.find(id);
          b.source_is_content = content != contents.end() && row.text_view(2) == content->second;
          if (!b.source_is_content) b.source_text = row.text(2);
        }
        out.insert_or_assign(id, std::move(b));
      },
      ids_json);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return out;
}

db::Result<ChapterIgnoreMap> load_ignores(db::Connection& conn,
                                          const std::optional<std::string>& ids_json) {
  auto st = conn.cached(kChapterIgnoresSql);
  if (!st) return std::unexpected(std::move(st.error()));
  st->bind(1, ids_json);
  return load_chapter_ignores(*st);
}

// Line starts of `text`: entry i is where line i begins.
struct Lines {
  // For "ab\ncd" this is {0, 3}. Entry 0 is there even for empty text, and a closing newline adds
  // one last, empty line.
  std::vector<std::size_t> starts;
  explicit Lines(std::string_view text) {
    starts.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts.push_back(i + 1);
  }
  std::size_t line_of(std::size_t byte) const {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), byte) -
                                    starts.begin()) -
           1;
  }
  // The line without its newline. `i` must be a valid index into `starts`, and `text` the same
  // text the starts were taken from.
  std::string_view line(std::string_view text, std::size_t i) const {
    const std::size_t from = starts[i];
    std::size_t to = i + 1 < starts.size() ? starts[i + 1] - 1 : text.size();
    return text.substr(from, to - from);
  }
};

// A stretch of the current text to read, with the base lines it replaced
// when they were at most two.
struct ReadRange {
  // Byte offsets into the chapter's text, the end not included.
  std::size_t start = 0;
  std::size_t end = 0;
  // Empty as well when more than two lines went, or when the whole chapter is read.
  std::vector<std::string> replaced;
};

// The changed runs of `delta` from `base` to the current text, each with the
// lines of `base` that it took the place of.
std::vector<ReadRange> changed_runs(std::string_view base, const text::TextDelta& delta) {
  // Orders lines by their first byte, so the searches below find the first line that starts at or
  // after an offset.
  const auto by_start = [](const text::ByteRange& l, std::size_t v) { return l.start.value < v; };
  std::vector<ReadRange> out;
  out.reserve(delta.new_changed.size());
  for (const auto& run : delta.new_changed) {
    ReadRange r{run.start.value, run.end.value, {}};
    const std::size_t first =
        static_cast<std::size_t>(std::lower_bound(delta.new_lines.begin(), delta.new_lines.end(),
                                                  run.start.value, by_start) -
                                 delta.new_lines.begin());
    std::size_t after = static_cast<std::size_t>(
        std::lower_bound(delta.new_lines.begin(), delta.new_lines.end(), run.end.value, by_start) -
        delta.new_lines.begin());
    // A run with no line start between its two ends would give an empty span; it still counts as
    // one line, so the search for the following neighbour begins past it.
    if (after <= first) after = first + 1;
    // The old lines between the paired neighbours of the run.
    std::size_t old_from = 0;
    // Walks back to the nearest line that has a partner in the base; the replaced lines start
    // after that partner. Without such a line they start at the top of the base. The test before
    // the decrement lets the unsigned index reach 0 and stop.
    for (std::size_t i = first; i-- > 0;)
      if (delta.new_to_old[i]) {
        old_from = *delta.new_to_old[i] + 1;
        break;
      }
    // The same search forwards: the replaced lines end before the partner of the next paired line,
    // or at the end of the base.
    std::size_t old_to = delta.old_lines.size();
    for (std::size_t i = after; i < delta.new_lines.size(); ++i)
      if (delta.new_to_old[i]) {
        old_to = *delta.new_to_old[i];
        break;
      }
    std::vector<std::size_t> gone;
    for (std::size_t i = old_from; i < old_to && gone.size() <= 2; ++i)
      if (!delta.old_to_new[i]) gone.push_back(i);
    if (gone.size() <= 2)
      for (std::size_t i : gone) {
        const auto& l = delta.old_lines[i];
        r.replaced.emplace_back(base.substr(l.start.value, l.end.value - l.start.value));
      }
    out.push_back(std::move(r));
  }
  return out;
}

// The fingerprints of the chapters with a baseline, four at a time: one
// FNV stream waits on each multiply, four interleaved keep the multiplier busy.
void fingerprint_baselined(std::vector<results::MainChapter>& chapters,
                           const std::unordered_map<std::int64_t, Baseline>& baselines) {
  // The seed, the byte step and the hex form together must give what text::text_fingerprint gives.
  // The leftover chapters below go through that function, and plan() compares both kinds of hash
  // with the stored ones.
  static const std::uint64_t seed = text::fnv1a64("4\n");
  std::vector<results::MainChapter*> due;
  due.reserve(chapters.size());
  // Chapters without a baseline keep an empty hash, which plan() and record() take as not hashed
  // yet.
  for (auto& c : chapters)
    if (baselines.contains(c.id)) due.push_back(&c);
  std::size_t i = 0;
  // With ten chapters due, two groups of four go through here and the last two are hashed singly
  // below.
  for (; i + 4 <= due.size(); i += 4) {
    const std::string_view t[4] = {due[i]->content, due[i + 1]->content, due[i + 2]->content,
                                   due[i + 3]->content};
    std::uint64_t h[4] = {seed, seed, seed, seed};
    // Only the length all four share can be interleaved. For 100, 120, 90 and 300 bytes that is
    // 90; the remaining 10, 30, 0 and 210 bytes are then hashed one text after another, each from
    // its own state.
    const std::size_t common = std::min({t[0].size(), t[1].size(), t[2].size(), t[3].size()});
    for (std::size_t k = 0; k < common; ++k)
      for (int j = 0; j < 4; ++j) {
        // Without the cast a byte above 127 could be negative where char is signed, and would flip
        // the upper bits of the state too.
        h[j] ^= static_cast<unsigned char>(t[j][k]);
        h[j] *= text::kFnvPrime;
      }
    for (int j = 0; j < 4; ++j)
      due[i + j]->hash = text::hex16(text::fnv1a64(t[j].substr(common), h[j]));
  }
  for (; i < due.size(); ++i) due[i]->hash = text::text_fingerprint(due[i]->content);
}

// Nearly every chapter is counted sixteen bytes at a time.
std::size_t chars_of(std::string_view text) {
  if (auto plain = text::plain_char_count(text)) return *plain;
  return text::char_count(text);
}

// Decides chapter by chapter what extraction has to read. plan() removes a chapter's entries from
// `baselines` and `ignores`, so it can be asked only once per chapter. `conn`, `selection` and
// `run` are borrowed and must outlive the planner.
struct Planner {
  db::Connection& conn;
  const std::optional<ChapterSelection>& selection;
  std::unordered_map<std::int64_t, Baseline> baselines;
  ChapterIgnoreMap ignores;
  std::int64_t category_count = 0;
  PreparedRun& run;
  // Runs in step with `piece_chars`: cut() adds one entry to both for each window, and batching
  // relies on the shared index.
  std::vector<ExtractionPiece> pieces;
  std::vector<std::size_t> piece_chars;  // the character count of each piece

  // Turns the ranges into pieces of the chapter's text. The offsets must refer to
  // task.chapter.text, and the task must stay in place while its text is viewed here.
  void cut(const ExtractionTask& task, const std::vector<ReadRange>& ranges) {
    const std::string& content = task.chapter.text;
    std::optional<Lines> lines;
    for (const ReadRange& r : ranges) {
      const std::string_view slice = std::string_view(content).substr(r.start, r.end - r.start);
      // A slice of nothing but spaces or punctuation is neither sent nor counted, so a task can
      // end up without a single piece.
      if (!text::has_letter_or_digit(slice)) continue;
      const std::size_t slice_chars = chars_of(slice);
      run.estimated_chars += slice_chars;
      // A slice with a letter and fewer characters than a window is one
      // window, as the split would find after walking it again.
      const auto windows =
          slice_chars < kPieceChars
              ? std::vector<relations::TextWindow>{{r.start, slice}}
              : relations::split_into_windows(content, r.start, r.end, kPieceChars);
      for (const auto& w : windows) {
        // A window that is the whole slice has the slice's count.
        piece_chars.push_back(
            windows.size() == 1 && w.text.size() == slice.size() ? slice_chars : chars_of(w.text));
        ExtractionPiece piece;
        piece.title = task.title;
        // A piece that is the whole text holds the chapter's own buffer.
        piece.text = w.start == 0 && w.text.size() == content.size()
                         ? task.chapter.text
                         : text::SharedText(std::string(w.text));
        piece.chapter_id = task.chapter.chapter_id;
        // A byte offset into the whole chapter, not into the range.
        piece.start = static_cast<std::int64_t>(w.start);
        // A piece at the very start has no lines before it.
        if (w.start > 0 && !lines) lines.emplace(content);
        const std::size_t first = w.start > 0 ? lines->line_of(w.start) : 0;
        for (std::size_t k = 1; k <= 2 && k <= first; ++k)
          piece.context_lines.emplace_back(lines->line(content, first - k));
        // Each window of a split range carries the replaced lines, after the lines above it.
        for (const auto& old : r.replaced) piece.context_lines.push_back(old);
        pieces.push_back(std::move(piece));
      }
    }
  }

  // Returns success without a task when the chapter needs nothing. Otherwise it settles two
  // things, whether to read the whole chapter or only what changed, and against which text the
  // change is measured, then records the task and cuts its pieces.
  std::expected<void, AppError> plan(results::MainChapter& c) {
    std::optional<ChapterIgnore> ignore;
    if (auto it = ignores.find(c.id); it != ignores.end()) {
      ignore = std::move(it->second);
      ignores.erase(it);
    }
    std::optional<Baseline> base;
    if (auto it = baselines.find(c.id); it != baselines.end()) {
      base = std::move(it->second);
      baselines.erase(it);
    }
    const bool ignored_text = ignore && ignore->source_text;
    // A chapter still the same in letters and digits as the text the author ignored is left alone,
    // whatever its baseline says.
    if (ignored_text && same_letters_and_digits(*ignore->source_text, c.content)) return {};
    // The ignore counts only if it is newer than the one the baseline knew. Generation 3 over a
    // baseline at 2 makes the ignored text the one to compare with; at 3 over 3 the baseline
    // decides. Without a baseline the count starts from 0.
    const bool ignore_advanced =
        ignored_text && ignore->generation > (base ? base->ignore_generation : 0);
    const bool blank = !text::has_letter_or_digit(c.content);
    if (base && base->source_is_content) {
      // A source equal to the text that matches the stored hash is settled
      // unless an ignore or a new category asks for more; else it is copied
      // for the comparisons below.
      if (c.hash.empty()) c.hash = text::text_fingerprint(c.content);
      if (c.hash == base->text_hash && !ignore_advanced &&
          !(base->category_count < category_count && !blank))
        return {};
      // From here on source_text alone carries the stored source, so the code below need not know
      // about the flag.
      base->source_text = c.content;
      base->source_is_content = false;
    }

    // `whole` reads the full text, `redo_whole` also has the chapter's earlier observations
    // replaced, scope 1 marks a reading for new categories, and `compare` is the text a partial
    // reading is measured against.
    bool whole = false;
    bool redo_whole = false;
    int scope = 0;
    const std::string* compare = nullptr;
    // A blank chapter with neither baseline nor ignore matters only if it has a stored structure.
    // It then gets a task without pieces, as cut() is not called for it.
    if (!ignore && !base && blank) {
      auto has = chapter_has_structure(conn, c.id);
      if (!has) return std::unexpected(std::move(has.error()));
      if (!*has) return {};
      record(c, base, ignore, false, 0, false);
      return {};
    }
    if (base) {
      // Only a chapter with a baseline is hashed here; the others when stored.
      if (c.hash.empty()) c.hash = text::text_fingerprint(c.content);
      const bool hash_same = c.hash == base->text_hash;
      // A source equal to the text that matches the stored hash vouches for
      // itself without being hashed again.
      const bool suspect = base->source_text
                               ? !(hash_same && *base->source_text == c.content) &&
                                     text::text_fingerprint(*base->source_text) != base->text_hash
                               : !hash_same;
      // A newer ignore brings its own text to compare with, so a doubtful baseline does not force
      // a full reading then.
      redo_whole = suspect && !ignore_advanced;
      if (redo_whole) {
        whole = true;
      } else if (ignore_advanced) {
        // `ignore_advanced` is true only if the ignore has a source text, so this can be
        // dereferenced.
        compare = &*ignore->source_text;
      } else if (base->category_count < category_count && !blank) {
        // With 2 categories stored and 5 now, the chapter is read whole in scope 1 and record()
        // names 2 as the first new category.
        whole = true;
        scope = 1;
      } else {
        // A differing hash without a source text was already doubted above, so whenever this
        // branch goes on there is a text to compare with.
        if (hash_same) return {};
        if (base->source_text) compare = &*base->source_text;
      }
    } else if (ignore_advanced) {
      compare = &*ignore->source_text;
    } else {
      // With no baseline and no newer ignored text there is nothing to measure a change against.
      whole = true;
    }

    // Edits that leave the letters and digits as they were, such as punctuation, need no new
    // reading.
    if (!whole && compare && same_letters_and_digits(*compare, c.content)) return {};
    const bool located = !whole && compare && text::has_letter_or_digit(*compare);
    // record() moves the text out of `c`, so the code below reads the task's copy. `compare` stays
    // valid because record() copies from `base` and `ignore` without changing them.
    ExtractionTask& task = record(c, base, ignore, redo_whole, scope, located);
    const std::string& content = task.chapter.text;
    std::vector<ReadRange> ranges;
    if (whole || !compare) {
      ranges.push_back({0, content.size(), {}});
    } else if (base && base->source_text && compare == &*base->source_text) {
      // The task holds this same baseline text as its previous text, so its own delta fits. An
      // ignored text is not part of the task and is compared separately below.
      ranges = changed_runs(*compare, task.chapter.delta());
    } else {
      ranges = changed_runs(*compare, text::text_delta(*compare, content, true));
    }
    // A chapter edited down to blank gives no pieces, yet its task stays in the run and counts as
    // work.
    cut(task, ranges);
    return {};
  }

  // Takes the chapter's text and hash.
  ExtractionTask& record(results::MainChapter& c, const std::optional<Baseline>& base,
                         const std::optional<ChapterIgnore>& ignore, bool redo_whole, int scope,
                         bool located) {
    // The reference stays good while plan() works on the chapter, since nothing else is added to
    // the tasks meanwhile.
    ExtractionTask& task = run.extraction_tasks.emplace_back();
    task.chapter.chapter_id = c.id;
    task.chapter.text = std::move(c.content);
    if (!c.hash.empty()) task.chapter.set_text_hash(std::move(c.hash));
    task.chapter.previous_text = base ? base->source_text : std::nullopt;
    task.chapter.ignore_generation = ignore ? ignore->generation : 0;
    task.chapter.custom_category_count = category_count;
    task.chapter.replace_observations = redo_whole;
    task.chapter.chosen_chapters_only = selection.has_value();
    task.chapter.full_extraction = scope == 1;
    task.title = std::move(c.title);
    task.scope = scope;
    // Without a baseline the reading covers the categories from the first one on.
    task.first_new_category = base ? base->category_count : 0;
    task.located_values_only = located;
    return task;
  }
};

// Restores missing baseline texts before anything reads them.
std::expected<void, AppError> repair_sources(db::Connection& conn, const PreparedRun& run) {
  // Without a selection no list is passed at all, which is different from an empty one.
  std::optional<std::vector<std::int64_t>> repair_ids;
  if (run.selection) {
    repair_ids.emplace();
    for (const auto& [id, read] : run.selection->chapters) repair_ids->push_back(id);
    std::ranges::sort(*repair_ids);
  }
  return work::repair_ai_chapter_sources(conn, repair_ids);
}

// Plans the extraction of `chapters`, the live chapters of the main draft in
// the selection, in catalogue order; takes their texts.
std::expected<void, AppError> plan_extraction(db::Connection& conn, PreparedRun& run,
                                              std::vector<results::MainChapter>& chapters) {
  // A reference into the run, which the planner borrows in turn; the run's selection must not be
  // replaced while planning goes on.
  const auto& selection = run.selection;
  const std::optional<std::string> ids =
      selection ? std::optional<std::string>(selection->ids_json) : std::nullopt;
  auto categories = lore::read_custom_entity_types(conn);
  if (!categories) return std::unexpected(std::move(categories.error()));
  run.custom_categories = std::move(*categories);

  auto baselines = load_baselines(conn, ids, chapters);
  if (!baselines) return std::unexpected(std::move(baselines.error()));
  auto ignores = load_ignores(conn, ids);
  if (!ignores) return std::unexpected(std::move(ignores.error()));

  // Has to follow the loading of the baselines, which decide who is hashed, and come before
  // plan(), which moves the texts away.
  fingerprint_baselined(chapters, *baselines);
  // Each chapter at most one task and, on a new book, one piece or more:
  // the tasks are large and grown one by one would be moved many times.
  run.extraction_tasks.reserve(run.extraction_tasks.size() + chapters.size());
  Planner planner{conn,
                  selection,
                  std::move(*baselines),
                  std::move(*ignores),
                  static_cast<std::int64_t>(run.custom_categories.size()),
                  run,
                  {},
                  {}};
  planner.pieces.reserve(chapters.size());
  planner.piece_chars.reserve(chapters.size());
  for (std::size_t i = 0; i < chapters.size(); ++i)
    if (auto r = planner.plan(chapters[i]); !r) return r;
  // Both lists are in the order the chapters were planned, which is the catalogue order of the
  // input.
  run.batches = batch_extraction_pieces(std::move(planner.pieces), planner.piece_chars);
  return {};
}

// The repair comes first because the baselines loaded by plan_extraction include the source texts
// it restores. The single pass in prepare_ai_run does these steps itself, as it has the chapters
// already.
std::expected<void, AppError> prepare_extraction(db::Connection& conn, PreparedRun& run) {
  if (auto r = repair_sources(conn, run); !r) return r;
  const std::optional<std::string> ids =
      run.selection ? std::optional<std::string>(run.selection->ids_json) : std::nullopt;
  auto chapters = results::load_main_chapters(conn, ids, false);
  if (!chapters) return std::unexpected(std::move(chapters.error()));
  return plan_extraction(conn, run, *chapters);
}

// Fills `check_ids` with the chapters of the changes that wait for checking. With a selection the
// queue is narrowed to it, and no recomputation is made.
std::expected<void, AppError> prepare_checks(db::Connection& conn, PreparedRun& run) {
  std::expected<std::vector<results::ChangeToVerify>, AppError> changes;
  if (!run.selection) {
    auto dirty = results::ai_changes_dirty(conn);
    if (!dirty) return std::unexpected(std::move(dirty.error()));
    if (*dirty) {
      // A dry recomputation: the run only learns what it would check.
      const bool nested = conn.in_transaction();
      // SQLite does not nest BEGIN, so inside a caller's transaction a savepoint marks the point
      // to return to. BEGIN IMMEDIATE takes the write lock at once, before any of the
      // recomputation is done.
      if (auto r = conn.exec(nested ? "SAVEPOINT plan_checks" : "BEGIN IMMEDIATE"); !r) return r;
      auto collected = results::collect_ai_changes(conn, std::nullopt);
      // The queue must be read before the rollback, which takes the recomputed rows away again.
      if (collected)
        changes = results::load_changes_to_verify(conn, std::nullopt, false, kCheckLimit);
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE closes it. This
      // runs before a failed collection is reported, so that an error does not leave the
      // transaction open.
      auto undone = conn.exec(nested ? "ROLLBACK TO plan_checks; RELEASE plan_checks" : "ROLLBACK");
      if (!collected) return std::unexpected(std::move(collected.error()));
      if (!undone) return undone;
    } else {
      changes = results::load_changes_to_verify(conn, std::nullopt, false, kCheckLimit);
    }
  } else {
    auto current = results::current_chapter_ids(conn, run.selection);
    if (!current) return std::unexpected(std::move(current.error()));
    // The scope points at the run's own selection, which therefore has to stay in place until the
    // changes are loaded.
    results::VerifyScope scope{current->value_or(results::CurrentChapters{}), &*run.selection};
    changes = results::load_changes_to_verify(conn, scope, false, kCheckLimit);
  }
  if (!changes) return std::unexpected(std::move(changes.error()));
  for (const auto& change : *changes) {
    if (run.check_ids.size() >= kCheckLimit) break;
    run.check_ids.push_back(change.chapter_id);
  }
  return {};
}

// One chosen chapter as the shared pass read it: what the arc material, the
// structure inputs and the impact check ask of its row, and its text once.
struct PassChapter {
  std::int64_t id = 0;
  std::string title;
  // The text once: the extraction task, the structure input and the arc
  // excerpt hold one buffer, not a copy each.
  text::SharedText shared;
  arcs::stage::ArcChapterRow arc;         // `content` views the text above once the pass is done
  results::StructureCandidate structure;  // without its title and text
  bool structure_due = false;
  BaselineKinds kinds;
};

// The structure columns start four past the reading key, and the baseline kinds fourteen after
// those. Both offsets must move with the column lists joined in chapter_pass_sql(), or values
// would be read from the wrong columns.
constexpr int kPassStructureColumn = arcs::stage::kArcReadingKeyColumn + 4;
constexpr int kPassKindsColumn = kPassStructureColumn + 14;

// The left joins keep chapters that have no arc, ignore, structure or baseline row yet. The query
// sets no order; read_chapter_pass sorts the rows afterwards.
const std::string& chapter_pass_sql() {
  static const std::string sql =
      "SELECT " + arcs::stage::arc_chapter_columns() + ", " + results::structure_row_columns() +
      ", " + std::string(kBaselineKindColumns) +
      " FROM live_chapters c LEFT JOIN volumes v ON v.id = c.volume_id "
      "LEFT JOIN ai_chapter_arcs a ON a.chapter_id = c.id "
      "LEFT JOIN ai_chapter_ignores i ON i.chapter_id = c.id "
      "LEFT JOIN ai_chapter_structures s ON s.chapter_id = c.id "
      "LEFT JOIN ai_chapters l ON l.chapter_id = c.id "
      "WHERE c.draft_id = 1 AND (?1 IS NULL OR c.id IN (SELECT value FROM json_each(?1)))";
  return sql;
}

// The chosen live chapters of the main draft, in catalogue order, each row
// read once; the structure columns are copied only for a chapter whose
// structure is due.
db::Result<std::vector<PassChapter>> read_chapter_pass(db::Connection& conn,
                                                       const std::optional<std::string>& ids,
                                                       bool primary,
                                                       structure::MoodMode mood_mode) {
  const bool moods = mood_mode != structure::MoodMode::Off;
  const bool refresh = mood_mode == structure::MoodMode::MoodsWithRefresh;
  const bool structure_wanted = primary || moods;
  std::vector<PassChapter> rows;
  std::vector<chapters::ReadingKey> keys;
  auto walked = db::for_each_row(
      conn, chapter_pass_sql(),
      [&](const db::Statement& r) {
        // This reference is good only within the callback, since the next row may make the vector
        // move its elements.
        PassChapter& c = rows.emplace_back();
        c.arc = arcs::stage::read_arc_chapter(r);
        c.id = c.arc.id;
        c.title = c.arc.title;
        // SQLite's column text lasts only until the next step, so it is copied here and the arc
        // row's view is emptied rather than left pointing at it.
        c.shared = text::SharedText(std::string(c.arc.content));
        c.arc.content = {};
        c.structure_due = structure_wanted && results::structure_due(r, kPassStructureColumn, 5,
                                                                     {primary, moods, refresh});
        if (c.structure_due) read_structure_row(r, kPassStructureColumn, c.structure);
        c.kinds = read_baseline_kinds(r, kPassKindsColumn);
        // One key for each row, at the same index; the sort below depends on the two lists
        // matching.
        keys.push_back(chapters::reading_key(r, arcs::stage::kArcReadingKeyColumn, c.id));
      },
      ids);
  if (!walked) return std::unexpected(std::move(walked.error()));
  chapters::sort_by_reading_key(rows, keys);
  // Only now that the rows stay where they are can the views point at them.
  for (PassChapter& c : rows) {
    c.arc.shared_content = c.shared;
    c.arc.content = c.shared;
  }
  return rows;
}

std::expected<void, AppError> prepare_impact_checks(
    db::Connection& conn, PreparedRun& run,
    const std::unordered_map<std::int64_t, BaselineKinds>* kinds = nullptr) {
  // Reduces the planned tasks to the few facts the impact check asks for. It must run after
  // extraction, structure and arcs are in the run, because work added later would not be seen.
  // `kinds` is null when the caller has not read them in a shared pass.
  std::vector<ImpactExtraction> extraction;
  extraction.reserve(run.extraction_tasks.size());
  for (const auto& task : run.extraction_tasks) {
    const auto& c = task.chapter;
    // The third field says whether the old text can serve for comparison: it exists, is not being
    // replaced, and holds at least one letter or digit.
    extraction.push_back(
        {c.chapter_id, c.previous_text.has_value(),
         c.previous_text && !c.replace_observations && text::has_letter_or_digit(*c.previous_text),
         c.full_extraction});
  }
  // A chapter cut into three pieces appears three times here.
  std::vector<std::int64_t> piece_chapters;
  for (const auto& batch : run.batches)
    for (const auto& piece : batch) piece_chapters.push_back(piece.chapter_id);
  std::vector<ImpactCategory> categories;
  categories.reserve(run.custom_categories.size());
  for (const auto& c : run.custom_categories) categories.push_back({c.id, c.label});
  std::vector<ImpactStructure> structures;
  structures.reserve(run.structure_tasks.size());
  for (const auto& task : run.structure_tasks) {
    // An input whose walk waits has no count yet, but is known to send.
    const std::size_t mood_items =
        task.mood && task.mood->sends ? std::max<std::size_t>(task.mood->marked_pieces, 1) : 0;
    structures.push_back({task.chapter_id, task.primary.has_value(), task.mood.has_value(),
                          mood_items, task.mood_refresh_pending});
  }
  // Only the judged rows of a batch are placed again; context rows are not.
  std::vector<std::int64_t> arc_chapters;
  for (const auto& task : run.arc_tasks)
    for (const auto& [id, excerpt] : task.excerpts) arc_chapters.push_back(id);

  auto items =
      impact_check(conn, {extraction, piece_chapters, categories, structures, arc_chapters, kinds});
  if (!items) return std::unexpected(std::move(items.error()));
  run.impact_checks = std::move(*items);
  return {};
}

}  // namespace

// An absent or unknown mode falls back to New.
AiRunMode decode_run_mode(const std::optional<std::string>& mode) {
  if (mode == "arcs") return AiRunMode::Arcs;
  if (mode == "full") return AiRunMode::Full;
  return AiRunMode::New;
}

// Batches are not asked, as pieces come only from extraction tasks. Impact checks alone do not
// make a run.
bool PreparedRun::has_run_work() const {
  return !extraction_tasks.empty() || !structure_tasks.empty() || !arc_tasks.empty() ||
         !check_ids.empty();
}

bool wants_primary(const StructureTask& task) { return task.primary.has_value(); }

// Mood work can be due without anything being sent, so the presence of `mood` is not enough.
bool sends_moods(const StructureTask& task) { return task.mood && task.mood->sends; }

bool refreshes_moods(const StructureTask& task) {
  return task.mood && task.mood->material.refresh_marked;
}

bool arc_task_sends(const ArcTask& task) { return !task.excerpts.empty(); }

// No list means the whole book and gives no selection, while an empty list is refused. One chapter
// that is gone refuses the whole request instead of being dropped from it.
std::expected<std::optional<ChapterSelection>, AppError> load_selected_chapters(
    db::Connection& conn, const std::optional<std::vector<std::int64_t>>& chapter_ids) {
  if (!chapter_ids) return std::optional<ChapterSelection>{};
  if (chapter_ids->empty()) return std::unexpected(AppError::ai(std::string(kNoChapterChosen)));
  ChapterSelection selection;
  std::set<std::int64_t> taken;
  for (std::int64_t id : *chapter_ids) {
    if (id <= 0) return std::unexpected(AppError::ai(std::string(kChosenChapterGone)));
    // Repeated ids are read once: {5, 5, 3} selects two chapters.
    if (taken.contains(id)) continue;
    auto row = db::query_one(
        conn,
        "SELECT c.content, COALESCE(i.generation, 0)\n"
        "FROM live_chapters c LEFT JOIN ai_chapter_ignores i ON i.chapter_id = c.id\n"
        "WHERE c.id = ?1 AND c.draft_id = 1",
        [](const db::Statement& r) {
          // Keeps the text and the ignore generation as they were at this moment; a chapter
          // without an ignore row has generation 0.
          return results::ChapterRead{std::make_shared<const std::string>(r.text(0)), r.int64(1)};
        },
        id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(AppError::ai(std::string(kChosenChapterGone)));
    selection.chapters.emplace(id, std::move(**row));
    taken.insert(id);
  }
  selection.ids_json = results::id_set_json(std::move(taken)).json;
  return std::optional<ChapterSelection>(std::move(selection));
}

std::expected<PreparedRun, AppError> prepare_ai_run(db::Connection& conn, bool arcs_mode,
                                                    std::optional<ChapterSelection> selection,
                                                    const ModuleChoice& modules, bool full_mode,
                                                    ChapterReads reads) {
  // Arcs mode turns off settings, structure and moods whatever the module list says. Arcs
  // themselves run in any mode, provided their module is chosen.
  const bool settings = !arcs_mode && chosen(modules, AiModule::Settings);
  const bool primary = !arcs_mode && chosen(modules, AiModule::Primary);
  structure::MoodMode mood_mode = structure::MoodMode::Off;
  if (!arcs_mode && chosen(modules, AiModule::Moods))
    mood_mode = full_mode ? structure::MoodMode::MoodsWithRefresh : structure::MoodMode::Moods;
  const bool structure_wanted = primary || mood_mode != structure::MoodMode::Off;
  const bool arcs_wanted = chosen(modules, AiModule::Arcs);

  // Extraction, structure, arcs and the impact check each compare an edited
  // chapter with its baseline; the comparison is made once.
  const text::DeltaMemo deltas;
  PreparedRun run;
  // Moved in first, since the id list below and the phases read the selection from the run.
  run.selection = std::move(selection);
  const std::optional<std::string> ids =
      run.selection ? std::optional<std::string>(run.selection->ids_json) : std::nullopt;

  if (reads == ChapterReads::PerPhase) {
    if (settings)
      if (auto r = prepare_extraction(conn, run); !r) return std::unexpected(std::move(r.error()));
    if (structure_wanted) {
      auto tasks =
          results::load_structure_inputs(conn, ids, primary, mood_mode, structure::Deferral::Walk);
      if (!tasks) return std::unexpected(std::move(tasks.error()));
      run.structure_tasks = std::move(*tasks);
    }
    if (settings)
      if (auto r = prepare_checks(conn, run); !r) return std::unexpected(std::move(r.error()));
    if (arcs_wanted) {
      auto arcs = arcs::stage::arc_assignment_material(conn, nullptr, ids,
                                                       arcs::stage::ArcExcerpts::Deferred);
      if (!arcs) return std::unexpected(std::move(arcs.error()));
      run.arc_tasks = std::move(*arcs);
    }
    if (auto r = prepare_impact_checks(conn, run); !r) return std::unexpected(std::move(r.error()));
  } else {
    // The writes come first: the restored baseline texts, and the checks'
    // dry recomputation, which is rolled back and leaves nothing the
    // other phases read.
    if (settings) {
      // Both steps may write, so they stay ahead of the read-only transaction opened below.
      if (auto r = repair_sources(conn, run); !r) return std::unexpected(std::move(r.error()));
      if (auto r = prepare_checks(conn, run); !r) return std::unexpected(std::move(r.error()));
    }
    // The phases then read one snapshot, the chapters in one pass.
    std::optional<db::Transaction> read;
    // Inside a caller's transaction that one already provides the snapshot, and none is opened
    // here.
    if (!conn.in_transaction()) {
      auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
      if (!begun) return std::unexpected(std::move(begun.error()));
      read.emplace(std::move(*begun));
    }
    auto pass = read_chapter_pass(conn, ids, primary, mood_mode);
    if (!pass) return std::unexpected(std::move(pass.error()));

    // The arc material views the texts, so it comes before anything takes them.
    if (arcs_wanted) {
      std::vector<arcs::stage::ArcChapterRow> arc_rows;
      arc_rows.reserve(pass->size());
      // Only the arc part is moved out; the title, text and structure of each row are still needed
      // by the loop below.
      for (PassChapter& c : *pass) arc_rows.push_back(std::move(c.arc));
      auto arcs = arcs::stage::arc_material_of_chapters(conn, arc_rows, ids);
      if (!arcs) return std::unexpected(std::move(arcs.error()));
      run.arc_tasks = std::move(*arcs);
    }
    std::unordered_map<std::int64_t, BaselineKinds> kinds;
    kinds.reserve(pass->size());
    std::vector<results::MainChapter> chapters;
    std::vector<results::StructureCandidate> due;
    if (settings) {
      chapters.reserve(pass->size());
    }
    for (PassChapter& c : *pass) {
      const std::int64_t id = c.id;
      kinds.emplace(id, c.kinds);
      const bool structure_due = structure_wanted && c.structure_due;
      if (settings) {
        // Title and text are copied here, not moved, because the structure input may take them
        // next. The text copy shares its buffer.
        chapters.push_back(results::MainChapter{c.title, c.shared, "", id});
      }
      if (structure_due) {
        c.structure.id = id;
        c.structure.title = std::move(c.title);
        c.structure.content = std::move(c.shared);
        due.push_back(std::move(c.structure));
      }
    }
    // Drops the pass's own hold on the texts before extraction takes over the chapters.
    pass->clear();
    if (settings)
      if (auto r = plan_extraction(conn, run, chapters); !r)
        return std::unexpected(std::move(r.error()));
    chapters.clear();
    run.structure_tasks =
        results::build_structure_inputs(due, primary, mood_mode, structure::Deferral::Walk);
    due.clear();
    // Passes the kinds read with the rows, which the phase-by-phase path does not have.
    if (auto r = prepare_impact_checks(conn, run, &kinds); !r)
      return std::unexpected(std::move(r.error()));
    if (read)
      if (auto r = read->commit(); !r) return std::unexpected(std::move(r.error()));
  }
  // Asked to redo the arcs, the model sorts the chapters anew.
  for (auto& task : run.arc_tasks) task.resort = arcs_mode;
  run.settings_ran = settings;
  return run;
}

std::expected<PreparedRun, AppError> prepare_run_for_selection(
    db::Connection& conn, AiRunMode mode,
    const std::optional<std::vector<std::int64_t>>& chapter_ids, const ModuleChoice& modules) {
  // Taken before the first read. If the mark has moved by the end, whether by the preparation
  // itself or otherwise, the run gets no read mark here.
  const db::ChangeMark before = conn.change_mark();
  auto selection = load_selected_chapters(conn, chapter_ids);
  if (!selection) return std::unexpected(std::move(selection.error()));
  auto run = prepare_ai_run(conn, mode == AiRunMode::Arcs, std::move(*selection), modules,
                            mode == AiRunMode::Full);
  if (run && conn.change_mark() == before) run->read_mark = before;
  return run;
}

// Refuses a plan that no longer fits what the author agreed to, and otherwise hands it back
// unchanged. The consent tests come before the test for work, so a plan that would now send text
// is refused with that reason.
std::expected<PreparedRun, AppError> check_run_plan(
    PreparedRun plan, const std::optional<std::vector<std::int64_t>>& chapter_ids, bool local_only,
    const ModuleChoice& modules, bool allow_mood_refresh, bool extra_work) {
  // Impact checks count as sending although has_run_work() does not count them as work, and so
  // does any extra work of the caller.
  if (local_only) {
    const bool sends =
        !plan.impact_checks.empty() || !plan.batches.empty() || !plan.check_ids.empty() ||
        std::ranges::any_of(
            plan.structure_tasks,
            [](const StructureTask& t) { return wants_primary(t) || sends_moods(t); }) ||
        std::ranges::any_of(plan.arc_tasks, arc_task_sends) || extra_work;
    if (sends) return std::unexpected(AppError::ai("正文已更新，需要重新估算并确认是否发送"));
  }
  // Applies to every run, not only to local ones: moods due for refreshing need their own consent.
  if (!allow_mood_refresh && std::ranges::any_of(plan.structure_tasks, refreshes_moods))
    return std::unexpected(AppError::ai("待复评的读者心理已变化，需要重新估算并确认是否发送"));
  if (plan.has_run_work() || extra_work) return plan;
  // The messages go from the narrowest cause to the widest: no module chosen, nothing due in the
  // chosen modules, then nothing due in the whole book or in the chosen chapters.
  if (modules && modules->empty()) return std::unexpected(AppError::ai("请至少选择一个整理项目"));
  if (modules) return std::unexpected(AppError::ai("所选项目没有需要整理的正文或资料"));
  if (!chapter_ids)
    return std::unexpected(AppError::ai("全书都整理过了。新增或修改正文后可以再次整理"));
  return std::unexpected(AppError::ai("选中的章节没有需要整理的正文或资料"));
}

std::expected<void, AppError> check_novel_draft(db::Connection& conn) {
  auto drafts = work::load_draft_state(conn);
  if (!drafts) return std::unexpected(std::move(drafts.error()));
  // Draft 1 is the main draft, the one the chapter queries above are fixed to.
  if (drafts->current_draft_id != 1)
    return std::unexpected(AppError::ai(std::string("剧本稿的 AI 整理将在后续版本开放")));
  return {};
}

}  // namespace quillstead::ai::run
