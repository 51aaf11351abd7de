/*
 * Runs one scan as a background job tied to a book slot, asks the model in a way that can be
 * cancelled, and turns failures into Chinese messages for the author. A run checks that AI is
 * enabled, cancels and waits out the scan before it, splits the chapters into windows and reports
 * progress. The slot is shared state, touched under its mutex and only while it still holds this
 * job. Cancellation is polled, so waits end shortly after it is asked for.
 */
#include "ai/foreshadow/scan_task.h"

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "ai/foreshadow/source/scan_source.h"
#include "ai/llm/error_text.h"
#include "foreshadow/passages.h"

namespace quillstead::ai::foreshadow {

namespace {

// Upper bound on how long a wait here goes on before it looks at the job's cancel flag again.
constexpr auto kCancelPoll = std::chrono::milliseconds(100);
constexpr std::string_view kChaptersChanged = "选中的正文或章节顺序有变化，请重新选择范围后再扫描";

std::string_view step_text(ScanStep step) {
  switch (step) {
    case ScanStep::Reveals:
      return "寻找反转和揭示";
    case ScanStep::Screening:
      return "筛选可能相关的前文";
    case ScanStep::Clues:
      return "核对伏笔的前文原句";
  }
  return "";
}

std::string fault_reason(std::uint8_t code) {
  switch (code) {
    case 0:
      return "回答的 JSON 格式不完整";
    case 1:
      return "有回查问题未答，或回复编号不符";
    case 2:
      return "回答的场景或依据字段不完整";
    case 3:
      return "回答的编号或引句无法在当前原文中核对";
    // Every code from 4 up reads as a truncated reply.
    default:
      return "回复达到长度上限，被截断了";
  }
}

// Strips repeated stops too, so "完了。。" becomes "完了". The size check keeps the subtraction from
// wrapping on short text.
std::string without_full_stop(std::string text) {
  constexpr std::string_view kStop = "。";
  while (text.size() >= kStop.size() && text.ends_with(kStop)) text.resize(text.size() - kStop.size());
  return text;
}

// The slot still holds this scan of this book instance.
bool still_ours(const ScanTaskInputs& in, const work::OpenBook* book) {
  return book && book->token == in.book_token && book->path == in.book_path &&
         book->scan.job == in.job;
}

// The end of a scan that stores nothing: the slot is emptied and the last
// error set, only while the slot still holds this scan.
void end_scan(const ScanTaskInputs& in, std::optional<std::string> error) {
  // The raw book pointer is used only under this lock, and ownership is checked under the same
  // lock, so a newer scan's job and error are left alone.
  std::lock_guard lock(in.book_slot->mutex);
  work::OpenBook* book = in.book_slot->value.get();
  if (!still_ours(in, book)) return;
  // An empty error also clears the one an earlier scan left.
  book->scan.last_error = std::move(error);
  book->scan.job.reset();
}

// Waits for the scan begun before this one, which was cancelled when this
// one began; false when this one is cancelled meanwhile.
bool wait_for_previous(const ScanTaskInputs& in) {
  if (!in.previous) return true;
  in.previous->cancel();
  while (!in.previous->wait_ended(kCancelPoll)) {
    if (in.job->cancelled()) return false;
  }
  return true;
}

}  // namespace

// 3 and 3 give "3"; 3 and 5 give "3 至 5".
std::string format_number_range(std::uint64_t first, std::uint64_t last) {
  if (first == last) return std::to_string(first);
  return std::to_string(first) + " 至 " + std::to_string(last);
}

// Joins place, reason and advice with one full stop each and none at the end. Clues failing with
// code 2 in chapters 2 to 4, part 1, gives "出错步骤为核对伏笔的前文原句（本次选区内第 2 至 4 章，扫描片段 1）。回答的场景或依据字段不完整。",
// then the advice.
std::string scan_failure_message(const ScanFailure& failure, std::size_t chapter_count) {
  std::string place = "所选章节";
  if (failure.span) {
    place = "本次选区内第 " +
            format_number_range(failure.span->first_chapter, failure.span->last_chapter) + " 章";
    if (failure.span->parts) {
      place += "，扫描片段 " +
               format_number_range(failure.span->parts->first, failure.span->parts->second);
    }
  }
  std::string first = "出错步骤为" + std::string(step_text(failure.step)) + "（" + place + "）";
  std::string reason;
  if (const auto* code = std::get_if<std::uint8_t>(&failure.cause)) {
    reason = fault_reason(*code);
  } else if (std::holds_alternative<MissingNotes>(failure.cause)) {
    reason = "这段前文缺少可用于筛选的摘要";
  } else {
    // The remaining cause must be a string, since std::get throws on any other.
    reason = std::get<std::string>(failure.cause);
  }
  std::string advice = chapter_count >= 2 ? "可以把选区分小，先重试这几章" : "可以稍后重试本章";
  return without_full_stop(std::move(first)) + "。" + without_full_stop(std::move(reason)) + "。" +
         without_full_stop(std::move(advice));
}

std::optional<std::string> reader_call_failure(const llm::LlmError& error,
                                               std::string_view provider_name) {
  switch (error.kind()) {
    case llm::LlmError::Kind::Refused:
      return std::string("这段正文被服务商拦下了，可以换一段范围后再试");
    case llm::LlmError::Kind::Rejected:
      return std::string(provider_name) + " 拒绝了扫描请求，请稍后重试";
    case llm::LlmError::Kind::BadReply:
      return std::nullopt;  // read as a whole-reply fault
    default:
      return llm::describe_llm_error(error, provider_name);
  }
}

std::expected<llm::LlmResult<llm::ChatAnswer>, ScanCancelled> ask_scan_model(
    const llm::SharedProvider& provider, llm::ChatRequest request, const work::ScanJob& job) {
  if (job.cancelled()) return std::unexpected(ScanCancelled{});
  // Shared with the call's thread, which an abandoned request leaves behind.
  struct Call {
    std::promise<llm::LlmResult<llm::ChatAnswer>> promise;
    std::stop_source stop;
  };
  auto call = std::make_shared<Call>();
  auto answer = call->promise.get_future();
  // The thread owns copies of the provider and request, so it can outlive this function's
  // arguments.
  std::thread worker([call, provider, request = std::move(request)] {
    llm::CallContext ctx;
    ctx.stop = call->stop.get_token();
    call->promise.set_value(provider->chat_with_retry(request, ctx));
  });
  while (answer.wait_for(kCancelPoll) != std::future_status::ready) {
    if (job.cancelled()) {
      // The call stops at its next check; what it was charged is booked.
      call->stop.request_stop();
      // Destroying a joinable std::thread ends the process, so it must be detached before
      // returning.
      worker.detach();
      return std::unexpected(ScanCancelled{});
    }
  }
  worker.join();
  auto result = answer.get();
  // A cancel that arrives along with the answer still wins, and the answer is dropped.
  if (job.cancelled()) return std::unexpected(ScanCancelled{});
  return result;
}

void run_foreshadow_scan(ScanTaskInputs in) {
  // Marks the job ended on every return path, after end_scan has run, which releases a later scan
  // held in wait_for_previous.
  struct EndMark {
    std::shared_ptr<work::ScanJob> job;
    ~EndMark() { job->mark_ended(); }
  } end_mark{in.job};

  // An unset ai_enabled counts as enabled.
  if (in.ai_enabled && !in.ai_enabled()) return end_scan(in, std::nullopt);
  if (in.job->cancelled() || !wait_for_previous(in)) return end_scan(in, std::nullopt);
  const ScanSource source = split_scan_source(in.run.chapters);
  if (in.job->cancelled()) return end_scan(in, std::nullopt);
  in.job->report_progress({"reveals", 0, source.windows.size()});
  end_scan(in, std::nullopt);
}

}  // namespace quillstead::ai::foreshadow
