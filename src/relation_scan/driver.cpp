#include "relation_scan/driver.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <span>
#include <variant>

#include "chapters/catalogue.h"
#include "llm/bounded_call.h"
#include "llm/error_text.h"
#include "llm/metered_client.h"
#include "llm/spend_release.h"
#include "relation_scan/estimate.h"
#include "relation_scan/known_relations.h"
#include "relation_scan/reply.h"
#include "relation_scan/system_text.h"
#include "relations/roster.h"
#include "relations/state.h"
#include "relations/storage/scan_chapters.h"
#include "relations/storage/scan_store.h"
#include "work/paths.h"

namespace quillstead::ai::relations {

namespace {

namespace rel = quillstead::relations;
using Fail = std::unexpected<AppError>;

constexpr std::string_view kStaleEstimate = "这次角色关系整理的估算已失效，需要重新估算并确认。";

struct Cancelled {};

// Runs `body(conn)` under the book lock once the open book is still the
// scan's: the same path, draft and opening, its slot running this scan.
template <class Body>
auto with_scan_book(const RelationScanJob& job, Body&& body)
    -> decltype(body(std::declval<db::Connection&>())) {
  std::lock_guard lock(job.book_slot->mutex);
  struct Timed {
    const RelationScanJob& job;
    std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now();
    ~Timed() {
      if (job.on_book_step) job.on_book_step(std::chrono::steady_clock::now() - from);
    }
  } timed{job};
  work::OpenBook* book = job.book_slot->value.get();
  if (!book) return Fail(AppError::no_book_open());
  if (!work::same_path_components(job.book_path, book->path.native()) ||
      book->draft_id != job.draft_id || book->token != job.token ||
      book->relation_scan.running != job.run)
    return Fail(AppError::book_changed());
  auto conn = work::main_file_connection(*book);
  if (!conn) return Fail(std::move(conn.error()));
  return body(**conn);
}

void record_scan_chapter_error(work::RelationScanRun& run, std::int64_t chapter_id,
                               std::string text) {
  run.with_progress([&](work::RelationScanProgress& p) {
    for (auto& entry : p.remaining)
      if (entry.id == chapter_id) {
        entry.error = std::move(text);
        return;
      }
  });
}

std::string person_key(const rel::RelationPersonRef& ref) {
  if (ref.entity_id) return "person:" + std::to_string(*ref.entity_id);
  return "name:" + rel::name_key(ref.name);
}

work::ScanUndoEntry undo_entry_of(rel::RelationChange change) {
  work::ScanUndoEntry entry;
  entry.key_text =
      rel::relation_pair_key(person_key(change.actors[0]), person_key(change.actors[1]));
  for (const auto& scope : change.after)
    if (scope.chapter_id) {
      entry.key_chapter = scope.chapter_id;
      break;
    }
  entry.undo = std::move(change);
  return entry;
}

// The relation state's inputs carried from one chapter to the next: the
// main draft's live chapters before the chapter in hand, loaded, with their
// evidence rows, appended as each load read them (see rows_for_state). They
// hold while the book's change mark is the one the scan left after its own
// last step there; a write by anybody else moves the mark, and the next
// chapter loads them afresh.
struct CarriedState {
  db::ChangeMark mark;  // no connection: nothing carried
  std::vector<rel::ScanChapter> chapters;
  std::vector<rel::ObservationRow> rows;
};

// The book's change mark as of now. The file's data version is only seen
// anew once the connection reads, so it reads first; none while a
// transaction is open, whose changes may yet be taken back.
db::ChangeMark book_mark(db::Connection& conn) {
  if (conn.in_transaction()) return {};
  if (!db::query_int64(conn, "PRAGMA data_version")) return {};
  return conn.change_mark();
}

bool holds_for(const db::ChangeMark& carried, const db::ChangeMark& now) {
  return carried.connection != 0 && carried == now;
}

bool row_before(const rel::ObservationRow& a, const rel::ObservationRow& b) {
  return a.start_offset != b.start_offset ? a.start_offset < b.start_offset : a.id < b.id;
}

// Brings `carried` to the chapters `earlier`: extended by the chapters
// after the carried ones when nothing else changed, else loaded anew.
// Answers whether it extended them.
std::expected<bool, AppError> carry_to(db::Connection& conn, CarriedState& carried,
                                       const std::vector<std::int64_t>& earlier) {
  // Taken before anything is read: a commit by another program while the
  // rows load moves the mark past this one, so the next chapter reloads.
  const db::ChangeMark before = book_mark(conn);
  const bool extends =
      holds_for(carried.mark, before) && carried.chapters.size() <= earlier.size() &&
      std::ranges::equal(carried.chapters, std::span(earlier).first(carried.chapters.size()), {},
                         &rel::ScanChapter::id);
  carried.mark = {};
  std::vector<std::int64_t> added;
  if (!extends) {
    carried.chapters.clear();
    carried.rows.clear();
    added = earlier;
  } else {
    added.assign(earlier.begin() + static_cast<std::ptrdiff_t>(carried.chapters.size()),
                 earlier.end());
  }
  if (!added.empty()) {
    auto loaded = rel::load_scan_chapters(conn, 1, rel::chapter_id_array(added));
    if (!loaded) return Fail(std::move(loaded.error()));
    if (!std::ranges::equal(*loaded, added, {}, &rel::ScanChapter::id)) {
      // Not the order the list gave: the whole list as the loader reads it.
      if (extends) {
        carried = {};
        auto again = carry_to(conn, carried, earlier);
        if (!again) return Fail(std::move(again.error()));
        return false;
      }
      carried.chapters = std::move(*loaded);
    } else {
      for (auto& chapter : *loaded) {
        chapter.ordinal = static_cast<std::int64_t>(carried.chapters.size() + 1);
        carried.chapters.push_back(std::move(chapter));
      }
    }
    auto rows = rel::load_relation_observations(conn, rel::ObservationKey::Chapter, added);
    if (!rows) return Fail(std::move(rows.error()));
    carried.rows.insert(carried.rows.end(), std::make_move_iterator(rows->begin()),
                        std::make_move_iterator(rows->end()));
  }
  carried.mark = before;
  return extends;
}

// The carried rows as the state reads them. Without a revelation their order
// decides nothing, every list being sorted on the evidence's own place; the
// revelation checks read them in the loader's order, so they get a copy in
// that order.
const std::vector<rel::ObservationRow>& rows_for_state(const std::vector<rel::ObservationRow>& rows,
                                                       std::vector<rel::ObservationRow>& sorted) {
  if (std::ranges::none_of(
          rows, [](const rel::ObservationRow& r) { return r.payload.revelation.has_value(); }))
    return rows;
  sorted = rows;
  std::ranges::stable_sort(sorted, row_before);
  return sorted;
}

// The known relations as of the end of the chapter before `chapter` in the
// main draft's book order, over the state carried forward. The caller holds
// the book lock.
std::expected<std::vector<KnownRelation>, AppError> known_relations_before(
    const RelationScanJob& job, db::Connection& conn, std::int64_t chapter, CarriedState& carried) {
  auto live = chapters::find_live_chapters(conn, 1);
  if (!live) return Fail(std::move(live.error()));
  const auto at = std::ranges::find(*live, chapter, &chapters::LiveChapter::id);
  if (at == live->end()) return Fail(AppError::chapter_not_found());
  if (at == live->begin()) return std::vector<KnownRelation>{};
  std::vector<std::int64_t> earlier;
  for (auto it = live->begin(); it != at; ++it) earlier.push_back(it->id);
  auto carried_on = carry_to(conn, carried, earlier);
  if (!carried_on) {
    carried = {};
    return Fail(std::move(carried_on.error()));
  }
  std::vector<rel::ObservationRow> sorted;
  auto state = rel::relation_state_of_loaded(conn, carried.chapters,
                                             rows_for_state(carried.rows, sorted), 1);
  if (!state) {
    carried = {};
    return Fail(std::move(state.error()));
  }
  if (job.on_state) job.on_state(conn, chapter, *carried_on, *state);
  return collect_known_relations(*state);
}

// One piece's reply: the accepted observations, or the failure of the call.
using PieceOutcome = std::variant<std::vector<CheckedObservation>, llm::LlmError, Cancelled>;

// The first 24 observations of the reply that pass the checks, in order;
// a BadReply with its code when the reply is unusable.
llm::LlmResult<std::vector<CheckedObservation>> read_piece_reply(
    const llm::ChatAnswer& answer, const TextPiece& piece, const PlannedChapter& chapter,
    const ScanRoster& roster, const std::optional<PriorText>& prior,
    const PlannedChapter* previous) {
  if (answer.truncated)
    return std::unexpected(llm::LlmError::bad_reply(std::string(kReplyTruncated)));
  auto items = read_reply_observations(answer.text);
  if (!items) return std::unexpected(llm::LlmError::bad_reply(std::string(kReplyStructure)));
  std::vector<CheckedObservation> kept;
  if (items->empty()) return kept;
  const auto located = read_model_observations(*items, piece.text);
  const PairedNames names = collect_paired_names(located);
  ObservationContext context;
  context.piece_text = piece.text;
  context.piece_start = text::ByteOffset{piece.start};
  context.chapter_text = chapter.content;
  context.roster = roster;
  if (prior) {
    ObservationPrior p{prior->text, prior->same_chapter, std::nullopt};
    if (!prior->same_chapter && previous) p.chapter_id = previous->chapter_id;
    context.prior = p;
  }
  context.paired_names = &names;
  ObservationCursor cursor{&located, 0};
  while (kept.size() < kMaxKeptObservations) {
    auto checked = check_relation_observation(cursor, context);
    if (!checked) break;
    kept.push_back(std::move(*checked));
  }
  if (kept.empty()) return std::unexpected(llm::LlmError::bad_reply(std::string(kReplyEvidence)));
  order_checked_observations(kept);
  return kept;
}

// `booking` counts what each call books in the run's tokens, as it is
// booked, and holds the bookings for the chapter.
PieceOutcome ask_piece(const RelationScanJob& job, const TextPiece& piece,
                       const PlannedChapter& chapter, const PlannedChapter* previous,
                       const std::vector<json::Json>& relations, const llm::CallContext& booking) {
  const auto prior = piece_prior_text(piece, chapter, previous);
  llm::ChatRequest request = build_relation_scan_request(piece, job.roster, prior, relations);
  for (;;) {
    auto called = llm::chat_with_retry_until_cut(job.client, request, job.run->cancel_flag(),
                                                 job.clock, job.call_limit, booking);
    llm::LlmResult<std::vector<CheckedObservation>> read =
        std::unexpected(llm::LlmError::bad_reply(std::string(kReplyStructure)));
    if (!called) {
      if (called.error() == llm::CallCut::Stopped) return Cancelled{};
      return llm::LlmError::unanswered("no answer in time");
    }
    if (*called) {
      read = read_piece_reply(**called, piece, chapter, job.roster, prior, previous);
    } else if (called->error().kind() != llm::LlmError::Kind::BadReply) {
      return std::move(called->error());
    } else if (called->error().malformed()) {
      // Not the protocol: the repeat would only be paid for again.
      return std::move(called->error());
    }
    if (read) return std::move(*read);
    if (is_repeat_system_text(request.system)) return std::move(read.error());
    request.system += relation_scan_retry_text();
  }
}

}  // namespace

std::string chapter_failure_text(const llm::LlmError& error, std::string_view provider_name) {
  if (error.kind() != llm::LlmError::Kind::BadReply)
    return llm::describe_llm_error(error, provider_name);
  if (error.detail() == kReplyEvidence) return "AI 返回的关系没有可核对的原句或人物依据";
  if (error.detail() == kReplyTruncated) return "AI 的关系扫描回答太长，被截断了";
  if (error.detail() == kReplyStructure) return "AI 没有按关系扫描要求返回完整的 JSON";
  return "AI 的关系扫描回答不完整";
}

std::expected<ScanOutcome, AppError> run_relation_scan(const RelationScanJob& job) {
  auto& run = *job.run;
  const auto emit = [&] {
    if (job.emit_progress) job.emit_progress();
  };
  CarriedState carried;
  for (std::size_t i = 0; i < job.chapters.size(); ++i) {
    const PlannedChapter& chapter = job.chapters[i];
    const PlannedChapter* previous = scan_previous_chapter(job.chapters, i, job.contexts);
    const std::optional<PlannedChapter> previous_copy =
        previous ? std::optional(*previous) : std::nullopt;
    const auto stop_with = [&](AppError error) -> std::expected<ScanOutcome, AppError> {
      record_scan_chapter_error(run, chapter.chapter_id, error.text());
      return Fail(std::move(error));
    };

    if (run.cancelled()) return ScanOutcome::Cancelled;
    if (job.current_choice && job.current_choice() != job.choice)
      return stop_with(AppError::ai(std::string(kStaleEstimate)));

    auto known = with_scan_book(
        job, [&](db::Connection& conn) -> std::expected<std::vector<KnownRelation>, AppError> {
          if (auto same = rel::check_scan_chapters_unchanged(conn, chapter, previous_copy); !same)
            return Fail(std::move(same.error()));
          return known_relations_before(job, conn, chapter.chapter_id, carried);
        });
    if (!known) return stop_with(std::move(known.error()));

    const auto relations = write_known_relations(*known, chapter.content, job.roster);
    // The chapter's calls are booked only once it is stored or dropped, on
    // every way out of this chapter: the spend lives in another file than
    // the book, and a crash between the two must never leave a booked call
    // whose result the book lost. Crashing after the store loses the
    // booking of one chapter instead, never a result.
    const auto hold = std::make_shared<llm::SpendHold>();
    const llm::SpendRelease release{*hold};
    const llm::CallContext booking{
        {}, [run = job.run](const llm::TokenUsage& usage) { run->add_tokens(usage); }, hold};
    std::vector<CheckedObservation> accepted;
    std::optional<llm::LlmError> failed;
    for (const auto& piece : split_scan_chapter(chapter)) {
      auto outcome = ask_piece(job, piece, chapter, previous, relations, booking);
      if (std::holds_alternative<Cancelled>(outcome)) return ScanOutcome::Cancelled;
      if (auto* error = std::get_if<llm::LlmError>(&outcome)) {
        failed = std::move(*error);
        break;
      }
      for (auto& item : std::get<std::vector<CheckedObservation>>(outcome))
        accepted.push_back(std::move(item));
    }
    if (failed) {
      std::string text = chapter_failure_text(*failed, job.client->name());
      record_scan_chapter_error(run, chapter.chapter_id, text);
      // A reply that is not the protocol stops the batch as a refused key
      // does: the next chapter would only pay for the same.
      if (llm::ends_paid_work(*failed)) return Fail(AppError::ai(std::move(text)));
      const auto kind = failed->kind();
      if (kind != llm::LlmError::Kind::Refused && kind != llm::LlmError::Kind::BadReply)
        return Fail(AppError::ai(std::move(text)));
      emit();
      continue;
    }

    if (run.cancelled()) return ScanOutcome::Cancelled;
    auto stored = with_scan_book(job, [&](db::Connection& conn) -> std::expected<void, AppError> {
      // The carried state survives the scan's own store only when nobody
      // wrote in between and the chapter stored is not one it holds: the
      // store changes the rows of its own chapter alone.
      // Commits by others are counted before the mark is taken and again
      // after it is taken anew, so that one landing in between is never
      // folded into the mark.
      const auto others_before = db::query_int64(conn, "PRAGMA data_version");
      const db::ChangeMark before = book_mark(conn);
      const bool carried_holds = holds_for(carried.mark, before) &&
                                 std::ranges::find(carried.chapters, chapter.chapter_id,
                                                   &rel::ScanChapter::id) == carried.chapters.end();
      carried.mark = {};
      rel::ScanChapterInput input{chapter, previous_copy, std::move(accepted)};
      auto result = rel::store_relation_scan_chapter(conn, input);
      if (!result) return Fail(std::move(result.error()));
      if (carried_holds && others_before) {
        const db::ChangeMark after = book_mark(conn);
        const auto others_after = db::query_int64(conn, "PRAGMA data_version");
        if (others_after && *others_after == *others_before) carried.mark = after;
      }
      // Still under the book lock: book slot first, then the run.
      run.with_progress([&](work::RelationScanProgress& p) {
        for (auto& change : result->undo) p.undo.push_back(undo_entry_of(std::move(change)));
        p.observation_ids.insert(p.observation_ids.end(), result->written_ids.begin(),
                                 result->written_ids.end());
        std::erase_if(p.remaining,
                      [&](const work::RemainingChapter& r) { return r.id == chapter.chapter_id; });
      });
      return {};
    });
    if (!stored) return stop_with(std::move(stored.error()));
    emit();
  }
  return ScanOutcome::Completed;
}

}  // namespace quillstead::ai::relations
