// The streamed call of a continuation run, in process: a provider that sends
// its pieces only when the test lets it, on a clock the test moves, so the
// silence limits, cancels and the call's own end can be lined up exactly.
#include "continuation/continue_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "continuation/continue_outcome.h"
#include "support/deadlines.h"
#include "support/gated_stream_model.h"

namespace quillstead::continuation::continue_stream_test {
namespace {

using ai::llm::CallContext;
using ai::llm::ChatAnswer;
using ai::llm::LlmError;
using ai::llm::LlmResult;
using namespace std::chrono_literals;

using SteppedProvider = quillstead::testing::GatedStreamModel;

// run() starts stream_continuation on a second thread over the shared StreamState. The test thread
// then moves the clock, raises the model's allowance or the cancel flag, and reads the outcome
// from the future. What both threads touch is either atomic or taken under a mutex.
class ContinueStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real time is read once and then stands still, so only move() can bring a silence limit
    // nearer and a slow machine cannot trip one. The source may be asked from the streaming
    // thread, which is why moved_ms is atomic.
    const auto start = std::chrono::steady_clock::now();
    clock.source = [start, this] { return start + std::chrono::milliseconds(moved_ms.load()); };
  }
  void move(std::chrono::milliseconds by) { moved_ms += by.count(); }

  // The stream pointer is copied into the context here, so a test that wants a fresh StreamState
  // must replace it before calling run(). The future comes from std::async, so its destructor
  // waits for the call to return even when a test leaves early on a failed assertion.
  std::future<StreamOutcome> run(std::shared_ptr<SteppedProvider> model,
                                 LatestWrite* keep = nullptr) {
    DeltaContext delta{stream, "r-1", &clock,
                       [this](std::string_view id, std::string_view piece) {
                         // Pieces are announced from the model's side of the call, while the test
                         // reads the list on its own thread.
                         std::lock_guard lock(mutex);
                         announced.push_back(std::string(id) + ":" + std::string(piece));
                       },
                       keep};
    return std::async(std::launch::async, [model, delta, this]() mutable {
      return stream_continuation(model, {"系统", "用户", 0.5f, 100}, cancel, std::move(delta));
    });
  }

