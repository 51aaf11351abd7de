/*
 * Turns a prepared run into the estimate shown before it starts: counts of work, characters to be
 * sent, a price range and the list of affected chapters. The character count gathers the ranges
 * from extraction, structure and arc work per chapter and merges them, so text sent for several
 * purposes counts once. The price follows from that count. Chapter reasons are first derived from
 * the plan alone and then corrected with each chapter's stored change status.
 */
#include "ai_run/plan.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "analysis/change_status.h"
#include "structure/reanchor.h"
#include "text/word_count.h"

namespace quillstead::ai::run {

namespace {

// A half-open byte range, so its length is end minus start.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The ranges one chapter sends, over the one text they point into.
struct ChapterSpans {
  std::string_view text;
  std::vector<Span> spans;
};

// Collects ranges per chapter and counts their visible characters without counting an overlap
// twice. It holds views, so the added texts must outlive it.
class SentText {
 public:
  void add(std::int64_t chapter, std::string_view text, std::size_t start, std::size_t end) {
    auto& entry = chapters_[chapter];
    // The first text given for a chapter is kept, and later ranges are measured against it. Ends
    // beyond the text are cut back, and ranges left empty are dropped.
    if (entry.spans.empty() && entry.text.empty()) entry.text = text;
    end = std::min(end, entry.text.size());
    if (start < end) entry.spans.push_back({start, end});
  }

  // A span over the chapter's whole text is there already: nothing added
  // to it can count.
  bool covers_all(std::int64_t chapter) const {
    // Looks for one span over the whole text. Several spans that cover it together are not
    // noticed, which costs extra work but leaves the total right, since counting merges them.
    auto it = chapters_.find(chapter);
    if (it == chapters_.end()) return false;
    const ChapterSpans& entry = it->second;
    return std::ranges::any_of(
        entry.spans, [&](const Span& s) { return s.start == 0 && s.end >= entry.text.size(); });
  }

  // Sorts by start and then sweeps once. The ranges 0-100, 50-150 and 200-250 become 0-150 and
  // 200-250. The spans are sorted in place, which is why the method is not const.
  std::int64_t visible_chars() {
    std::int64_t total = 0;
    for (auto& [id, entry] : chapters_) {
      auto& spans = entry.spans;
      std::ranges::sort(spans, {}, &Span::start);
      std::optional<Span> open;
      for (const Span& s : spans) {
        if (open && s.start <= open->end) {
          // The larger end must win, because a range may lie inside the open one: after 0-100, the
          // range 20-30 must not shorten it.
          open->end = std::max(open->end, s.end);
          continue;
        }
        if (open) total += count(entry.text, *open);
        open = s;
      }
      // The last open range has no successor to close it and is counted here.
      if (open) total += count(entry.text, *open);
    }
    return total;
  }

