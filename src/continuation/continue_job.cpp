#include "continuation/continue_job.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "context/budget.h"
#include "context/continue_records.h"
#include "context/recovery_records.h"
#include "context/recovery_writer.h"
#include "continuation/continue_outcome.h"
#include "continuation/continue_quote.h"
#include "continuation/continue_stream.h"
#include "continuation/meme_details.h"
#include "continuation/meme_reference.h"
#include "continuation/replay_journal.h"
#include "guard/text_checks.h"
#include "llm/metered_client.h"
#include "llm/sessions.h"
#include "platform/memory.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"

namespace quillstead::continuation {

namespace {

constexpr std::string_view kDeltaEvent = "ai-continue://delta";

json::OrderedJson answer(const context::ContinueResult& result) {
  return context::continue_result_json(result);
}

// Hands the heap's free pages back when the run ends: its prompt read the
// whole draft's texts, and the heap would otherwise hold a long book's worth
// of them until the book closes.
struct ReleaseAtEnd {
  ReleaseAtEnd() = default;
  ReleaseAtEnd(const ReleaseAtEnd&) = delete;
  ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;
  ~ReleaseAtEnd() { platform::release_free_memory(); }
};

// What the job holds between its locked steps.
struct Admitted {
  context::ContinuePrompt prompt;
  std::optional<MemeFinding> memes;
  std::optional<context::RecoveryWriter> writer;
  ai::llm::SessionGrant grant;
};

}  // namespace

std::expected<json::OrderedJson, AppError> run_continue_job(const SessionParts& parts,
                                                            ContinueJob job) {
  const ReleaseAtEnd release;  // first made, so last undone
  platform::Shell& shell = *parts.shell;
  const runtime::SteadyClock& clock = *parts.clock;
  const auto& config = shell.folders().config;
  const bool prose = job.mode == ContinueMode::Prose;

  // The settings file is not the book's: read before the lock.
  const prefs::Prefs prefs = prefs::load_prefs(config);
  const ai::llm::Service chosen = prefs::preferred_provider(config);

  std::optional<Admitted> run;
  {
    std::lock_guard lock(*parts.book.lock);
    auto book = parts.book.find(true);
    if (!book) return std::unexpected(std::move(book.error()));
    auto& slot = (*book)->continue_session;
    if (!prefs.ai_enabled) {
      ai::llm::drop_active_request(slot);
      return answer(context::ContinueExpired{});
    }
    auto prompt = assemble_continue_prompt(**book, job.request, prefs, job.mode, parts.world);
    if (!prompt) return std::unexpected(std::move(prompt.error()));
    auto memes =
        find_continue_memes(**book, job.request, *prompt, job.mode, *parts.memes, config, prefs);
    std::optional<context::RecoveryWriter> writer;
    if (prose) {
      auto opened = context::open_recovery_writer(**book, prompt->draft_id, job.request.chapter_id,
                                                  *parts.wall_clock);
      if (!opened) return std::unexpected(std::move(opened.error()));
      writer = std::move(*opened);
    }
    auto grant =
        ai::llm::begin_session_request(slot, job.session_id, job.request_id, chosen, clock.now());
    if (!grant)
      return grant.error() == ai::llm::SessionRefusal::AlreadyStopped
                 ? answer(context::ContinueCancelled{})
                 : answer(context::ContinueExpired{});
    run = Admitted{std::move(*prompt), std::move(memes), std::move(writer), std::move(*grant)};
  }

  // Ends the request on the session when the book is still the one asked for.
  auto finish = [&](bool close) {
    std::lock_guard lock(*parts.book.lock);
    auto book = parts.book.find(false);
    if (!book) return;
    ai::llm::finish_session_request((*book)->continue_session, job.session_id, job.request_id,
                                    close, clock.now());
  };

  // The prompt as the preview priced it, when the wiki's details replace it.
  std::optional<context::ContinuePrompt> quoted;
  if (run->memes) {
    auto details = fetch_continue_memes(*run->memes, *parts.memes, config, run->grant.cancel);
    // Whatever cancelled the request has already ended it on the session.
    if (details.cancelled) return answer(context::ContinueCancelled{});
    quoted = meme_reference_block(run->prompt, run->memes->level, run->memes->hits);
    run->prompt = meme_reference_block(std::move(run->prompt), run->memes->level, details.entries);
  }

  // What the checks and the answer need of the prompt once it is fitted.
  const context::LengthPlan plan = run->prompt.length_plan;
  const std::string before_cursor = run->prompt.recent_text;
  const std::string prev_chapter = run->prompt.previous_tail;
  const std::vector<std::string> boundaries = run->prompt.boundaries;
  auto within_quote = [&](const context::FitResult& fit) {
    const auto* ready = std::get_if<context::FitReady>(&fit);
    return ready && within_accepted(*ready, chosen, job.accepted_fen);
  };
  auto fitted = context::fit_context_budget(std::move(run->prompt));
  // Details dearer than the quote give way to the entries the author was quoted.
  if (quoted && !within_quote(fitted)) fitted = context::fit_context_budget(std::move(*quoted));
  if (auto* overflow = std::get_if<context::Overflow>(&fitted)) {
    finish(false);
    return answer(std::move(*overflow));
  }
  if (!within_quote(fitted)) {
    finish(false);
    return answer(context::ContinueFailed{std::string(kOverQuote)});
  }
  auto& ready = std::get<context::FitReady>(fitted);
  auto ceiling = std::make_shared<ai::llm::SpendCeiling>(quote_ceiling(ready, chosen));
  ai::llm::ChatRequest request{ready.system, ready.user, ready.temperature, ready.max_tokens};
  const std::string provider_name(run->grant.client->name());

  const context::Receipt receipt = fitted_receipt(ready);
  const std::string prefix = job.request.continuation.value_or("");
  const guard::ReplayReferences references{before_cursor, prev_chapter};
  const auto length_mode = prose ? guard::LengthMode::Chars : guard::LengthMode::Lines;
  const auto frame = context::frame_recovery_of(job.request, plan.target);
  const auto target = context::slot_target_of(job.request);
  auto checked = [&](const std::string& received, bool cut_by_limit) {
    return guard::check_continuation_text(length_mode, plan.low, plan.high, prefix, received,
                                          cut_by_limit, references);
  };
  auto recovery = [&](const std::string& received, guard::Guard guard) {
    return context::Recovery{job.request_id,
                             prefix + received,
                             std::move(guard),
                             receipt,
                             std::string(context::kFrameMode),
                             frame,
                             target};
  };

  auto stream = std::make_shared<StreamState>();
  // The streamed saves and the final one share the writer. A save runs on the
  // blocking pool, never under the book lock nor on the stream's thread, and
  // one that fails is only lost: the next piece tries again.
  runtime::Guarded<std::optional<context::RecoveryWriter>> writer;
  writer.value = std::move(run->writer);
  LatestWrite keep([&] {
    std::string received;
    {
      std::lock_guard lock(stream->mutex);
      received = stream->text;
    }
    std::lock_guard lock(writer.mutex);
    if (writer.value)
      (void)context::save_continue_recovery(*writer.value,
                                            recovery(received, checked(received, false)));
  });

  DeltaContext delta{stream, job.request_id, &clock,
                     [&shell, window = job.window](std::string_view id, std::string_view piece) {
                       json::OrderedJson payload = json::OrderedJson::object();
                       payload["requestId"] = id;
                       payload["text"] = piece;
                       (void)shell.emit_to(window, kDeltaEvent, payload);
                     },
                     prose ? &keep : nullptr};
  auto outcome = stream_continuation(std::move(run->grant.client), std::move(request),
                                     run->grant.cancel, std::move(delta), ceiling);
  keep.settle();

  std::optional<ai::llm::LlmError> failure;
  if (outcome.call && !*outcome.call) failure = outcome.call->error();
  const RunVerdict verdict =
      judge_stream(outcome.end, failure, outcome.received.empty(), provider_name);
  finish(verdict.end == RunEnd::Key);

  const std::string& received = outcome.received;
  context::ContinueResult result = context::ContinueCancelled{};
  std::optional<guard::Guard> kept;
  switch (verdict.end) {
    case RunEnd::Done: {
      const ai::llm::ChatAnswer& done = **outcome.call;
      auto guard = checked(received, done.truncated);
      kept = guard;
      // What was booked, which a usage past the quote does not pass.
      result = context::ContinueDone{
          prefix + received, done.usage, booked_fen(*ceiling), done.truncated, boundaries,
          std::move(guard),  receipt};
      break;
    }
    case RunEnd::Interrupted: {
      auto guard = checked(received, false);
      kept = guard;
      result = context::ContinueInterrupted{prefix + received, verdict.reason, std::move(guard),
                                            receipt};
      break;
    }
    case RunEnd::Cancelled:
      break;
    case RunEnd::Error:
      result = context::ContinueFailed{verdict.error};
      break;
    case RunEnd::Key:
      result = context::ContinueKeyRefused{verdict.error};
      break;
  }

  json::OrderedJson out = answer(result);
  if (!verdict.cause.empty()) out["cause"] = verdict.cause;
  put_booking(out, *ceiling, outcome.call_ended);
  std::optional<context::RecoveryWriter> final_writer = std::move(writer.value);
  if (prose && kept) {
    const context::Recovery told = recovery(received, *kept);
    {
      // The replay the page is told of is the one a strip may cut.
      std::lock_guard lock(*parts.book.lock);
      if (auto book = parts.book.find(true))
        issue_replay((*book)->issued, job.request.chapter_id, told);
    }
    // The text is paid for: a save that fails is told beside it, not
    // instead of it.
    if (final_writer)
      if (auto saved = context::save_continue_recovery(*final_writer, told); !saved)
        out["recoveryError"] = saved.error().text();
  }
  return out;
}

}  // namespace quillstead::continuation