  // Waits until the handler has taken `n` pieces.
  bool taken(std::uint64_t n) {
    // Real time, not the moved clock: 5000 turns of at least 1 ms give the handler five seconds or
    // more before the wait gives up.
    for (int i = 0; i < 5000; ++i) {
      {
        // The inner scope frees the mutex before the sleep; held through it, the lock would keep
        // out the handler that is being waited for.
        std::lock_guard lock(stream->mutex);
        if (stream->pieces >= n) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  static bool settled(std::future<StreamOutcome>& f) {
    return f.wait_for(testing::kHangGuard) == std::future_status::ready;
  }

  runtime::SteadyClock clock;
  std::atomic<long long> moved_ms{0};
  std::shared_ptr<StreamState> stream = std::make_shared<StreamState>();
  runtime::CancelFlag cancel;
  // Held only so that a second copy of the flag is alive during a run. Letting it go without
  // raising it ends the run as Cancelled.
  runtime::CancelFlag session_copy = cancel;  // the session's side of the flag
  std::mutex mutex;
  std::vector<std::string> announced;
};

TEST_F(ContinueStream, TheFirstPieceHasThirtySecondsAndEachNextOneFortyFive) {
  struct Step {
    std::chrono::milliseconds wait;
    bool send;  // the next piece, or the end after the last
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    StreamEnd end;
    std::string received;
  };
  // The limits restart with each piece: 29 s is inside the first 30 s, and every 40 s after it is
  // inside 45 s although the total is 149 s. In the other rows 31 s and 46 s are one second too
  // long, and the pieces already received are kept.
  const Case cases[] = {
      {"first at 29 s, then every 40 s",
       {{29s, true}, {40s, true}, {40s, true}, {40s, true}},
       StreamEnd::Finished,
       "一二三"},
      {"nothing within 30 s", {{31s, false}}, StreamEnd::Silent, ""},
      {"46 s after a piece", {{1s, true}, {46s, false}}, StreamEnd::Silent, "一"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new state for each case, because taken() counts pieces from zero and the last run's text
    // would otherwise still be there.
    stream = std::make_shared<StreamState>();
    auto model = std::make_shared<SteppedProvider>();
    model->pieces = {"一", "二", "三"};
    auto out = run(model);
    ASSERT_TRUE(model->called());  // so the wait has read its deadline
    for (const Step& step : c.steps) {
      move(step.wait);
      if (!step.send) continue;
      // Allowances 1 to 3 each release a piece. The fourth exceeds the list and releases the end
      // of the call, so there is no piece to wait for.
      const auto sent = static_cast<std::size_t>(++model->allowed);
      if (sent <= model->pieces.size()) {
        // The clock may move on only once this piece is taken. Otherwise the next 40 s would be
        // added to the 29 s of the first wait, and 69 s would break the 30 s limit.
        ASSERT_TRUE(taken(sent));
      }
    }
    ASSERT_TRUE(settled(out));
    auto got = out.get();
    EXPECT_EQ(got.end, c.end);
    EXPECT_EQ(got.received, c.received);
    // Whether the call was abandoned is settled only when it has ended, so the counter is read
    // after this.
    ASSERT_TRUE(model->ended());
    // A call that lost to the clock is abandoned, not waited for.
    EXPECT_EQ(model->abandoned, c.end == StreamEnd::Silent ? 1 : 0);
  }
}

TEST_F(ContinueStream, ACancelIsSeenBeforeAPieceOrTheEndAndLaterPiecesAreDropped) {
  auto model = std::make_shared<SteppedProvider>();
  model->pieces = {"甲", "乙", "丙"};
  auto out = run(model);
  // Only one piece is let through. The other two stay held back, so the call is still open when
  // the flag is raised.
  ++model->allowed;
  ASSERT_TRUE(taken(1));
  cancel.raise();
  ASSERT_TRUE(settled(out));
  auto got = out.get();
  EXPECT_EQ(got.end, StreamEnd::Cancelled);
  EXPECT_EQ(got.received, "甲");
  ASSERT_TRUE(model->ended());
  EXPECT_EQ(model->abandoned, 1);
  // A piece the abandoned call still hands over changes nothing.
  DeltaContext late{stream, "r-1", &clock, {}, nullptr};
  // This context is new but points at the same state, so the refusal has to come from what the
  // cancelled run left in that state.
  handle_continue_delta(late, "丁");
  std::lock_guard lock(stream->mutex);
  EXPECT_EQ(stream->text, "甲");
  EXPECT_EQ(announced, (std::vector<std::string>{"r-1:甲"}));
}

TEST_F(ContinueStream, ASessionThatWentAwayCountsAsACancel) {
  auto model = std::make_shared<SteppedProvider>();
  model->pieces = {"甲"};
  auto out = run(model);
  // No piece is released and the clock stands still, so neither new text nor silence can end this
  // run; the wait itself must notice the lost session.
  session_copy = runtime::CancelFlag();  // the book closed: its session let go unraised
  ASSERT_TRUE(settled(out));
  EXPECT_EQ(out.get().end, StreamEnd::Cancelled);
}

TEST_F(ContinueStream, EmptyPiecesAreNotAnnouncedAndWritesFoldIntoOne) {
  std::atomic<int> writes{0};
  std::promise<void> first_started;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Only the first write blocks, on a promise the test holds; later ones go straight to the count.
  // The callback uses the locals above by reference, so they are declared before keep and outlive
  // it.
  LatestWrite keep([&, started = false]() mutable {
    if (!started) {
      started = true;
      first_started.set_value();
      released.wait();
    }
    ++writes;
  });
  DeltaContext ctx{stream, "r-9", &clock,
                   [this](std::string_view id, std::string_view piece) {
                     std::lock_guard lock(mutex);
                     announced.push_back(std::string(id) + ":" + std::string(piece));
                   },
                   &keep};
  handle_continue_delta(ctx, "一");
  // The first write must already be running here. If the later pieces came before it started, they
  // could fold into it and the count would be 1 instead of 2.
  first_started.get_future().wait();
  // While the first write runs, five more pieces ask for one write only.
  for (const char* p : {"", "二", "三", "", "四", "五", "六"}) handle_continue_delta(ctx, p);
  // This has to come before settle(), which would otherwise wait for a write that is itself
  // waiting for the release.
  release.set_value();
  keep.settle();
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(keep.runs(), 2u);
  EXPECT_EQ(announced,
            (std::vector<std::string>{"r-9:一", "r-9:二", "r-9:三", "r-9:四", "r-9:五", "r-9:六"}));
  std::lock_guard lock(stream->mutex);
  EXPECT_EQ(stream->text, "一二三四五六");
  // Seven more calls followed the first piece, but the two empty ones are neither announced nor
  // counted: 1 + 5 = 6.
  EXPECT_EQ(stream->pieces, 6u);
}

TEST(ContinueVerdict, EachEndWithAndWithoutText) {
  struct Case {
    const char* what;
    StreamEnd end;
    std::optional<LlmError> failure;
    bool empty;
    RunEnd verdict;
    std::string reason;
    std::string error;
  };
  // Whether text arrived matters as much as the failure. With text, these failures end as
  // Interrupted with a short reason and no error sentence; without it, the same failure ends as
  // Error or Key with a sentence for the reader. Among network failures the wording decides the
  // reason: "Operation timed out" gives timeout, "reset" gives network.
  const Case cases[] = {
      {"done", StreamEnd::Finished, std::nullopt, false, RunEnd::Done, "", ""},
      {"cancel before text", StreamEnd::Cancelled, std::nullopt, true, RunEnd::Cancelled, "", ""},
      {"cancel after text", StreamEnd::Cancelled, std::nullopt, false, RunEnd::Interrupted,
       "cancelled", ""},
      {"silent before text", StreamEnd::Silent, std::nullopt, true, RunEnd::Error, "",
       "等待续写超时，可重新开始。"},
      {"silent after text", StreamEnd::Silent, std::nullopt, false, RunEnd::Interrupted, "timeout",
       ""},
      {"key refused", StreamEnd::Finished, LlmError::bad_key(), true, RunEnd::Key, "",
       "DeepSeek 的 Key 不对，请检查配置"},
      {"key refused after text", StreamEnd::Finished, LlmError::bad_key(), false,
       RunEnd::Interrupted, "network", ""},
      {"timed out before text", StreamEnd::Finished, LlmError::network("Operation timed out"), true,
       RunEnd::Error, "", "连不上 DeepSeek，请检查网络后再试"},
      {"timed out after text", StreamEnd::Finished, LlmError::network("Operation timed out"), false,
       RunEnd::Interrupted, "timeout", ""},
      {"unanswered after text", StreamEnd::Finished, LlmError::unanswered("续写连接中断"), false,
       RunEnd::Interrupted, "timeout", ""},
      {"broken after text", StreamEnd::Finished, LlmError::network("reset"), false,
       RunEnd::Interrupted, "network", ""},
      {"too long", StreamEnd::Finished, LlmError::bad_reply("续写的回复太长"), true, RunEnd::Error,
       "", "续写的回复太长"},
      {"server error", StreamEnd::Finished, LlmError::server(503), true, RunEnd::Error, "",
       "DeepSeek 那边出错了，请稍后再试"},
  };
  for (const auto& c : cases) {
    auto v = judge_stream(c.end, c.failure, c.empty, "DeepSeek");
    EXPECT_EQ(v.end, c.verdict) << c.what;
    EXPECT_EQ(v.reason, c.reason) << c.what;
    EXPECT_EQ(v.error, c.error) << c.what;
  }
}

// After text came, a failure that was not the network keeps the reason the
// page knows and names what it was.
TEST(ContinueVerdict, AnInterruptionNotOfTheNetworkNamesItsCause) {
  // A bad reply worded 续写连接中断 is treated like a lost network and names no cause, while the other
  // bad_reply texts are passed on unchanged. The server error is worded with the provider name
  // given to judge_stream.
  const std::pair<LlmError, std::string> cases[] = {
      {LlmError::network("reset"), ""},
      {LlmError::bad_reply("续写连接中断"), ""},
      {LlmError::malformed("服务商报告的用量超出了这次请求可能的上限"),
       "服务商报告的用量超出了这次请求可能的上限"},
      {LlmError::bad_reply("续写的回复太长"), "续写的回复太长"},
      {LlmError::bad_reply("流式回答格式有误"), "流式回答格式有误"},
      {LlmError::refused(), "服务商拦下了后面的内容"},
      {LlmError::server(503), "DeepSeek 那边出错了，请稍后再试"},
  };
  for (const auto& [failure, cause] : cases) {
    auto v = judge_stream(StreamEnd::Finished, failure, false, "DeepSeek");
    EXPECT_EQ(v.end, RunEnd::Interrupted) << failure.diagnostic();
    EXPECT_EQ(v.reason, "network") << failure.diagnostic();
    EXPECT_EQ(v.cause, cause) << failure.diagnostic();
  }
}

TEST(ContinueVerdict, BookedFenIsWhatTheCeilingLetThrough) {
  // A quote of 1 fen is ten million billionths of a yuan.
  ai::llm::SpendCeiling ceiling(10'000'000);
  EXPECT_EQ(ceiling.take(6'440'000), 6'440'000u);
  EXPECT_DOUBLE_EQ(booked_fen(ceiling), 0.644);
  EXPECT_FALSE(ceiling.reached());
  // take() grants no more than what is left: 10,000,000 - 6,440,000 = 3,560,000. The booked cost
  // therefore stops at exactly the quoted 1 fen, and the next request gets nothing.
  EXPECT_EQ(ceiling.take(9'000'000), 3'560'000u);
  EXPECT_TRUE(ceiling.reached());
  EXPECT_EQ(ceiling.take(1), 0u);
  EXPECT_DOUBLE_EQ(booked_fen(ceiling), 1.0);
}

}  // namespace
}  // namespace quillstead::continuation::continue_stream_test
