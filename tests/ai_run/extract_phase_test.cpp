// The extraction phase on a real open book with a model that answers each
// request by the chapters it carries: batches at most three at a time,
// chapters stored once all their batches are back, edits made while a batch
// is out, stopping failures and a cancel in the middle.
#include "ai_run/extract_phase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "llm/error_text.h"
#include "llm/tools.h"
#include "lore/custom_types.h"
#include "session/app_state.h"
#include "support/book_commands.h"
#include "support/rows.h"
#include "text/hash.h"

namespace quillstead::ai::run::extract_phase_test {
namespace {

using namespace std::chrono_literals;
using llm::ChatAnswer;
using llm::LlmError;
using llm::LlmResult;
using llm::TokenUsage;

// Answers every request through `reply`, on the calling batch task's thread.
class RoutedModel final : public llm::LlmProvider {
 public:
  // Must be set before the phase starts and must tolerate parallel calls, since several batch
  // tasks can be inside it at once. It may block, return an error or throw; each of these is how a
  // test steers one batch.
  std::function<LlmResult<ChatAnswer>(const std::string& user)> reply;

  std::vector<std::string> users() const {
    std::lock_guard lock(mutex_);
    return users_;
  }

  // The expected text of the no-balance error is built with this same name, so the two have to
  // change together.
  std::string_view name() const override { return "DeepSeek"; }
  llm::PriceTriple prices() const override { return {40, 2000, 8000}; }
  LlmResult<std::monostate> check_account(const llm::CallContext&) const override {
    return std::monostate{};
  }
  LlmResult<ChatAnswer> chat_stream(llm::ChatRequest request, llm::DeltaCallback,
                                    const llm::CallContext& ctx) const override {
    return answer(request, ctx);
  }
  LlmResult<ChatAnswer> chat_with_retry(llm::ChatRequest request,
                                        const llm::CallContext& ctx) const override {
    return answer(request, ctx);
  }
  // Always answers with a refusal, so a phase that switched to tool rounds would fail here instead
  // of getting a reply from the test.
  LlmResult<llm::ToolRoundAnswer> tool_round(llm::ToolRound,
                                             const llm::CallContext&) const override {
    return std::unexpected(LlmError::refused());
  }
  LlmResult<ChatAnswer> chat(llm::ChatRequest request, const llm::CallContext& ctx) const override {
    return answer(request, ctx);
  }

 private:
  // Guards only `users_`. Both members are mutable because the provider interface is const while
  // every request has to be recorded.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> users_;

