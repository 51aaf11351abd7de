/*
 * Runs one scan of the chosen chapters: the text is split into windows, a model is asked window by
 * window for reveal scenes, then for earlier clues to each scene, and both are written as the new
 * report. run_foreshadow_scan drives the steps, and each exit goes through end_scan or
 * store_and_end. These take the book slot's lock and change the slot only while it still holds
 * this very job. The model calls run without that lock, so the chapters are loaded again and
 * compared before the report is stored. Scenes and clue lists are matched by index, so the scenes
 * must have their final order before the clue search.
 */
#include "foreshadow_scan/scan_task.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "foreshadow/passages.h"
#include "foreshadow/scan/passage_match.h"
#include "foreshadow/scan/report_store.h"
#include "foreshadow_scan/protocol/ask.h"
#include "foreshadow_scan/reader_pass.h"
#include "foreshadow_scan/report/report_reader.h"
#include "foreshadow_scan/source/scan_source.h"
#include "llm/spend_release.h"

namespace quillstead::ai::foreshadow {

namespace {

namespace fs = quillstead::foreshadow;
namespace store = quillstead::foreshadow::scan;

// How long wait_for_previous blocks at a time; a cancel of the waiting scan is noticed at the end
// of such a slice.
constexpr auto kCancelPoll = std::chrono::milliseconds(100);
constexpr std::string_view kChaptersChanged = "选中的正文或章节顺序有变化，请重新选择范围后再扫描";
constexpr std::string_view kPassageUnchecked = "扫描结果的原句无法核对，请重新扫描";
constexpr std::string_view kClueUnchecked = "扫描结果包含无法核对的前文线索，请重新扫描";
// Added to the system prompt of a repeat request, which may carry only some of a window's parts;
// it allows an empty array, so the model need not invent a scene.
constexpr std::string_view kRepeatNote =
    "只核对本次给出的原文片段。确实没有可定位的场景时给空数组。";

// Pass 1 has no case of its own and takes the default text.
std::string_view step_text(int pass) {
  switch (pass) {
    case 2:
      return "筛选可能相关的前文";
    case 3:
      return "核对伏笔的前文原句";
    default:
      return "寻找反转和揭示";
  }
}

// The default covers kFaultTruncated, the fault ask_reader sets when the answer hit its length
// limit.
std::string fault_reason(ReplyFault code) {
  switch (code) {
    case kFaultNotJson:
      return "回答的 JSON 格式不完整";
    case kFaultUnanswered:
      return "有回查问题未答，或回复编号不符";
    case kFaultMalformed:
      return "回答的场景或依据字段不完整";
    case kFaultUnconfirmed:
      return "回答的编号或引句无法在当前原文中核对";
    default:
      return "回复达到长度上限，被截断了";
  }
}

// Cuts by the byte length of the stop, so a multi-byte character is removed whole, and repeats
// until none is left. scan_failure_message puts its own stops between sentences and would
// otherwise double them.
std::string without_full_stop(std::string text) {
  constexpr std::string_view kStop = "。";
  while (text.ends_with(kStop)) text.resize(text.size() - kStop.size());
  return text;
}

// Kept apart from ScanFailure because end_with leaves no error text for a cancelled scan.
struct Cancelled {};
// Pass 1 and the passes after it end in one of these.
using PassEnd = std::variant<Cancelled, ScanFailure>;

// Reads only the first and last part, so the parts must be in reading order. Part numbers are
// raised by one for display: parts 0 to 2 become 1 to 3, while the chapter order is passed on as
// it is.
std::optional<ScanSpan> span_of_parts(std::span<const RequestPart> parts) {
  if (parts.empty()) return std::nullopt;
  return ScanSpan{parts.front().chapter_order, parts.back().chapter_order,
                  parts.front().part_number + 1, parts.back().part_number + 1};
}

// One pass-1 request read: the reply, or the fault of the whole reply.
struct ReaderRead {
  // A reply held here can still carry a fault of its own, with the usable scenes beside it.
  std::optional<ReaderReply> reply;
  // Set exactly when reply is empty; ask_reader fills one of the two, and fault() relies on that
  // when it dereferences reply.
  std::optional<ReplyFault> whole;
  std::optional<ReplyFault> fault() const { return whole ? whole : reply->fault; }
};

// Sorts a call into three outcomes: a reply to use, a fault that run_reader_pass may repeat, or a
// PassEnd that stops the scan.
std::variant<ReaderRead, PassEnd> ask_reader(const ScanModelAccess& access,
                                             const ScanModelRequest& request,
                                             std::span<const RequestPart> parts,
                                             std::size_t window) {
  auto outcome = ask_scan_model(access, request);
  if (std::holds_alternative<AskCancelled>(outcome)) return PassEnd{Cancelled{}};
  if (const auto* error = std::get_if<llm::LlmError>(&outcome)) {
    // Only an error that scan_call_failure has a text for ends the pass; any other call error is
    // treated like an unreadable answer and gets the one repeat.
    if (auto text = scan_call_failure(*error, access.provider->name()))
      return PassEnd{ScanFailure{1, std::move(*text), span_of_parts(parts)}};
    return ReaderRead{std::nullopt, kFaultNotJson};
  }
  const auto& answer = std::get<llm::ChatAnswer>(outcome);
  // Tested before parsing, so a cut-off answer is reported as truncated and not by whatever fault
  // its broken end would give.
  if (answer.truncated) return ReaderRead{std::nullopt, kFaultTruncated};
  auto reply = parse_reader_pass_reply(answer.text, parts, window);
  if (!reply) return ReaderRead{std::nullopt, reply.error()};
  return ReaderRead{std::move(*reply), std::nullopt};
}

// Compares the position alone: two scenes on the same bytes are one even when their titles or
// kinds differ.
bool same_place(const ReaderScene& a, const ReaderScene& b) {
  return a.passage.place == b.passage.place && a.passage.start_byte == b.passage.start_byte &&
         a.passage.end_byte == b.passage.end_byte;
}

struct ReaderResult {
  std::vector<ReaderScene> scenes;
  // One entry per window, in window order, empty where the window gave no note.
  std::vector<std::optional<std::string>> notes;
};

// Windows are read strictly in order because each request carries the memory left by the windows
// before it. A faulty reply is repeated once, and a second fault ends the whole scan, so a result
// returned from here covers every window.
std::variant<ReaderResult, PassEnd> run_reader_pass(const ScanSource& source,
                                                    const ScanModelAccess& access,
                                                    work::ScanJob& job) {
  const std::size_t windows = source.windows.size();
  const bool need_notes = reader_needs_notes(windows);
  ReaderResult out;
  // Replaced only when a window yields a memory; otherwise the text from an earlier window is
  // carried on.
  std::string memory;
  for (std::size_t w = 0; w < windows; ++w) {
    const auto parts = window_parts(source, w);
    auto first = ask_reader(access, build_reader_pass_request(parts, memory, need_notes), parts, w);
    if (auto* end = std::get_if<PassEnd>(&first)) return std::move(*end);
    auto& read = std::get<ReaderRead>(first);
    std::vector<ReaderScene> scenes;
    std::optional<std::string> window_memory;
    std::optional<std::string> note;
    if (read.reply) {
      scenes = std::move(read.reply->scenes);
      window_memory = std::move(read.reply->memory);
      note = std::move(read.reply->notes);
    }
    // Reached for a fault of the whole reply and for a partly usable one. In the second case the
    // scenes already taken from the first reply stay, and the repeat adds to them.
    if (const auto fault = read.fault()) {
      std::vector<RequestPart> again;
      // Narrows the repeat to the parts the reply named. With parts 4, 5 and 6 in the window and 5
      // named, only part 5 is sent again. When no reply was usable, no part was named, or none of
      // the named parts is in this window, the whole window is sent.
      if (read.whole || read.reply->repeat_parts.empty()) {
        again = parts;
      } else {
        const auto& wanted = read.reply->repeat_parts;
        for (const auto& part : parts)
          if (std::find(wanted.begin(), wanted.end(), part.part_number) != wanted.end())
            again.push_back(part);
        if (again.empty()) again = parts;
      }
      // Comparing sizes is enough, since the repeated parts are the window's own or a selection
      // from them. Notes are requested again only for a full repeat, as a few parts could not
      // describe the whole window.
      const bool whole_window = again.size() == parts.size();
      const ReplyFault codes[] = {*fault};
      ScanModelRequest request = append_retry_note(
          build_reader_pass_request(again, memory, need_notes && whole_window), codes);
      request.system += kRepeatNote;
      auto second = ask_reader(access, request, again, w);
      if (auto* end = std::get_if<PassEnd>(&second)) {
        if (auto* failure = std::get_if<ScanFailure>(end)) failure->span = span_of_parts(again);
        return std::move(*end);
      }
      auto& repeat = std::get<ReaderRead>(second);
      // Any fault ends the scan here, even one with usable scenes beside it. Past this line the
      // repeat has a reply, so the dereferences below hold.
      if (const auto again_fault = repeat.fault())
        return PassEnd{ScanFailure{1, *again_fault, span_of_parts(again)}};
      for (auto& scene : repeat.reply->scenes) {
        // The limit applies to the merged list of the window, so scenes from the first reply take
        // precedence over those of the repeat.
        if (scenes.size() >= kReaderMaxScenes) break;
        const bool known = std::any_of(scenes.begin(), scenes.end(), [&](const ReaderScene& kept) {
          return same_place(kept, scene);
        });
        if (!known) scenes.push_back(std::move(scene));
      }
      // A full repeat saw the same text as the first request, so its memory and notes replace the
      // earlier ones where present. A partial repeat saw less, so its memory only fills a gap and
      // its notes are not used.
      if (whole_window) {
        if (repeat.reply->memory) window_memory = std::move(repeat.reply->memory);
        if (repeat.reply->notes) note = std::move(repeat.reply->notes);
      } else if (!window_memory) {
        window_memory = std::move(repeat.reply->memory);
      }
    }
    if (window_memory) memory = std::move(*window_memory);
    // An empty note counts as none, but an entry is still pushed, so that notes[w] goes on
    // belonging to window w.
    if (note && note->empty()) note.reset();
    out.notes.push_back(std::move(note));
    for (auto& scene : scenes) out.scenes.push_back(std::move(scene));
    job.report_progress({"reveals", w + 1, windows});
  }
  return out;
}

// Scenes in reading order of their reveal passages, one per place.
void order_scenes(std::vector<ReaderScene>& scenes) {
  // Sorts by the same three fields that same_place compares, which brings duplicates next to each
  // other as std::unique needs. The sort is stable, so of several scenes at one place the first
  // one read is kept.
  std::stable_sort(scenes.begin(), scenes.end(), [](const ReaderScene& a, const ReaderScene& b) {
    return std::tie(a.passage.place, a.passage.start_byte, a.passage.end_byte) <
           std::tie(b.passage.place, b.passage.start_byte, b.passage.end_byte);
  });
  scenes.erase(std::unique(scenes.begin(), scenes.end(), same_place), scenes.end());
}

// Direct clues are moved to the front before duplicates are dropped, so where a direct and a
// possible candidate share a key, the direct one stays.
void settle_candidates(ClueLists& lists) {
  for (auto& list : lists) {
    put_direct_clues_first(list);
    std::set<ClueKey> seen;
    std::vector<ClueCandidate> kept;
    for (auto& candidate : list)
      if (remember_clue_key(seen, candidate)) kept.push_back(std::move(candidate));
    list = std::move(kept);
  }
}

AppError text_failure(std::string_view text) { return AppError::ai(std::string(text)); }

// Finds a scanned quote in the current chapter text. Unlike relocate_report_passage, which answers
// none, a chapter that is not live or a quote that is not found is an error here and stops the
// store; database errors pass through unchanged.
std::expected<store::ScanPassage, AppError> locate_report_passage(fs::ChapterCache& cache,
                                                                  const fs::PassageRecord& record) {
  auto chapter = fs::cached_live_chapter(cache, record.chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  if (!*chapter) return std::unexpected(text_failure(kPassageUnchecked));
  auto found = fs::relocate_registered_passage(**chapter, record);
  if (!found) return std::unexpected(text_failure(kPassageUnchecked));
  return store::scan_passage_of(*found);
}

// Looks only at rows without a position in the report. The kind must be equal, except that reveal
// and payoff stand for each other: a scene now called payoff still finds its row stored as reveal.
constexpr std::string_view kSceneByPassageSql =
    "SELECT id, chapter_id, chapter_title, quote, start_offset, end_offset, source_hash, "
    "unique_quote FROM foreshadow_scenes\n"
    "WHERE chapter_id = ?1 AND source_hash = ?2 AND position IS NULL\n"
    "AND (kind = ?3 OR (kind IN ('reveal', 'payoff') AND ?3 IN ('reveal', 'payoff')))";

// Answers an id only when exactly one row has the passage. With two or more matches the result is
// none, so a scene is never tied to an arbitrary one of them.
std::expected<std::optional<std::int64_t>, AppError> find_scene_by_passage(
    db::Connection& conn, const store::ScanPassage& passage, std::string_view kind) {
  std::optional<std::int64_t> match;
  std::size_t matches = 0;
  auto walked = db::for_each_row(
      conn, kSceneByPassageSql,
      [&](const db::Statement& row) -> std::expected<void, AppError> {
        // The passage columns start at 1, after the id in column 0.
        auto stored = fs::read_anchor_position_columns(row, 1);
        if (!stored) return std::unexpected(std::move(stored.error()));
        if (store::same_passage(*stored, passage)) {
          ++matches;
          match = row.get<std::int64_t>(0);
        }
        return {};
      },
      passage.chapter_id, passage.source_hash, kind);
  if (!walked) return std::unexpected(std::move(walked.error()));
  return matches == 1 ? match : std::nullopt;
}

// Rows outside the report with at least one clue that is selected or manually added and not yet
// reviewed. The column order is the one read_report_scene_row expects.
constexpr std::string_view kPendingScenesSql =
    "SELECT id, kind, title, suggestion, chapter_id, chapter_title, quote, start_offset, "
    "end_offset, source_hash, unique_quote FROM foreshadow_scenes\n"
    "WHERE position IS NULL AND chapter_id IN (SELECT value FROM json_each(?1))\n"
    "AND EXISTS (SELECT 1 FROM foreshadow_clues c JOIN foreshadow_clue_choices o ON o.clue_id = "
    "c.id\n"
    "WHERE c.scene_id = foreshadow_scenes.id AND (o.selected = 1 OR o.manual = 1)\n"
    "AND NOT EXISTS (SELECT 1 FROM foreshadow_reviewed_clues r WHERE r.clue_id = c.id AND "
    "r.reviewed = 1))";

// Gives scenes still waiting for a decision a place behind the new ones. A scene is passed over
// when its passage is no longer found or when none of its open clues is found ahead of it. The
// rows are collected before the loop, which changes the position column the query filters on.
std::expected<void, AppError> carry_over_pending_scenes(db::Connection& conn,
                                                        fs::ChapterCache& cache,
                                                        const std::string& ids_json,
                                                        std::uint64_t next_position) {
  auto rows = db::query_all(conn, kPendingScenesSql, read_report_scene_row, ids_json);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (const auto& scene : *rows) {
    auto at = relocate_report_passage(cache, scene.passage);
    if (!at) return std::unexpected(std::move(at.error()));
    if (!*at) continue;
    auto clues = load_scene_clues(conn, scene);
    if (!clues) return std::unexpected(std::move(clues.error()));
    // One clue that still ends at or before the start of the scene is enough. In the same chapter,
    // a clue ending at offset 120 counts for a scene starting at 120, but not for one starting at
    // 119.
    bool before = false;
    for (const auto& clue : clues->clues) {
      auto found = relocate_report_passage(cache, clue.passage);
      if (!found) return std::unexpected(std::move(found.error()));
      if (*found && fs::is_at_or_after(cache.positions, (*found)->chapter_id, (*found)->end_offset,
                                       (**at).chapter_id, (**at).start_offset)) {
        before = true;
        break;
      }
    }
    if (!before) continue;
    const auto& p = **at;
    // Checked before the offsets and the position are cast to signed integers for the update.
    if (auto fits = store::check_storable(p.start_offset, p.end_offset, next_position); !fits)
      return fits;
    auto moved = db::execute(conn, store::kSceneRepositionSql, p.chapter_title,
                             static_cast<std::int64_t>(p.start_offset),
                             static_cast<std::int64_t>(p.end_offset), p.source_hash, p.unique_quote,
                             static_cast<std::int64_t>(next_position), scene.stored_id);
    if (!moved) return moved;
    // Advances only for a scene that was placed, so positions have no gaps: after 3 new scenes, at
    // 0 to 2, the carried ones get 3, 4 and so on, whatever was passed over between them.
    ++next_position;
  }
  return {};
}

fs::PassageRecord record_of(const Passage& p) {
  return fs::PassageRecord{p.chapter_title, p.quote, p.chapter_id, p.start_offset, p.end_offset};
}
fs::PassageRecord record_of(const ClueCandidate& c) {
  return fs::PassageRecord{c.chapter_title, c.quote, c.chapter_id, c.start_offset, c.end_offset};
}

// Must run inside the caller's transaction: it returns at the first error and leaves the rows
// written so far for the transaction to discard.
std::expected<void, AppError> store_report(db::Connection& conn, const PickedChapters& scanned,
                                           const std::vector<ReaderScene>& scenes,
                                           const ClueLists& clues) {
  auto positions = fs::load_chapter_positions(conn, true);
  if (!positions) return std::unexpected(std::move(positions.error()));
  std::vector<std::int64_t> ids;
  for (const auto& chapter : scanned.chapters) ids.push_back(chapter.id);
  auto loaded = load_picked_chapters(*positions, conn, ids);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // The text may have been edited while the model was answering. Both the fingerprint and the
  // chapters themselves must equal what was scanned, or the quotes and offsets would refer to
  // other text.
  if (!*loaded || (*loaded)->fingerprint != scanned.fingerprint ||
      (*loaded)->chapters != scanned.chapters)
    return std::unexpected(text_failure(kChaptersChanged));
  // The texts just compared are moved into the cache, so passages are located in exactly that
  // text. From here on the positions are reached through the cache as well.
  std::vector<fs::ChapterText> texts;
  for (auto& c : (*loaded)->chapters)
    texts.push_back({c.id, std::move(c.title), std::move(c.content)});
  fs::ChapterCache cache = fs::new_chapter_cache(conn, std::move(*positions), std::move(texts));

  if (auto reset = conn.exec(store::kResetReportSql); !reset) return reset;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    const ReaderScene& scene = scenes[i];
    auto passage = locate_report_passage(cache, record_of(scene.passage));
    if (!passage) return std::unexpected(std::move(passage.error()));
    if (auto fits = store::check_storable(passage->start_offset, passage->end_offset); !fits)
      return fits;
    auto found = store::find_report_scene(conn, *passage);
    if (!found) return std::unexpected(std::move(found.error()));
    // The second lookup, by passage and kind, runs only when find_report_scene has no match. If
    // that also finds nothing, store_report_scene gets no id.
    if (!*found) {
      found = find_scene_by_passage(conn, *passage, scene.kind);
      if (!found) return std::unexpected(std::move(found.error()));
    }
    auto scene_id = store::store_report_scene(
        conn, *found, store::SceneRecord{*passage, scene.kind, scene.title, scene.suggestion}, i);
    if (!scene_id) return std::unexpected(std::move(scene_id.error()));
    // A scene beyond the end of the clue lists gets an empty list. The conditional yields a
    // temporary, which the reference keeps alive for the loop.
    const auto& list = i < clues.size() ? clues[i] : std::vector<ClueCandidate>{};
    for (std::size_t j = 0; j < list.size(); ++j) {
      const ClueCandidate& candidate = list[j];
      auto clue = locate_report_passage(cache, record_of(candidate));
      if (!clue) return std::unexpected(std::move(clue.error()));
      // A clue must have a known kind and end no later than the scene begins. A single clue that
      // breaks this fails the whole report.
      const bool kind_ok = candidate.kind == "direct" || candidate.kind == "possible";
      if (!kind_ok || !fs::is_at_or_after(cache.positions, clue->chapter_id, clue->end_offset,
                                          passage->chapter_id, passage->start_offset))
        return std::unexpected(text_failure(kClueUnchecked));
      auto stored =
          store::store_report_clue(conn, *scene_id, *clue, candidate.kind, candidate.reason, j);
      if (!stored) return std::unexpected(std::move(stored.error()));
    }
  }
  const std::string ids_json = chapter_ids_json(ids);
  // Starts numbering at scenes.size(), since the new scenes took the positions 0 to size minus 1.
  if (auto carried = carry_over_pending_scenes(conn, cache, ids_json, scenes.size()); !carried)
    return carried;
  if (auto pruned = conn.exec(store::kPruneReportSql); !pruned) return pruned;
  return store::store_report_row(conn, ids_json, scanned.fingerprint);
}

// The slot still holds this scan of this book instance.
bool still_ours(const ScanTaskInputs& in, const work::OpenBook* book) {
  // The slot may be empty, or hold another book or a later scan. The job is compared as a pointer,
  // so only this very job object matches.
  return book && book->token == in.book_token && book->path == in.book_path &&
         book->scan.job == in.job;
}

// The end of a scan: the slot is emptied and the last error set, only while
// the slot still holds this scan.
void end_scan(const ScanTaskInputs& in, std::optional<std::string> error) {
  std::lock_guard lock(in.book_slot->mutex);
  work::OpenBook* book = in.book_slot->value.get();
  if (!still_ours(in, book)) return;
  // An empty error also clears the message left by an earlier scan.
  book->scan.last_error = std::move(error);
  book->scan.job.reset();
}

// A failure becomes the message shown for the book; a cancelled scan ends with no message.
void end_with(const ScanTaskInputs& in, const PassEnd& end) {
  if (const auto* failure = std::get_if<ScanFailure>(&end))
    return end_scan(in, scan_failure_message(*failure, in.run.chapters.size()));
  end_scan(in, std::nullopt);
}

// Stores the report and ends, under the book lock; nothing at all when the
// book or the slot moved on.
void store_and_end(const ScanTaskInputs& in, const std::vector<ReaderScene>& scenes,
                   const ClueLists& clues) {
  // Held through the whole store, so the book in the slot cannot be replaced while its connection
  // is in use.
  std::lock_guard lock(in.book_slot->mutex);
  work::OpenBook* book = in.book_slot->value.get();
  if (!still_ours(in, book)) return;
  std::optional<std::string> error;
  auto conn = work::main_file_connection(*book);
  if (!conn) {
    error = conn.error().text();
  } else {
    // The lambda bounds the life of the transaction: an early return drops it uncommitted, before
    // the error is recorded and the slot emptied.
    auto stored = [&]() -> std::expected<void, AppError> {
      auto tx = db::Transaction::begin(**conn);
      if (!tx) return std::unexpected(std::move(tx.error()));
      if (auto done = store_report(**conn, in.run, scenes, clues); !done) return done;
      return tx->commit();
    }();
    if (!stored) error = stored.error().text();
  }
  // Done after success and failure alike, so a failed store does not leave the slot occupied.
  book->scan.last_error = std::move(error);
  book->scan.job.reset();
}

// Waits for the scan begun before this one, cancelling it first; false when
// this one is cancelled meanwhile.
bool wait_for_previous(const ScanTaskInputs& in) {
  if (!in.previous) return true;
  in.previous->cancel();
  // The earlier scan counts as ended only when its job is marked ended, which its EndMark does as
  // the last step of run_foreshadow_scan. Cancelling it is therefore not enough to go on.
  while (!in.previous->wait_ended(kCancelPoll)) {
    if (in.job->cancelled()) return false;
  }
  return true;
}

}  // namespace

std::string scan_failure_message(const ScanFailure& failure, std::size_t chapter_count) {
  std::string place = "所选章节";
  if (failure.span) {
    place = "本次选区内第 " +
            format_number_range(failure.span->first_chapter, failure.span->last_chapter) + " 章";
    // Parts are named only when both ends are known; a span without them gives just the chapters.
    if (failure.span->first_part && failure.span->last_part)
      place +=
          "，扫描片段 " + format_number_range(*failure.span->first_part, *failure.span->last_part);
  }
  std::string first = "出错步骤为" + std::string(step_text(failure.pass)) + "（" + place + "）";
  std::string reason;
  if (const auto* code = std::get_if<ReplyFault>(&failure.cause)) {
    reason = fault_reason(*code);
  } else if (std::holds_alternative<MissingNotes>(failure.cause)) {
    reason = "这段前文缺少可用于筛选的摘要";
  } else {
    reason = std::get<std::string>(failure.cause);
  }
  // Suggests a smaller selection only when there are at least two chapters to divide; for one
  // chapter it suggests trying again later.
  std::string advice = chapter_count >= 2 ? "可以把选区分小，先重试这几章" : "可以稍后重试本章";
  return without_full_stop(std::move(first)) + "。" + without_full_stop(std::move(reason)) + "。" +
         without_full_stop(std::move(advice));
}

void run_foreshadow_scan(ScanTaskInputs in) {
  // Declared first and so destroyed last: whichever return is taken, the slot is dealt with, then
  // the spend is released, and only then can a scan in wait_for_previous go on.
  struct EndMark {
    std::shared_ptr<work::ScanJob> job;
    ~EndMark() { job->mark_ended(); }
  } end_mark{in.job};
  // What the calls cost is booked once the scan has ended, its report kept
  // or not: a crash in between loses the booking, never a report that the
  // spend would show as paid for. Released before the job is marked ended.
  const auto hold = std::make_shared<llm::SpendHold>();
  const llm::SpendRelease release{*hold};

  // The check is optional; without a callback the scan goes ahead. When it says no, the scan ends
  // without an error.
  if (in.ai_enabled && !in.ai_enabled()) return end_scan(in, std::nullopt);
  if (in.job->cancelled() || !wait_for_previous(in)) return end_scan(in, std::nullopt);
  const ScanSource source = split_scan_source(in.run.chapters);
  if (in.job->cancelled()) return end_scan(in, std::nullopt);
  in.job->report_progress({"reveals", 0, source.windows.size()});

  // The callbacks below capture their own copy of the pointer, so they keep the job alive and do
  // not depend on the task inputs.
  const std::shared_ptr<work::ScanJob> job = in.job;
  ScanModelAccess access{in.client, [job] { return job->cancelled(); }, nullptr, hold};
  auto read = run_reader_pass(source, access, *job);
  if (auto* end = std::get_if<PassEnd>(&read)) return end_with(in, *end);
  auto& reader = std::get<ReaderResult>(read);
  // Must come before the clue search: store_report pairs clues[i] with scenes[i], so sorting or
  // removing scenes later would attach clues to the wrong scene.
  order_scenes(reader.scenes);

  auto searched = search_clues_for_reveals(
      source, reader.scenes, reader.notes, access,
      [job](std::string_view phase, std::uint64_t done, std::uint64_t total) {
        job->report_progress({std::string(phase), done, total});
      });
  if (std::holds_alternative<ClueSearchCancelled>(searched)) return end_scan(in, std::nullopt);
  if (auto* failure = std::get_if<ScanFailure>(&searched)) return end_with(in, PassEnd{*failure});
  auto& clues = std::get<ClueLists>(searched);
  settle_candidates(clues);
  store_and_end(in, reader.scenes, clues);
}

}  // namespace quillstead::ai::foreshadow