 private:
  static std::int64_t count(std::string_view text, Span s) {
    return text::count_visible_chars(text.substr(s.start, s.end - s.start));
  }
  std::unordered_map<std::int64_t, ChapterSpans> chapters_;
};

// Raw byte offset of a UTF-16 offset of the normalised text; none off a
// character boundary.
std::optional<std::size_t> byte_at(const std::vector<structure::TextPosition>& table,
                                   std::uint64_t utf16) {
  // The binary search relies on a table ascending by UTF-16 offset. It lands on the first entry
  // not below the offset, so equality has to be tested separately.
  auto it = std::ranges::lower_bound(table, utf16, {}, &structure::TextPosition::utf16);
  if (it == table.end() || it->utf16 != utf16) return std::nullopt;
  return it->byte;
}

void add_structure(SentText& sent, const StructureTask& task) {
  if (!task.primary && !task.mood) return;
  // A chapter read whole for its cards counts whole already; its structure
  // pieces need not be worked out.
  if (sent.covers_all(task.chapter_id)) return;
  const auto table = structure::paragraph_spans(task.content);
  // The ranges are UTF-16 offsets while the collector works in raw bytes. A range with an end that
  // cannot be mapped adds nothing to the estimate.
  for (const auto& r : structure::sent_ranges(task)) {
    auto a = byte_at(table, r.start);
    auto b = byte_at(table, r.end);
    if (a && b) sent.add(task.chapter_id, task.content, *a, *b);
  }
}

}  // namespace

std::string_view target_reason_text(TargetReason reason) {
  switch (reason) {
    case TargetReason::New:
      return "new";
    case TargetReason::Modified:
      return "modified";
    case TargetReason::Structure:
      return "structure";
    case TargetReason::Arcs:
      return "arcs";
    case TargetReason::Check:
      return "check";
    case TargetReason::Reanalyze:
      return "reanalyze";
  }
  return "new";
}

// Keys keep their insertion order in the output. A missing foreshadow estimate is written as null,
// so the key is present either way.
json::OrderedJson estimate_json(const AiEstimate& e) {
  json::OrderedJson targets = json::OrderedJson::array();
  for (const auto& t : e.target_chapters)
    targets.push_back(
        {{"id", t.id}, {"title", t.title}, {"reason", std::string(target_reason_text(t.reason))}});
  json::OrderedJson foreshadow = nullptr;
  if (e.foreshadow) {
    const auto& f = *e.foreshadow;
    foreshadow = json::OrderedJson{{"provider", f.provider},       {"chars", f.chars},
                                   {"minFen", f.min_fen},          {"maxFen", f.max_fen},
                                   {"fingerprint", f.fingerprint}, {"chapterIds", f.chapter_ids},
                                   {"firstTitle", f.first_title},  {"lastTitle", f.last_title}};
  }
  json::OrderedJson out;
  out["provider"] = e.provider;
  out["chapters"] = e.chapters;
  out["chars"] = e.chars;
  out["chunks"] = e.chunks;
  out["minFen"] = e.min_fen;
  out["maxFen"] = e.max_fen;
  out["estimatedChars"] = e.estimated_chars;
  out["requiresNetwork"] = e.requires_network;
  out["structures"] = e.structures;
  out["primaryStructures"] = e.primary_structures;
  out["moods"] = e.moods;
  out["moodRefreshChapters"] = e.mood_refresh_chapters;
  out["arcChapters"] = e.arc_chapters;
  out["impactChecks"] = e.impact_checks;
  out["checks"] = e.checks;
  out["arcs"] = e.arcs;
  out["targetChapters"] = std::move(targets);
  out["foreshadow"] = std::move(foreshadow);
  return out;
}

// Extraction pieces are added first so that chapters sent whole are known before the structure and
// arc work, which can then skip them. The result is the same in another order, only slower.
std::int64_t sent_visible_chars(const PreparedRun& run) {
  SentText sent;
  std::unordered_map<std::int64_t, std::string_view> texts;
  for (const auto& task : run.extraction_tasks)
    texts.emplace(task.chapter.chapter_id, task.chapter.text);
  for (const auto& batch : run.batches)
    for (const auto& piece : batch) {
      // A piece carries its byte offset in the chapter text, so the range ends at that offset plus
      // the piece's length. Pieces of a chapter without an extraction task are not counted.
      auto it = texts.find(piece.chapter_id);
      const auto start = static_cast<std::size_t>(piece.start);
      if (it != texts.end())
        sent.add(piece.chapter_id, it->second, start, start + piece.text.size());
    }
  for (const auto& task : run.structure_tasks) add_structure(sent, task);
  for (const auto& task : run.arc_tasks) {
    if (!arc_task_sends(task)) continue;
    for (const auto& [id, excerpt] : task.excerpts) {
      // Nothing quoted adds to a text sent whole; the excerpt is then not made.
      if (sent.covers_all(id)) continue;
      for (const auto& r : arcs::stage::arc_excerpt_quoted(excerpt))
        sent.add(id, excerpt.source_text, r.start.value, r.end.value);
    }
  }
  return sent.visible_chars();
}

// The base rate is 2500 visible characters per unit: 10000 characters give 4, or 13.5 with the
// OpenAI factor.
double min_fen_for(std::int64_t visible_chars, llm::Service provider) {
  const double factor = provider == llm::Service::OpenAi ? 3.375 : 1.0;
  return static_cast<double>(visible_chars) / 2500.0 * factor;
}

AiEstimate summarise_run(const PreparedRun& run, llm::Service provider) {
  AiEstimate e;
  e.provider = std::string(llm::display_name(provider));
  e.chapters = run.extraction_tasks.size();
  e.chunks = run.batches.size();
  e.chars = run.estimated_chars;
  e.estimated_chars = sent_visible_chars(run);
  e.min_fen = min_fen_for(e.estimated_chars, provider);
  // The upper price is simply double the lower one, so 4 becomes a range of 4 to 8.
  e.max_fen = 2 * e.min_fen;
  e.structures = run.structure_tasks.size();
  for (const auto& task : run.structure_tasks) {
    if (wants_primary(task)) ++e.primary_structures;
    if (task.mood) ++e.moods;
    if (refreshes_moods(task)) ++e.mood_refresh_chapters;
  }
  // This counts excerpts, so a chapter held by two arc tasks counts twice.
  for (const auto& task : run.arc_tasks) e.arc_chapters += task.excerpts.size();
  e.impact_checks = run.impact_checks.size();
  e.checks = run.check_ids.size();
  e.arcs = !run.arc_tasks.empty();
  // Work that is planned but sends nothing, such as arc tasks for which arc_task_sends is false,
  // does not by itself require the network.
  e.requires_network = e.chunks + e.impact_checks != 0 || e.checks != 0 ||
                       e.primary_structures != 0 ||
                       std::ranges::any_of(run.structure_tasks, sends_moods) ||
                       std::ranges::any_of(run.arc_tasks, arc_task_sends);
  return e;
}

// The first reason given for a chapter wins, so the order of the loops is the priority. A chapter
// with both extraction and arc work is listed once, as Reanalyze.
std::vector<std::pair<std::int64_t, TargetReason>> provisional_reasons(const PreparedRun& run) {
  std::vector<std::pair<std::int64_t, TargetReason>> out;
  std::unordered_map<std::int64_t, std::size_t> seen;
  auto put = [&](std::int64_t id, TargetReason reason) {
    if (seen.emplace(id, out.size()).second) out.emplace_back(id, reason);
  };
  for (const auto& task : run.extraction_tasks)
    put(task.chapter.chapter_id, TargetReason::Reanalyze);
  for (const auto& task : run.structure_tasks)
    put(task.chapter_id, refreshes_moods(task) ? TargetReason::Reanalyze : TargetReason::Structure);
  for (const auto& task : run.arc_tasks)
    for (const auto& [id, excerpt] : task.excerpts) put(id, TargetReason::Arcs);
  for (std::int64_t id : run.check_ids) put(id, TargetReason::Check);
  return out;
}

// The result follows the book's order, with chapters outside a volume last. Chapters that are
// deleted or belong to another draft fall out in the query, so it can be shorter than the input.
std::expected<std::vector<TargetChapter>, AppError> target_chapters(
    db::Connection& conn, const std::vector<std::pair<std::int64_t, TargetReason>>& reasons) {
  std::vector<TargetChapter> out;
  if (reasons.empty()) return out;
  std::map<std::int64_t, TargetReason> by_id(reasons.begin(), reasons.end());
  json::OrderedJson ids = json::OrderedJson::array();
  for (const auto& [id, reason] : by_id) ids.push_back(id);
  std::optional<AppError> bad;
  auto walked = db::for_each_row(
      conn,
      "SELECT c.id, c.title, c.change_status\n"
      "             FROM json_each(?1) target JOIN live_chapters c ON c.id = target.value AND "
      "c.draft_id = 1\n"
      "             LEFT JOIN volumes v ON v.id = c.volume_id\n"
      "             WHERE c.deleted_at IS NULL\n"
      "             ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id",
      [&](const db::Statement& row) {
        // The first unreadable status is remembered and the remaining rows pass without work; the
        // error is returned after the walk.
        if (bad) return;
        const std::int64_t id = row.int64(0);
        const std::string status_text = row.text(2);
        auto status = read_change_status(status_text);
        if (!status) {
          bad = AppError::database("Invalid column type Text at index: 2, name: change_status");
          return;
        }
        const TargetReason provisional = by_id.at(id);
        TargetReason reason = provisional;
        // A stored status that is not clean replaces the provisional reason, except for Check. A
        // new chapter planned for arcs is shown as New, while a modified one that is only checked
        // stays Check.
        if (provisional != TargetReason::Check && *status != ChangeStatus::Clean)
          reason = *status == ChangeStatus::New ? TargetReason::New : TargetReason::Modified;
        out.push_back({id, row.text(1), reason});
      },
      json::compact_text(ids));
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (bad) return std::unexpected(std::move(*bad));
  return out;
}

// Prepares the run and describes it without making a model call here. The foreshadow part stays
// empty until add_foreshadow_part merges one in.
std::expected<AiEstimate, AppError> plan_ai_run(
    llm::Service provider, db::Connection& conn, AiRunMode mode,
    const std::optional<std::vector<std::int64_t>>& chapter_ids, const ModuleChoice& modules) {
  auto run = prepare_run_for_selection(conn, mode, chapter_ids, modules);
  if (!run) return std::unexpected(std::move(run.error()));
  AiEstimate e = summarise_run(*run, provider);
  auto targets = target_chapters(conn, provisional_reasons(*run));
  if (!targets) return std::unexpected(std::move(targets.error()));
  e.target_chapters = std::move(*targets);
  return e;
}

// Packs the choices into plain bytes. No module choice leaves the bytes unset, which is distinct
// from an empty choice, and the modules keep their given order.
work::ScanEstimateExtra scan_run_options(AiRunMode mode, bool whole_book,
                                         const ModuleChoice& modules) {
  work::ScanEstimateExtra extra;
  extra.first = static_cast<std::uint8_t>(mode);
  extra.second = whole_book ? 1 : 0;
  if (modules) {
    extra.bytes.emplace();
    for (const AiModule m : *modules) extra.bytes->push_back(static_cast<std::uint8_t>(m));
  }
  return extra;
}

void add_foreshadow_part(AiEstimate& estimate, ForeshadowEstimate foreshadow) {
  estimate.min_fen += foreshadow.min_fen;
  estimate.max_fen += foreshadow.max_fen;
  const auto chars = static_cast<std::int64_t>(foreshadow.chars);
  // Prices add up but characters take the larger value: 30000 and 20000 give 30000, not 50000.
  estimate.estimated_chars = std::max(estimate.estimated_chars, chars);
  if (foreshadow.chars != 0) estimate.requires_network = true;
  // The move comes last because the fields above are still read from the same object.
  estimate.foreshadow = std::move(foreshadow);
}

}  // namespace quillstead::ai::run