  LlmResult<ChatAnswer> answer(const llm::ChatRequest& request, const llm::CallContext& ctx) const {
    {
      // The lock ends before `reply` runs. Held across it, the first request blocked in a Gate
      // would keep the others from arriving, and no test could see three batches out together.
      // Recording first also means that requests which later fail or throw are still counted.
      std::lock_guard lock(mutex_);
      users_.push_back(request.user);
    }
    auto got = reply(request.user);
    // Usage is reported for answers only; a request that ends in an error reports no tokens.
    if (got) ctx.report(got->usage);
    return got;
  }
};

// Lets the test hold requests open and release them.
class Gate {
 public:
  // Counts the caller, then blocks it until open(). The gate never closes again, so a request
  // arriving after open() passes straight through, as the fourth batch does once a slot is free.
  void arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    // Both kinds of waiter share one condition variable: wait_arrived() watches the count and
    // arrive() watches `open_`. That is why everyone is notified and each wait rechecks its own
    // predicate.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Returns false after ten seconds without `n` arrivals, so a phase that sends too few requests
  // fails the assertion rather than blocking it forever.
  bool wait_arrived(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return arrived_ >= n; });
  }
  int arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// Looks for the heading line of a chapter titled as chapter() titles it. A request holding only
// part of a chapter matches too, so in a batch with the end of chapter 1 and all of chapter 2 both
// numbers are found.
bool carries(const std::string& user, int chapter) {
  return user.find("### 章节：第" + std::to_string(chapter) + "章\n") != std::string::npos;
}

// Wait for `done` with a bound so that a broken phase fails instead of hanging.
bool eventually(const std::function<bool()>& done) {
  // 1000 rounds of 10 ms give about ten seconds. The condition is tested before the first sleep,
  // so one that already holds costs no delay.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// With the prices of RoutedModel, four finished batches that each report this usage sum to a
// `cost_fen` of 4, which the three-slot test checks. Changing either side changes that sum.
const TokenUsage kUsage{0, 1000, 200};

// Builds a readable reply with one person per comma-separated name: "林照雪,苏晚" gives two items, and
// an empty string gives an empty list. Names go into the JSON unescaped, so they must not contain
// quotes or backslashes.
LlmResult<ChatAnswer> items_reply(std::string_view names = "林照雪") {
  std::string items;
  std::string_view rest = names;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    if (!items.empty()) items += ",";
    items += R"({"name":")" + std::string(name) + R"(","type":"person","brief":"剑客"})";
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return ChatAnswer{R"({"items":[)" + items + "]}", kUsage, false};
}

// `chars` characters of lines that name 林照雪.
std::string long_text(std::size_t chars) {
  const std::string line = "林照雪走在青石镇的长街上。\n";  // 14 characters
  std::string text;
  // Rounds up to whole lines: 9000 gives 643 lines or 9002 characters, and 18000 gives 1286 lines
  // or 18004. The count is in characters, not in the longer UTF-8 byte length.
  for (std::size_t n = 0; n < chars; n += 14) text += line;
  return text;
}

// Each test fills the book through SQL, calls prepare() to get the work, then context() to
// register a run, sets the model's reply and runs the phase. Results are read back from the book's
// tables and from the counters in the context. Text edits meant to count as changes have to come
// after prepare().
class ExtractPhase : public testing::BookCommandsTest {
 protected:
  std::shared_ptr<RoutedModel> model = std::make_shared<RoutedModel>();
  session::AppState& state() { return app.shell().state<session::AppState>(); }

  void SetUp() override {
    BookCommandsTest::SetUp();
    // Leaves just the chapters a test inserts, so ids can start at 1 and the expected numbers of
    // tasks and batches hold.
    write("DELETE FROM chapters");  // the new book's first chapter
  }
  // Opens its own connection per call, so a reply can edit the book from a batch thread while the
  // phase is working. The text is bound only when the statement contains ?1. A failed ASSERT
  // leaves this function only; the calling test goes on.
  void write(const std::string& sql, const std::string& text = "") {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    auto st = c->prepare(sql);
    ASSERT_TRUE(st) << sql;
    if (sql.find("?1") != std::string::npos) st->bind(1, text);
    ASSERT_TRUE(st->run()) << sql;
  }
  // One number serves as id, title and sort key: chapter 2 is titled 第2章 and sorts second.
  // carries() depends on that title.
  void chapter(std::int64_t id, const std::string& text) {
    write("INSERT INTO chapters (id, title, sort, content) VALUES (" + std::to_string(id) +
              ", '第" + std::to_string(id) + "章', " + std::to_string(id) + ", ?1)",
          text);
  }
  void edit(std::int64_t id, const std::string& text) {
    write("UPDATE chapters SET content = ?1 WHERE id = " + std::to_string(id), text);
  }
  // Makes the chapter look as if it had been read earlier with `source` as its text. Giving the
  // chapter different content makes the next prepare() treat it as changed. The row also shows up
  // in stored() before any run.
  void baseline(std::int64_t id, const std::string& source) {
    write("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (" +
              std::to_string(id) + ", '" + text::text_fingerprint(source) + "', ?1)",
          source);
  }
  // Without ids the preparation picks the chapters that need reading, and the phase stores each as
  // it completes. With ids, the chosen chapters are stored together in a commit at the end. EXPECT
  // is used because ASSERT cannot return from a function with a result; on failure the caller gets
  // an empty run.
  PreparedRun prepare(const std::optional<std::vector<std::int64_t>>& ids = std::nullopt) {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(c);
    if (!c) return {};
    auto run = prepare_run_for_selection(*c, AiRunMode::New, ids, std::nullopt);
    EXPECT_TRUE(run) << run.error().debug();
    return run ? std::move(*run) : PreparedRun{};
  }
  RunContext context() {
    work::BookToken token;
    {
      // The slot's lock is held just long enough to copy the token and is released before the run
      // is registered.
      std::lock_guard lock(state().book_slot.mutex);
      token = state().book_slot.value->token;
    }
    auto registered = begin_ai_run(state().running_job, book.string(),
                                   RunWork{.impact_checks = 2, .settings_prepared = true});
    EXPECT_TRUE(registered && *registered);
    // The context starts in phase "impact" with a total of 2, values that show whether the
    // extraction phase took over. A test that needs a second context calls finish_ai_run() on the
    // first run before asking for it.
    return new_run_context({&app.shell(), book.string(), token}, state().running_job,
                           state().book_slot, model, **registered, {"impact", 2});
  }
  std::vector<std::string> rows(const std::string& sql) { return testing::rows_of(book, sql); }
  std::vector<std::string> stored() {
    return rows("SELECT chapter_id FROM ai_chapters ORDER BY chapter_id");
  }
  std::vector<std::string> jobs() {
    return rows("SELECT chapter_from, chapter_to, status, result_json FROM ai_jobs ORDER BY id");
  }
  // Counts batches, not pieces: the break keeps a chapter with several pieces in one batch from
  // being counted twice.
  static std::size_t batches_of(const PreparedRun& run, std::int64_t id) {
    std::size_t n = 0;
    for (const auto& batch : run.batches)
      for (const auto& piece : batch)
        if (piece.chapter_id == id) {
          ++n;
          break;
        }
    return n;
  }
};

using Strings = std::vector<std::string>;

TEST_F(ExtractPhase, NothingToDoOrCancelledLeavesThePhaseAsItWas) {
  chapter(1, "林照雪来了。");
  // The first pass has no tasks at all; the second has chapter 1 to read but is cancelled before
  // the phase starts. The first pass stores nothing, so the second still finds the chapter unread.
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    PreparedRun work = cancelled ? prepare() : PreparedRun{};
    ASSERT_EQ(work.extraction_tasks.empty(), !cancelled);
    RunContext ctx = context();
    if (cancelled) ctx.cancel.raise();
    model->reply = [](const std::string&) { return items_reply(); };
    // In both cases the phase returns false before touching the context: a later step still sees
    // "impact", 2 and 0.
    EXPECT_FALSE(run_extract_phase(ctx, work));
    EXPECT_EQ(ctx.phase, "impact");
    EXPECT_EQ(ctx.total, 2u);
    EXPECT_EQ(ctx.done, 0u);
    EXPECT_TRUE(model->users().empty());
    EXPECT_EQ(stored(), Strings{});
    finish_ai_run(state().running_job, {});
  }
}

TEST_F(ExtractPhase, AChapterWithoutABatchIsStoredAtOnceOrDeferred) {
  // Without a selection the blank chapter is stored at once, with one it waits for the final
  // commit. Both ways must end in the same rows and counters, so the checks are shared.
  for (const bool chosen : {false, true}) {
    SCOPED_TRACE(chosen);
    write("DELETE FROM ai_jobs");
    write("DELETE FROM ai_chapters");
    write("DELETE FROM ai_candidates");
    write("DELETE FROM chapters");
    chapter(1, "……");  // emptied since it was read
    baseline(1, "苏晚来了。");
    chapter(2, "林照雪来了。");
    PreparedRun work =
        prepare(chosen ? std::optional<std::vector<std::int64_t>>({1, 2}) : std::nullopt);
    ASSERT_EQ(work.extraction_tasks.size(), 2u);
    ASSERT_EQ(batches_of(work, 1), 0u);
    ASSERT_EQ(work.batches.size(), 1u);
    model->reply = [](const std::string&) { return items_reply(); };

    RunContext ctx = context();
    run_extract_phase(ctx, work);
    EXPECT_EQ(ctx.phase, "extract");
    EXPECT_EQ(ctx.total, 2u);  // the batch and the blank chapter
    EXPECT_EQ(ctx.done, 2u);
    EXPECT_EQ(ctx.failed, 0u);
    EXPECT_FALSE(ctx.error);
    EXPECT_EQ(stored(), (Strings{"1", "2"}));
    // The baseline already put a row for chapter 1 in the table, so its presence proves little.
    // The new hash shows that the row was replaced with the present text.
    EXPECT_EQ(rows("SELECT text_hash FROM ai_chapters WHERE chapter_id = 1"),
              Strings{text::text_fingerprint("……")});
    EXPECT_EQ(rows("SELECT DISTINCT chapter_id FROM ai_candidate_sources WHERE chapter_id IS NOT "
                   "NULL ORDER BY 1"),
              Strings{"2"});
    // The blank chapter books no job. The stored JSON is the parsed reply written out again: keys
    // in alphabetical order and an empty `aliases` added, although the reply had none.
    EXPECT_EQ(jobs(), Strings{R"(2|2|done|{"items":[{"aliases":[],"brief":"剑客","name":"林照雪",)"
                              R"("type":"person"}]})"});
    finish_ai_run(state().running_job, {});
  }
}

TEST_F(ExtractPhase, AtMostThreeBatchesAreOutAtATime) {
  // Each of these chapters is long enough to get a batch of its own, so four chapters make four
  // batches.
  for (int id = 1; id <= 4; ++id) chapter(id, long_text(9000));
  PreparedRun work = prepare();
  ASSERT_EQ(work.batches.size(), 4u);
  Gate gate;
  model->reply = [&](const std::string&) {
    gate.arrive();
    return items_reply();
  };
  RunContext ctx = context();
  bool answer = false;
  std::thread phase([&] { answer = run_extract_phase(ctx, work); });
  ASSERT_TRUE(gate.wait_arrived(3));
  // Gives a wrongly started fourth request time to arrive; checking straight after the third would
  // miss it.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(gate.arrived(), 3);  // the fourth waits for a free slot
  gate.open();
  phase.join();

  EXPECT_TRUE(answer);
  EXPECT_EQ(model->users().size(), 4u);
  EXPECT_EQ(stored(), (Strings{"1", "2", "3", "4"}));
  EXPECT_EQ(rows("SELECT count(*), sum(cost_fen) FROM ai_jobs WHERE status = 'done'"),
            Strings{"4|4"});
  EXPECT_EQ(ctx.done, 4u);
  EXPECT_EQ(ctx.total, 4u);
}

TEST_F(ExtractPhase, AChapterOverTwoBatchesIsStoredOnlyWhenBothCameBack) {
  chapter(1, long_text(18000));  // its second half shares a batch with chapter 2
  chapter(2, "林照雪来了。");
  {
    const PreparedRun work = prepare();
    ASSERT_EQ(work.batches.size(), 2u);
    ASSERT_EQ(batches_of(work, 1), 2u);
    ASSERT_EQ(batches_of(work, 2), 1u);
  }

  // Both come back, the second only once the first has been booked.
  {
    // The block above only inspected its work. Preparing stores no chapter, so the same two
    // batches come out again.
    PreparedRun work = prepare();
    std::atomic<bool> release{false};
    model->reply = [&](const std::string& user) {
      // Holds back the batch with chapter 2 and the end of chapter 1 until the test has seen the
      // other batch booked with nothing stored.
      if (carries(user, 2)) eventually([&] { return release.load(); });
      return items_reply();
    };
    RunContext ctx = context();
    std::thread phase([&] { run_extract_phase(ctx, work); });
    ASSERT_TRUE(eventually([&] { return jobs().size() == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stored(), Strings{});
    release = true;
    phase.join();
    EXPECT_EQ(stored(), (Strings{"1", "2"}));
    EXPECT_EQ(ctx.failed, 0u);
    finish_ai_run(state().running_job, {});
  }

  // The batch that holds only chapter 1 fails: chapter 1 is not stored and
  // the next run reads it again; chapter 2 of the other batch is stored.
  write("DELETE FROM ai_chapters");
  // With the stored chapters gone, prepare() finds both again; with the old jobs gone, the query
  // below sees the second run's rows only.
  write("DELETE FROM ai_jobs");
  PreparedRun work = prepare();
  model->reply = [&](const std::string& user) -> LlmResult<ChatAnswer> {
    // Chapter 2 is in the shared batch, so a request without it must be the one holding just the
    // first part of chapter 1.
    if (!carries(user, 2)) return std::unexpected(LlmError::server(503));
    return items_reply();
  };
  RunContext ctx = context();
  EXPECT_TRUE(run_extract_phase(ctx, work));
  EXPECT_EQ(stored(), Strings{"2"});
  EXPECT_EQ(rows("SELECT status, result_json FROM ai_jobs ORDER BY status"),
            (Strings{"done|{\"items\":[{\"aliases\":[],\"brief\":\"剑客\",\"name\":\"林照雪\","
                     "\"type\":\"person\"}]}",
                     "failed|Server(503)"}));
  // The failed batch still counts as done, so progress reaches 2 of 2. A server error fails its
  // own batch without cancelling the run or setting its error.
  EXPECT_EQ(ctx.failed, 1u);
  EXPECT_EQ(ctx.done, 2u);
  EXPECT_FALSE(ctx.error);
  EXPECT_FALSE(ctx.cancel.raised());
  const PreparedRun again = prepare();
  ASSERT_EQ(again.extraction_tasks.size(), 1u);
  EXPECT_EQ(again.extraction_tasks[0].chapter.chapter_id, 1);
}

TEST_F(ExtractPhase, AnEditWhileTheBatchIsOutDropsThatChapterOnly) {
  chapter(1, "林照雪拔剑。");
  chapter(2, "苏晚来了。");
  PreparedRun work = prepare();
  ASSERT_EQ(work.batches.size(), 1u);
  model->reply = [&](const std::string&) {
    // Runs while the request is out, after the text was sent and before the reply is applied, so
    // the reply for chapter 1 no longer matches the book.
    edit(1, "林照雪收剑。");
    return items_reply("林照雪,苏晚");
  };
  RunContext ctx = context();
  EXPECT_TRUE(run_extract_phase(ctx, work));
  EXPECT_EQ(stored(), Strings{"2"});
  // The batch stays a finished job, but its result is the notice about skipped text instead of the
  // items.
  EXPECT_EQ(jobs(), Strings{"1|2|done|章节已变更，已跳过过时结果"});
  // 林照雪 occurs only in the dropped chapter and so has no source here; 苏晚 keeps chapter 2.
  EXPECT_EQ(rows("SELECT c.name, c.brief, s.chapter_id FROM ai_candidates c "
                 "JOIN ai_candidate_sources s ON s.candidate_id = c.id "
                 "WHERE s.chapter_id IS NOT NULL ORDER BY c.name"),
            Strings{"苏晚||2"});
  EXPECT_EQ(ctx.failed, 1u);  // the edited chapter's letters changed
  EXPECT_EQ(ctx.done, 1u);
}

TEST_F(ExtractPhase, ADeferredChapterEditedBeforeTheChangeCommitIsAFailedStep) {
  chapter(1, long_text(9000));
  chapter(2, long_text(9000));
  // Selecting the chapters defers their storing, which opens the gap between a booked batch and
  // the final commit that this test edits in.
  PreparedRun work = prepare(std::vector<std::int64_t>{1, 2});
  ASSERT_EQ(work.batches.size(), 2u);
  model->reply = [&](const std::string& user) {
    if (carries(user, 2)) {
      // Chapter 1 came back and waits for the commit at the end.
      EXPECT_TRUE(eventually([&] { return jobs().size() == 1; }));
      edit(1, "全新的一章。");
    }
    return items_reply();
  };
  RunContext ctx = context();
  EXPECT_TRUE(run_extract_phase(ctx, work));
  EXPECT_EQ(stored(), Strings{"2"});
  // Both jobs are done since both replies were good. The loss of chapter 1 shows up in `failed`
  // and in the missing row, not in its job.
  EXPECT_EQ(rows("SELECT chapter_from, status FROM ai_jobs ORDER BY 1"),
            (Strings{"1|done", "2|done"}));
  EXPECT_EQ(ctx.failed, 1u);
  EXPECT_FALSE(ctx.error);
}

TEST_F(ExtractPhase, ABatchTaskThatDiesCountsAsAFailedStep) {
  chapter(1, long_text(9000));
  chapter(2, long_text(9000));
  PreparedRun work = prepare();
  ASSERT_EQ(work.batches.size(), 2u);
  model->reply = [](const std::string& user) -> LlmResult<ChatAnswer> {
    // An exception, unlike a returned error, leaves no job row for its batch. It still counts as
    // done and failed, and the other batch is stored normally.
    if (carries(user, 1)) throw std::runtime_error("模型客户端崩溃");
    return items_reply();
  };
  RunContext ctx = context();
  EXPECT_TRUE(run_extract_phase(ctx, work));
  EXPECT_EQ(stored(), Strings{"2"});
  EXPECT_EQ(rows("SELECT chapter_from, status FROM ai_jobs"), Strings{"2|done"});
  EXPECT_EQ(ctx.done, 2u);
  EXPECT_EQ(ctx.failed, 1u);
  EXPECT_FALSE(ctx.cancel.raised());
}

TEST_F(ExtractPhase, ABookClosedWhileTheBatchIsOutStopsTheRunWithoutAText) {
  chapter(1, "林照雪来了。");
  chapter(2, "苏晚来了。");
  PreparedRun work = prepare();
  model->reply = [&](const std::string&) {
    // The book closes inside the request, so the good reply returned next has nowhere to go: no
    // chapter, job or progress is recorded. The run is cancelled without an error text.
    EXPECT_TRUE(app.call("main", "close_book").ok);
    return items_reply("林照雪,苏晚");
  };
  RunContext ctx = context();
  EXPECT_FALSE(run_extract_phase(ctx, work));
  EXPECT_TRUE(ctx.cancel.raised());
  EXPECT_FALSE(ctx.error);
  EXPECT_EQ(stored(), Strings{});
  EXPECT_EQ(jobs(), Strings{});
  EXPECT_EQ(ctx.done, 0u);
}

TEST_F(ExtractPhase, AChapterReadForANewCategoryKeepsItsChangedPartAndTheNewCategory) {
  chapter(1, "林照雪在山门握着青锋剑。\n苏晚拔剑出鞘。");
  baseline(1, "林照雪在山门握着青锋剑。\n苏晚收剑入鞘。");  // read before 法宝 existed
  {
    auto c = db::Connection::open(book, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c);
    // Added before prepare(), so the preparation sees a category that the earlier reading did not
    // cover.
    ASSERT_TRUE(lore::insert_custom_entity_type(*c, "法宝", lore::TypeTarget::Main));
  }
  PreparedRun work = prepare();
  ASSERT_EQ(work.extraction_tasks.size(), 1u);
  ASSERT_EQ(work.extraction_tasks[0].scope, 1);
  model->reply = [](const std::string&) -> LlmResult<ChatAnswer> {
    return ChatAnswer{R"({"items":[{"name":"林照雪","type":"person"},)"
                      R"({"name":"苏晚","type":"person"},{"name":"青锋剑","type":"法宝"}]})",
                      kUsage, false};
  };
  RunContext ctx = context();
  EXPECT_TRUE(run_extract_phase(ctx, work));
  // 林照雪 is named only on the unchanged line.
  EXPECT_EQ(rows("SELECT DISTINCT c.name FROM ai_candidates c JOIN ai_candidate_sources s "
                 "ON s.candidate_id = c.id WHERE s.chapter_id = 1 ORDER BY c.name"),
            (Strings{"苏晚", "青锋剑"}));
}

// The chapter of each request in the order the requests arrived.
class Arrivals {
 public:
  // Returns the request's place in line, counted from 1. That holds because each request in these
  // tests carries exactly one of the chapters 1 to 4; a request with two would advance the count
  // by two.
  int add(const std::string& user) {
    std::lock_guard lock(mutex_);
    for (int id = 1; id <= 4; ++id)
      if (carries(user, id)) order_.push_back(id);
    return static_cast<int>(order_.size());
  }
  std::vector<int> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> order_;
};

TEST_F(ExtractPhase, NoBalanceStopsTheOtherBatchesAndIsTheRunsError) {
  for (int id = 1; id <= 4; ++id) chapter(id, long_text(9000));
  PreparedRun work = prepare();
  ASSERT_EQ(work.batches.size(), 4u);
  Gate gate;
  Arrivals arrivals;
  RunContext ctx = context();
  // The replies wait on this copy on batch threads, so it has to see a stop raised through the
  // context.
  const runtime::CancelFlag cancel = ctx.cancel;
  model->reply = [&](const std::string& user) -> LlmResult<ChatAnswer> {
    // Recorded before the gate, so once three have arrived the order list holds all three.
    const int nth = arrivals.add(user);
    gate.arrive();
    // Which chapter comes first depends on thread timing, so the failure goes to the first arrival
    // and the expected rows are built from the recorded order.
    if (nth == 1) return std::unexpected(LlmError::no_balance());
    // An unreadable reply would be asked again; the stop comes first.
    eventually([&] { return cancel.raised(); });
    return ChatAnswer{"不是 JSON", kUsage, false};
  };
  std::thread phase([&] { run_extract_phase(ctx, work); });
  ASSERT_TRUE(gate.wait_arrived(3));
  gate.open();
  phase.join();

  const auto order = arrivals.order();
  ASSERT_EQ(order.size(), 3u);  // the fourth never went out
  EXPECT_TRUE(ctx.cancel.raised());
  EXPECT_EQ(ctx.error, llm::describe_llm_error(LlmError::no_balance(), "DeepSeek"));
  EXPECT_EQ(stored(), Strings{});
  Strings booked{std::to_string(order[0]) + "|failed|NoBalance",
                 std::to_string(order[1]) + "|failed|整理已停止",
                 std::to_string(order[2]) + "|failed|整理已停止"};
  // The list is in arrival order but the query sorts by chapter. Sorting as text gives the same
  // order because the ids have one digit.
  std::ranges::sort(booked);
  EXPECT_EQ(rows("SELECT chapter_from, status, result_json FROM ai_jobs ORDER BY chapter_from"),
            booked);
}

TEST_F(ExtractPhase, ACancelWhileBatchesAreOutKeepsWhatWasSent) {
  for (int id = 1; id <= 4; ++id) chapter(id, long_text(9000));
  chapter(5, "……");
  baseline(5, "苏晚来了。");  // no batch: deferred at once
  PreparedRun work = prepare(std::vector<std::int64_t>{1, 2, 3, 4, 5});
  ASSERT_EQ(work.batches.size(), 4u);
  Gate gate;
  Arrivals arrivals;
  model->reply = [&](const std::string& user) -> LlmResult<ChatAnswer> {
    const int nth = arrivals.add(user);
    gate.arrive();
    // The first would be asked again, but the run is cancelled by then.
    if (nth == 1) return ChatAnswer{"不是 JSON", kUsage, false};
    return items_reply();
  };
  RunContext ctx = context();
  std::thread phase([&] { run_extract_phase(ctx, work); });
  ASSERT_TRUE(gate.wait_arrived(3));
  // Raised while all three requests are still held, so every reply comes back to a run that is
  // already cancelled.
  ctx.cancel.raise();
  gate.open();
  phase.join();

  const auto order = arrivals.order();
  ASSERT_EQ(order.size(), 3u);  // the one waiting for a slot was skipped
  // The set puts the two answered chapters in ascending order whatever their arrival, and 5 can be
  // appended after them as the largest id.
  std::set<std::string> answered{std::to_string(order[1]), std::to_string(order[2])};
  Strings expected(answered.begin(), answered.end());
  expected.push_back("5");
  EXPECT_EQ(stored(), expected);  // the replies and the deferred chapter, at the end
  Strings booked;
  for (const auto& id : answered) booked.push_back(id + "|done");
  booked.push_back(std::to_string(order[0]) + "|failed");
  std::ranges::sort(booked);
  EXPECT_EQ(rows("SELECT chapter_from || '|' || status FROM ai_jobs ORDER BY 1"), booked);
  EXPECT_EQ(rows("SELECT result_json FROM ai_jobs WHERE status = 'failed'"), Strings{"整理已停止"});
  // A cancel from outside sets no error, unlike the missing balance, which stops the run in a
  // similar way but leaves its text there.
  EXPECT_FALSE(ctx.error);
  EXPECT_EQ(ctx.done, 3u);  // the deferred chapter and the two replies
}

}  // namespace
}  // namespace quillstead::ai::run::extract_phase_test
