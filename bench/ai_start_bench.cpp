// An organise run of the whole book from `ai_start` to its first model
// request, on books of 1,000, 10,000 and 20,000 chapters of 3,000 characters
// with 200 cards, never analysed: every chapter is read and sent. Through the
// command table as the page starts it, against a service in the process that
// notes the moment of its first request and answers it with an empty
// balance, which ends the run. The floor, measured beside it in every
// iteration, reads the whole book once: every chapter's text, its visible
// characters counted. Shown against the floor, and as the book grows tenfold
// and doubles.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "ai_run/registry.h"
#include "bench/bench_books.h"
#include "bench/ceilings.h"
#include "llm/permits.h"
#include "llm/provider.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "text/word_count.h"

namespace {

using namespace quillstead;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCards = 200;
constexpr const char* kKeyTarget = "com.quillstead.desktop/DeepSeek";

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "ai start bench: %s\n", why.c_str());
  std::abort();
}

// Notes when the first request of a run came; every request is answered
// with an empty balance, which stops the run.
class FirstRequestProvider final : public ai::llm::LlmProvider {
 public:
  // Has to run before each start: a time left from the last run would make the exchange in chat
  // fail, and the old moment would be read as the new one.
  void arm() { first_ns_.store(0); }
  std::int64_t first_ns() const { return first_ns_.load(); }

  std::string_view name() const override { return "DeepSeek"; }
  ai::llm::PriceTriple prices() const override { return {200, 2000, 8000}; }
  ai::llm::LlmResult<std::monostate> check_account(const ai::llm::CallContext&) const override {
    return std::monostate{};
  }
  // Both this and chat_with_retry end in chat, so a request is noted whichever of the three ways
  // it comes. The delta callback is never called.
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat_stream(
      ai::llm::ChatRequest r, ai::llm::DeltaCallback,
      const ai::llm::CallContext& c) const override {
    return chat(std::move(r), c);
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat_with_retry(
      ai::llm::ChatRequest r, const ai::llm::CallContext& c) const override {
    return chat(std::move(r), c);
  }
  // Refused without noting a time, so a run that sent nothing but tool rounds would count as
  // having sent nothing.
  ai::llm::LlmResult<ai::llm::ToolRoundAnswer> tool_round(
      ai::llm::ToolRound, const ai::llm::CallContext&) const override {
    return std::unexpected(ai::llm::LlmError::refused());
  }
  ai::llm::LlmResult<ai::llm::ChatAnswer> chat(ai::llm::ChatRequest,
                                               const ai::llm::CallContext&) const override {
    std::int64_t none = 0;
    // The exchange succeeds only while the value is still 0, so of several requests, even from
    // different threads, just the first one after arm() sets the time.
    first_ns_.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    return std::unexpected(ai::llm::LlmError::no_balance());
  }

 private:
  // Clock ticks since the clock's epoch, 0 meaning that no request has come. It is mutable because
  // the provider's calls are const, and atomic because the bench thread reads what a run's thread
  // may write.
  mutable std::atomic<std::int64_t> first_ns_{0};
};

struct StartBook {
  bench::CommandApp* app = nullptr;
  fs::path path;
  std::shared_ptr<FirstRequestProvider> model = std::make_shared<FirstRequestProvider>();
};

// Sets a book up once per size; a non-null app marks a finished entry. For 1,000 chapters the file
// is copied to the folder ai-start-1000 in the temporary work folder, which is also the root of
// the CommandApp of that name. The run therefore writes to a file of its own and not to the copy
// bench_book shares with other benchmarks.
StartBook& start_book(int chapters) {
  static std::map<int, StartBook> books;
  auto& book = books[chapters];
  if (book.app) return book;
  book.app = &bench::command_app("ai-start-" + std::to_string(chapters));
  const fs::path& shared = bench::bench_book({chapters, kCards});
  book.path = shared.parent_path().parent_path() / ("ai-start-" + std::to_string(chapters)) /
              shared.filename();
  fs::create_directories(book.path.parent_path());
  fs::copy_file(shared, book.path, fs::copy_options::overwrite_existing);
  book.app->call("open_book", {{"path", book.path.string()}});
  if (!book.app->shell->credentials().write(kKeyTarget, "sk-bench-start")) give_up("credentials");
  return book;
}

// CommandApp::call passes arguments on as they are, unlike OpenedBench::answer, so the book and
// the draft must be named here.
nlohmann::json book_args(const StartBook& book) {
  return {{"bookPath", book.path.string()}, {"activeDraftId", 1}};
}

// Issues a fresh permit for one run. The KeyCheck carries the book's FirstRequestProvider, and the
// returned id is what ai_start is given.
std::uint64_t permit(StartBook& book) {
  auto& state = *book.app->state;
  auto access = session::read_ai_access_now(*book.app->shell).access;
  if (!access) give_up("no access");
  work::BookToken token;
  {
    // The token is copied in a block of its own, so the book lock is released before the permit
    // lock is taken and the two are never held together here.
    std::lock_guard lock(state.book_slot.mutex);
    token = state.book_slot.value->token;
  }
  ai::llm::KeyCheck check{*access, book.model, ai::llm::kStatusValid};
  std::lock_guard lock(state.ai_permits.mutex);
  auto id = ai::llm::issue_permit(state.ai_permits.value, check, std::move(token), Clock::now());
  if (!id) give_up("permit");
  return *id;
}

// Polling once a millisecond does not blur the result, since the provider itself notes the moment
// of the request. The five-minute limit turns a run that hangs into an abort.
void wait_for_end(StartBook& book) {
  const auto until = Clock::now() + std::chrono::minutes(5);
  while (ai::run::ai_run_snapshot(book.app->state->running_job, book.path.string()).running) {
    if (Clock::now() > until) give_up("the run did not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// What the run left: the retry marks and the job of the refused request.
void forget_run(StartBook& book) {
  auto& state = *book.app->state;
  std::lock_guard lock(state.book_slot.mutex);
  // Called only after wait_for_end, when the run no longer works on the book. With these rows gone
  // the next iteration starts from a book that looks as if it had never been analysed.
  if (!state.book_slot.value->conn.exec("DELETE FROM ai_chapter_part_retries; DELETE FROM ai_jobs; "
                                        "DELETE FROM meta WHERE key = 'ai_changes_dirty'"))
    give_up("forget");
}

double read_whole_book_ms(StartBook& book) {
  auto& state = *book.app->state;
  std::lock_guard lock(state.book_slot.mutex);
  // The clock starts once the lock is held, so waiting for it is not counted, while preparing the
  // statement is.
  const auto t0 = Clock::now();
  auto rows = state.book_slot.value->conn.prepare(
      "SELECT id, title, content FROM chapters WHERE draft_id = 1 AND deleted_at IS NULL");
  if (!rows) give_up("scan");
  std::int64_t visible = 0;
  while (rows->step().value_or(false)) visible += text::count_visible_chars(rows->text(2));
  // Keeps the compiler from dropping the count, whose result is not used otherwise.
  benchmark::DoNotOptimize(visible);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_AiStartFirstRequest(benchmark::State& st) {
  auto& book = start_book(static_cast<int>(st.range(0)));
  double floor_total = 0;
  for (auto _ : st) {
    st.PauseTiming();
    floor_total += read_whole_book_ms(book);
    const auto id = permit(book);
    // Armed after the permit and right before the start, so that only a request of this run can
    // set the time.
    book.model->arm();
    nlohmann::json args = book_args(book);
    args["mode"] = "new";
    args["permit"] = id;
    st.ResumeTiming();
    const auto t0 = Clock::now();
    auto started = book.app->call("ai_start", args);
    benchmark::DoNotOptimize(started);
    wait_for_end(book);
    // Read after the run has ended, so 0 here means that it finished without a request and not
    // that the request is still to come.
    const std::int64_t first = book.model->first_ns();
    if (first == 0) give_up("the run sent nothing");
    // Turns the stored tick count back into a time point of the same clock as t0. A start at
    // 5,000,000 ns and a request at 12,000,000 ns give 0.007 s, reported as 7 ms; what the run
    // does after its first request is left out.
    const auto sent = Clock::time_point(Clock::duration(first));
    st.SetIterationTime(std::chrono::duration<double>(sent - t0).count());
    st.PauseTiming();
    forget_run(book);
    st.ResumeTiming();
  }
  // The floor is the mean over the iterations, to stand beside the mean manual time.
  st.counters["floor_ms"] = floor_total / static_cast<double>(st.iterations());
}
// The fixed three iterations and the manual time become part of the reported name, so a change to
// either must be repeated in the names below.
BENCHMARK(BM_AiStartFirstRequest)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A limit of 0 shows a ratio without holding it. The two held ones are 3 times the floor at 10,000
// chapters, and 2.2 from 10,000 to 20,000 chapters, where linear growth would give 2.
[[maybe_unused]] const int kStartCeilings[] = {
    bench::add_ceiling("BM_AiStartFirstRequest/1000/iterations:3/manual_time",
                       "BM_AiStartFirstRequest/1000/iterations:3/manual_time floor", 0),
    bench::add_ceiling("BM_AiStartFirstRequest/10000/iterations:3/manual_time",
                       "BM_AiStartFirstRequest/10000/iterations:3/manual_time floor", 3),
    bench::add_ceiling("BM_AiStartFirstRequest/20000/iterations:3/manual_time",
                       "BM_AiStartFirstRequest/20000/iterations:3/manual_time floor", 0),
    bench::add_ceiling("BM_AiStartFirstRequest/10000/iterations:3/manual_time",
                       "BM_AiStartFirstRequest/1000/iterations:3/manual_time", 0),
    bench::add_ceiling("BM_AiStartFirstRequest/20000/iterations:3/manual_time",
                       "BM_AiStartFirstRequest/10000/iterations:3/manual_time", 2.2),
};

}  // namespace
