/*
 * Drives the clue search against a scripted provider and checks what it asks, in which order, and
 * what it makes of the replies. Queued replies are used up in order, so a script has to follow the
 * order of requests: screening of windows by their notes when there are many scenes, then
 * rereading of the text from the last window back, with a repeat right after the request it mends.
 * The fixture shares one provider, cancel flag, usage counter and progress log between the helpers
 * of a test. Later tests call the reply parsers and settling helpers directly.
 */
#include "foreshadow_scan/clue_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foreshadow_scan/protocol/anchor_reference.h"
#include "foreshadow_scan/protocol/prompts.h"
#include "golden_prompts.h"
#include "llm/scripted_provider.h"
#include "scan_fixture.h"
#include "text/utf8.h"

namespace quillstead::ai::foreshadow {
namespace {

using json::Json;

// The callback captures this, so the object has to stay in place for as long as the search may
// report. The phase is copied into a string because a view is not bound to outlive the call.
struct Progress {
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> calls;
  ScanProgressCallback callback() {
    return [this](std::string_view phase, std::uint64_t done, std::uint64_t total) {
      calls.emplace_back(std::string(phase), done, total);
    };
  }
};

// A scene at the given anchor of the source, found in window `window`.
ReaderScene scene_at(const ScanSource& source, std::size_t window, std::uint64_t anchor) {
  // Anchor numbers run through the whole source, so the windows are tried until one shows the
  // anchor. The window argument is stored as given and plays no part in the lookup.
  for (std::size_t w = 0; w < source.windows.size(); ++w) {
    const auto parts = window_parts(source, w);
    auto passage = resolve_anchor_reference(parts, anchor, std::nullopt, std::nullopt);
    if (!passage) continue;
    ReaderScene scene;
    scene.passage = std::move(*passage);
    scene.kind = "reveal";
    scene.title = "标题" + std::to_string(anchor);
    scene.question = "问题" + std::to_string(anchor);
    scene.suggestion = "建议";
    scene.window = window;
    return scene;
  }
  ADD_FAILURE() << "no anchor " << anchor;
  return {};
}

// A scene that only names its window, for the screening of pass 2.
ReaderScene scene_in_window(std::size_t window) {
  ReaderScene scene;
  scene.kind = "reveal";
  scene.title = "t";
  scene.question = "q";
  scene.window = window;
  // Place 99 lies behind the whole six-chapter source, whose last chapter is part 5, so the reveal
  // cuts no text off its windows.
  scene.passage.place = 99;
  return scene;
}

class ClueSearch : public ::testing::Test {
 protected:
  // Six chapters with two anchors each, numbered from 0: chapter n holds 2n-2 and 2n-1, so anchor
  // 3 is the second of chapter 2 and anchor 10 opens chapter 6. Window 0 holds chapters 1 to 5 and
  // window 1 chapter 6.
  std::vector<PickedChapter> run = scan_testing::six_chapters();
  // Built from run, so it has to be declared after it: members are initialised in the order they
  // are declared.
  ScanSource source = split_scan_source(run);
  std::shared_ptr<quillstead::testing::ScriptedProvider> provider =
      std::make_shared<quillstead::testing::ScriptedProvider>();
  std::atomic<bool> cancel{false};
  llm::TokenUsage usage;
  Progress progress;

  ScanModelAccess access() {
    return ScanModelAccess{provider, [this] { return cancel.load(); }, &usage};
  }
  ClueSearchResult search(std::span<const ReaderScene> scenes,
                          std::vector<std::optional<std::string>> notes = {}) {
    if (notes.empty()) notes.resize(source.windows.size());
    return search_clues_for_reveals(source, scenes, notes, access(), progress.callback());
  }
};

TEST_F(ClueSearch, PromptsAreThoseOfTheScan) {
  EXPECT_EQ(kWindowPassSystem, golden::kWindow);
  EXPECT_EQ(kWindowPassSystem.size(), 776u);
  EXPECT_EQ(kAnchorPassSystem, golden::kAnchor);
  EXPECT_EQ(kAnchorPassSystem.size(), 1299u);
}

TEST_F(ClueSearch, NoScenesAskNothing) {
  const auto got = search({});
  ASSERT_TRUE(std::holds_alternative<ClueLists>(got));
  EXPECT_TRUE(std::get<ClueLists>(got).empty());
  EXPECT_EQ(provider->calls.load(), 0);
  EXPECT_EQ(progress.calls, (decltype(progress.calls){{"clues", 0, 0}}));
}

TEST_F(ClueSearch, FewScenesRereadEveryEarlierWindowFromTheLast) {
  ASSERT_EQ(source.windows.size(), 2u);
  // Anchor 10 opens chapter 6, the only part of window 1: nothing of that
  // window lies before it. Anchor 11 follows it.
  const std::vector<ReaderScene> scenes = {scene_at(source, 1, 10), scene_at(source, 1, 11)};
  ASSERT_EQ(scenes[0].passage.start_byte, 0u);
  // Replies are queued for window 1 first, where scene 1 alone is asked. A blank reason is no
  // fault: the stock sentence checked below takes its place.
  provider->queue_text(R"({"results":[{"sceneId":1,"clues":[{"anchorId":10,"reason":" "}]}]})",
                       false, {1, 2, 3});
  // Window 0: scene 1 answered, scene 0 left out, then its repeat.
  provider->queue_text(R"({"results":[{"sceneId":1,"clues":[]}]})", false, {0, 5, 0});
  // A reply inside a Markdown code fence is parsed like a bare one. Anchors 5 and 7 are the second
  // sentences of chapters 3 and 4.
  provider->queue_text(
      R"(```json
{"results":[{"sceneId":0,"clues":[{"anchorId":5,"kind":"possible","reason":"早有暗示"},
                                   {"anchorId":7,"kind":"direct"}]}]}
```)");
  const auto got = search(scenes);
  ASSERT_TRUE(std::holds_alternative<ClueLists>(got));
  const auto& lists = std::get<ClueLists>(got);
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[0].size(), 2u);
  // The possible clue stays ahead of the direct one here, so the search itself does not put direct
  // clues first; put_direct_clues_first is a separate step.
  EXPECT_EQ(lists[0][0].kind, "possible");
  EXPECT_EQ(lists[0][0].quote, "线索3在这里。");
  EXPECT_EQ(lists[0][0].chapter_id, 103);
  EXPECT_EQ(lists[0][0].chapter_title, "第3章");
  EXPECT_EQ(lists[0][0].start_offset, 6u);
  EXPECT_EQ(lists[0][0].reason, "早有暗示");
  EXPECT_EQ(lists[0][1].kind, "direct");
  ASSERT_EQ(lists[1].size(), 1u);
  EXPECT_EQ(lists[1][0].quote, "第6章开头。");
  EXPECT_EQ(lists[1][0].reason, "这处前文可能与后文呼应，可回到原文核对。");
  // Usage adds up over the requests, the one with a missing scene included: {1, 2, 3} plus {0, 5,
  // 0} gives {1, 7, 3}, and the third reply brings none.
  EXPECT_EQ(usage, (llm::TokenUsage{1, 7, 3}));

  const auto requests = provider->requests();
  ASSERT_EQ(requests.size(), 3u);
  // Window 1, cut before scene 1's reveal: only anchor 10 is shown.
  EXPECT_EQ(requests[0].user,
            R"({"questions":[{"beforeAnchor":11,"beforePart":5,"beforeWindow":1,)"
            R"("question":"问题11","revealQuote":"线索6在这里。","sceneId":1,"title":"标题11"}],)"
            R"("source":[{"anchors":[[10,"第6章开头。"]],"chapterOrder":6,"partId":5,)"
            R"("title":"第6章"}]})");
  EXPECT_EQ(requests[0].system, golden::kAnchor);
  EXPECT_EQ(requests[0].max_tokens, 6000u);
  EXPECT_NE(requests[1].user.find(R"("sceneId":0)"), std::string::npos);
  // The repeat asks scene 0 alone, with the note, the hint and half the limit.
  EXPECT_EQ(requests[2].system,
            std::string(golden::kAnchor) + std::string(kRetryNote) + std::string(retry_hint(1)));
  EXPECT_EQ(requests[2].max_tokens, 3000u);
  EXPECT_EQ(requests[2].user.find(R"("sceneId":1)"), std::string::npos);
  EXPECT_NE(requests[2].user.find(R"("sceneId":0)"), std::string::npos);
  // Progress counts windows, not requests: three requests were made, yet the total is 2 because
  // the repeat belongs to window 0.
  EXPECT_EQ(progress.calls,
            (decltype(progress.calls){{"clues", 0, 2}, {"clues", 1, 2}, {"clues", 2, 2}}));
}

TEST_F(ClueSearch, FaultsLeftAfterTheRepeatEndTheSearchWithTheRequestSpan) {
  const std::vector<ReaderScene> scenes = {scene_at(source, 1, 11)};
  provider->queue_text("不是 JSON");
  provider->queue_text("还是不行", true);
  const auto got = search(scenes);
  ASSERT_TRUE(std::holds_alternative<ScanFailure>(got));
  const auto& failure = std::get<ScanFailure>(got);
  EXPECT_EQ(failure.pass, 3);
  // The hint in the repeat is built for fault 0, while the failure carries 255: the cause comes
  // from the repeat's reply, not from the first.
  EXPECT_EQ(failure.cause, ScanCause(ReplyFault{255}));
  EXPECT_EQ(failure.span, (ScanSpan{6, 6, 6, 6}));
  const auto requests = provider->requests();
  ASSERT_EQ(requests.size(), 2u);
  // A whole-reply fault repeats with the full limit.
  EXPECT_EQ(requests[1].max_tokens, 6000u);
  EXPECT_EQ(requests[1].system,
            std::string(golden::kAnchor) + std::string(kRetryNote) + std::string(retry_hint(0)));
}

TEST_F(ClueSearch, ProviderFailuresBecomeMessages) {
  const std::vector<ReaderScene> scenes = {scene_at(source, 1, 11)};
  struct Case {
    llm::LlmError error;
    std::string message;
  };
  const Case cases[] = {
      {llm::LlmError::refused(), "这段正文被服务商拦下了，可以换一段范围后再试"},
      {llm::LlmError::rejected("HTTP 400"), "DeepSeek 拒绝了扫描请求，请稍后重试"},
      {llm::LlmError::no_balance(), "DeepSeek 账户余额不足"},
  };
  for (const Case& c : cases) {
    provider->queue_failure(c.error);
    const auto got = search(scenes);
    ASSERT_TRUE(std::holds_alternative<ScanFailure>(got)) << c.message;
    EXPECT_EQ(std::get<ScanFailure>(got).cause, ScanCause(c.message));
    EXPECT_EQ(std::get<ScanFailure>(got).span, (ScanSpan{6, 6, 6, 6}));
  }
  // A malformed answer is a reply fault and gets its repeat.
  provider->queue_failure(llm::LlmError::bad_reply("x"));
  provider->queue_text(R"({"results":[{"sceneId":0,"clues":[]}]})");
  // Window 0 is answered with an object keyed by scene ID instead of a list of items; the parser
  // takes both forms.
  provider->queue_text(R"({"results":{"0":[]}})");
  const auto got = search(scenes);
  ASSERT_TRUE(std::holds_alternative<ClueLists>(got));
}

TEST_F(ClueSearch, ACancelDuringARequestEndsTheSearchAndKeepsTheUsage) {
  const std::vector<ReaderScene> scenes = {scene_at(source, 1, 11)};
  // The flag goes up while the request is being made. Its reply still arrives, so its tokens are
  // counted, but its clues are dropped and window 0 is not asked.
  provider->on_call = [this] { cancel = true; };
  provider->queue_text(R"({"results":[{"sceneId":0,"clues":[]}]})", false, {0, 9, 1});
  const auto got = search(scenes);
  EXPECT_TRUE(std::holds_alternative<ClueSearchCancelled>(got));
  EXPECT_EQ(provider->calls.load(), 1);
  EXPECT_EQ(usage, (llm::TokenUsage{0, 9, 1}));
}

TEST_F(ClueSearch, ManyScenesNeedNotesForTheWindowsTheyCannotScreen) {
  std::vector<ReaderScene> scenes;
  for (int i = 0; i < 10; ++i) scenes.push_back(scene_in_window(1));
  scenes.push_back(scene_in_window(7));  // windows 0–5 lie before window 6
  // Eight note entries stand for eight windows, although the source holds text for two. Of windows
  // 0 to 5, five lack notes (0, 1, 3, 4, 5); filling entry 3 later leaves four, which is accepted.
  std::vector<std::optional<std::string>> notes(8);
  notes[2] = "记下的细节";  // five note-less windows remain
  const auto got = search_clues_for_reveals(source, scenes, notes, access(), progress.callback());
  ASSERT_TRUE(std::holds_alternative<ScanFailure>(got));
  EXPECT_EQ(std::get<ScanFailure>(got).cause, ScanCause(MissingNotes{}));
  EXPECT_EQ(provider->calls.load(), 0);
  // With four note-less windows it goes on: one pass-2 request per chunk
  // (windows 0 for the first ten, 0–6 for the last), then pass 3 over the
  // windows that hold text, ten questions a request.
  notes[3] = "另一条";
  std::string all = R"({"results":[)";
  for (int i = 0; i <= 10; ++i)
    all += std::string(i ? "," : "") + R"({"sceneId":)" + std::to_string(i) +
           R"(,"windows":[],"clues":[]})";
  provider->text = all + "]}";
  progress.calls.clear();
  const auto on = search_clues_for_reveals(source, scenes, notes, access(), progress.callback());
  ASSERT_TRUE(std::holds_alternative<ClueLists>(on));
  EXPECT_EQ(std::get<ClueLists>(on).size(), 11u);
  const auto requests = provider->requests();
  // Two screening requests, then four in the anchor pass: eleven questions at ten a request need
  // two for window 1 and two for window 0.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].system, golden::kWindow);
  EXPECT_EQ(requests[0].max_tokens, 2200u);
  // A window without notes still gets its entry, with a stock sentence in place of notes, so the
  // index has no gaps.
  EXPECT_TRUE(requests[0].user.starts_with(
      R"({"index":[{"notes":"本窗另行回看原文，筛选时跳过。","window":0}],"questions":[)"));
  EXPECT_TRUE(requests[1].user.starts_with(
      R"({"index":[{"notes":"本窗另行回看原文，筛选时跳过。","window":0},)"
      R"({"notes":"本窗另行回看原文，筛选时跳过。","window":1},{"notes":"记下的细节","window":2},)"
      R"({"notes":"另一条","window":3},)"));
  EXPECT_NE(requests[1].user.find(R"("window":6}],"questions":[{"beforeAnchor")"),
            std::string::npos);
  for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(requests[i].system, golden::kAnchor) << i;
  ASSERT_FALSE(progress.calls.empty());
  // The total of 10 equals two screening requests plus eight windows; windows without text count
  // as done too.
  EXPECT_EQ(progress.calls.front(), std::make_tuple(std::string("clues"), 0ull, 10ull));
  EXPECT_EQ(progress.calls.back(), std::make_tuple(std::string("clues"), 10ull, 10ull));
}

// Builds a reply for scenes 0 to count - 1 that fits both passes, since each answer carries
// windows and clues. Just scene 0 gets first_windows; the others choose none. For example,
// answer_all(2) answers scenes 0 and 1, both with empty lists.
std::string answer_all(int count, std::string_view first_windows = "[]") {
  std::string all = R"({"results":[)";
  for (int i = 0; i < count; ++i)
    all += std::string(i ? "," : "") + R"({"sceneId":)" + std::to_string(i) + R"(,"windows":)" +
           std::string(i == 0 ? first_windows : "[]") + R"(,"clues":[]})";
  return all + "]}";
}

TEST_F(ClueSearch, PassTwoWalksBackInSlicesOfTwelveAndFeedsPassThree) {
  // Scene 0 has 25 earlier windows, which make three slices: 13 to 24, 1 to 12 and 0. Scenes 1 to
  // 9 have window 0 alone to look at and join scene 0 in the last slice. Scene 10 lies in window
  // 0, has nothing earlier and is not screened.
  std::vector<ReaderScene> scenes = {scene_in_window(25)};
  for (int i = 0; i < 9; ++i) scenes.push_back(scene_in_window(1));
  scenes.push_back(scene_in_window(0));
  std::vector<std::optional<std::string>> notes;
  for (int w = 0; w < 26; ++w) notes.push_back("n" + std::to_string(w));
  provider->queue_text(R"({"results":[{"sceneId":0,"windows":[{"window":13}]}]})");
  provider->queue_text(R"({"results":[{"sceneId":0,"windows":[{"window":5,"kind":"direct"}]}]})");
  // Questions 8 and 9 go unanswered and are asked again on their own.
  provider->queue_text(answer_all(8, R"([{"window":0,"kind":"direct"}])"));
  // Used once the queue is empty, for the repeat and the anchor pass. It also answers scenes that
  // were not asked, and such extra answers are ignored.
  provider->text = answer_all(11);
  const auto got = search_clues_for_reveals(source, scenes, notes, access(), progress.callback());
  ASSERT_TRUE(std::holds_alternative<ClueLists>(got));
  const auto requests = provider->requests();
  // Three screening requests and one repeat, then pass 3 over window 1 and,
  // with eleven questions, twice over window 0.
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_TRUE(requests[0].user.starts_with(R"({"index":[{"notes":"n13","window":13},)"));
  EXPECT_NE(requests[0].user.find(R"({"notes":"n24","window":24}],"questions")"),
            std::string::npos);
  EXPECT_EQ(requests[0].user.find(R"("sceneId":1)"), std::string::npos);
  EXPECT_TRUE(requests[1].user.starts_with(R"({"index":[{"notes":"n1","window":1},)"));
  EXPECT_NE(requests[1].user.find(R"({"notes":"n12","window":12}],"questions")"),
            std::string::npos);
  EXPECT_EQ(requests[1].user.find(R"("sceneId":1)"), std::string::npos);
  EXPECT_TRUE(requests[2].user.starts_with(R"({"index":[{"notes":"n0","window":0}],"questions")"));
  EXPECT_NE(requests[2].user.find(R"("sceneId":9)"), std::string::npos);
  EXPECT_EQ(requests[2].user.find(R"("sceneId":10)"), std::string::npos);
  EXPECT_EQ(requests[3].system,
            std::string(golden::kWindow) + std::string(kRetryNote) + std::string(retry_hint(1)));
  EXPECT_EQ(requests[3].max_tokens, 800u);
  EXPECT_EQ(requests[3].user.find(R"("sceneId":7,)"), std::string::npos);
  EXPECT_NE(requests[3].user.find(R"("sceneId":8,)"), std::string::npos);
  EXPECT_NE(requests[3].user.find(R"("sceneId":9,)"), std::string::npos);
  // The question of window 25 rereads window 0 only because pass 2 chose it.
  EXPECT_EQ(requests[4].system, golden::kAnchor);
  EXPECT_EQ(requests[4].user.find(R"("sceneId":0,)"), std::string::npos);
  EXPECT_NE(requests[5].user.find(R"("sceneId":0,)"), std::string::npos);
  EXPECT_EQ(requests[5].user.find(R"("sceneId":10,)"), std::string::npos);
  EXPECT_NE(requests[6].user.find(R"("sceneId":10,)"), std::string::npos);
  EXPECT_EQ(progress.calls.front(), std::make_tuple(std::string("clues"), 0ull, 29ull));
  EXPECT_EQ(progress.calls.back(), std::make_tuple(std::string("clues"), 29ull, 29ull));
}

// Answers only once its call is abandoned, as a service that keeps thinking.
class StalledProvider final : public llm::LlmProvider {
 public:
  mutable std::atomic<bool> stopped{false};
  std::string_view name() const override { return "DeepSeek"; }
  llm::PriceTriple prices() const override { return {}; }
  llm::LlmResult<std::monostate> check_account(const llm::CallContext&) const override {
    return std::monostate{};
  }
  llm::LlmResult<llm::ChatAnswer> chat_stream(llm::ChatRequest, llm::DeltaCallback,
                                              const llm::CallContext& ctx) const override {
    return stall(ctx);
  }
  llm::LlmResult<llm::ChatAnswer> chat_with_retry(llm::ChatRequest,
                                                  const llm::CallContext& ctx) const override {
    return stall(ctx);
  }
  llm::LlmResult<llm::ToolRoundAnswer> tool_round(llm::ToolRound,
                                                  const llm::CallContext&) const override {
    return std::unexpected(llm::LlmError::network("no tools"));
  }
  llm::LlmResult<llm::ChatAnswer> chat(llm::ChatRequest,
                                       const llm::CallContext& ctx) const override {
    return stall(ctx);
  }

 private:
  llm::LlmResult<llm::ChatAnswer> stall(const llm::CallContext& ctx) const {
    // Up to 500 sleeps of 10 ms make five seconds. The stop token is looked at before each sleep,
    // so a stop is noticed within about 10 ms.
    for (int i = 0; i < 500 && !ctx.stop.stop_requested(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stopped = ctx.stop.stop_requested();
    return std::unexpected(llm::LlmError::network("abandoned"));
  }
};

TEST_F(ClueSearch, ACancelAbandonsARunningRequestWithinAboutATenthOfASecond) {
  auto stalled = std::make_shared<StalledProvider>();
  const std::vector<ReaderScene> scenes = {scene_at(source, 1, 11)};
  std::vector<std::optional<std::string>> notes(source.windows.size());
  const ScanModelAccess slow{stalled, [this] { return cancel.load(); }, &usage};
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  const auto begun = std::chrono::steady_clock::now();
  const auto got = search_clues_for_reveals(source, scenes, notes, slow, nullptr);
  const auto waited = std::chrono::steady_clock::now() - begun;
  // Joined before the checks: destroying a std::thread that is still joinable would terminate the
  // program.
  canceller.join();
  EXPECT_TRUE(std::holds_alternative<ClueSearchCancelled>(got));
  // A gross bound only: the call would otherwise run five seconds.
  EXPECT_LT(waited, std::chrono::seconds(2));
  // The search may return before the call has noticed the stop, so the flag is given up to two
  // seconds to change.
  for (int i = 0; i < 200 && !stalled->stopped; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(stalled->stopped.load());
}

TEST(WindowPassReply, ChoicesAreDirectFirstDistinctAndAtMostFour) {
  ReaderScene late = scene_in_window(10);
  ReaderScene seven = scene_in_window(7);
  const std::vector<ScanQuestion> questions = {{0, &late}, {1, &seven}, {2, &late}};
  // For scene 0, window 5 comes twice and keeps its direct kind; 8 and 9 name no kind and count as
  // possible. Scene 1 chooses its own window 7, which is not earlier, and having no valid choice
  // left it fails with fault 3. Scene 2 loses the unreadable x but keeps window 2.
  const auto got = parse_window_pass_reply(R"({"results":[
      {"sceneId":0,"windows":[{"window":5,"kind":"possible"},{"window":3,"kind":"direct"},
                              {"window":5,"kind":"direct"},{"window":8},{"window":9}]},
      {"sceneId":1,"windows":[{"window":7}]},
      {"sceneId":2,"windows":[{"window":"x"},{"window":2,"kind":"直接呼应"}]}]})",
                                           questions, 0, 10);
  ASSERT_TRUE(got.has_value());
  const std::vector<WindowChoice> want = {{3, ClueKind::Direct},
                                          {5, ClueKind::Direct},
                                          {8, ClueKind::Possible},
                                          {9, ClueKind::Possible}};
  EXPECT_EQ(got->accepted.at(0), want);
  EXPECT_EQ(got->accepted.at(2), (std::vector<WindowChoice>{{2, ClueKind::Direct}}));
  EXPECT_EQ(got->failed, (std::vector<std::pair<std::uint64_t, ReplyFault>>{{1, 3}}));

  // An empty list is a valid answer that chooses nothing. A missing list is fault 2, and a
  // question the reply leaves out, here 2, is fault 1.
  const auto unanswered =
      parse_window_pass_reply(R"([{"sceneId":0,"windows":[]},{"sceneId":1}])", questions, 0, 10);
  ASSERT_TRUE(unanswered.has_value());
  EXPECT_TRUE(unanswered->accepted.at(0).empty());
  EXPECT_EQ(unanswered->failed,
            (std::vector<std::pair<std::uint64_t, ReplyFault>>{{1, 2}, {2, 1}}));
  // Below the offered slice.
  const auto low = parse_window_pass_reply(R"([{"sceneId":1,"windows":[{"window":1}]}])",
                                           std::span(questions).subspan(1, 1), 2, 7);
  ASSERT_TRUE(low.has_value());
  EXPECT_EQ(low->failed, (std::vector<std::pair<std::uint64_t, ReplyFault>>{{1, 3}}));
}

TEST_F(ClueSearch, AnchorPassItemsMustEndBeforeTheReveal) {
  const ReaderScene reveal = scene_at(source, 0, 3);  // "线索2在这里。" in chapter 2
  const std::vector<ScanQuestion> questions = {{0, &reveal}};
  const auto parts = window_parts(source, 0, CutPosition{reveal.passage.place, 0});
  std::string reason130;
  for (int i = 0; i < 130; ++i) reason130 += "由";
  // Three items go in and one stays. Anchor 2 ends where the reveal starts and is kept, its reason
  // cut from 130 to 120 characters; anchor 3 is the reveal itself; anchor 1 is early enough but
  // has an unknown kind. Dropped items are no fault while a good one remains.
  const auto got = parse_anchor_pass_reply(
      R"({"results":[{"sceneId":0,"clues":[{"anchorId":2,"reason":")" + reason130 +
          R"("},{"anchorId":3},{"anchorId":1,"kind":"怀疑"}]}]})",
      questions, window_parts(source, 0));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->accepted.at(0).size(), 1u);
  EXPECT_EQ(got->accepted.at(0)[0].quote, "第2章开头。");
  EXPECT_EQ(text::char_count(got->accepted.at(0)[0].reason), 120u);
  // An item that ends one character into the reveal is not before it.
  const auto late =
      parse_anchor_pass_reply(R"([{"sceneId":0,"clues":[{"partId":1,"quote":"开头。线"}]}])",
                              questions, window_parts(source, 0));
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->failed, (std::vector<std::pair<std::uint64_t, ReplyFault>>{{0, 3}}));
  // The quote ends exactly where the reveal begins, which still counts as before it.
  const auto edge =
      parse_anchor_pass_reply(R"([{"sceneId":0,"clues":[{"partId":1,"quote":"章开头。"}]}])",
                              questions, window_parts(source, 0));
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->accepted.at(0).size(), 1u);
  (void)parts;
}

TEST(ClueSettling, DirectFirstAndOneCandidatePerPlace) {
  std::vector<ClueCandidate> list = {{"possible", "a", "q", 1, 0, 2, "r1"},
                                     {"direct", "a", "q", 1, 4, 6, "r2"},
                                     {"direct", "a", "q", 1, 0, 2, "r3"},
                                     {"possible", "a", "q", 2, 0, 2, "r4"}};
  // Has to run before the keys are remembered, because the first candidate at a place wins. The
  // order becomes r2, r3, r1, r4, so r1 is the one dropped; the other way round the possible r1
  // would push out the direct r3. The same offsets in another chapter, as in r4, are another
  // place.
  put_direct_clues_first(list);
  std::set<ClueKey> seen;
  std::vector<std::string> kept;
  for (const auto& c : list)
    if (remember_clue_key(seen, c)) kept.push_back(c.reason);
  EXPECT_EQ(kept, (std::vector<std::string>{"r2", "r3", "r4"}));
  EXPECT_EQ(format_number_range(3, 3), "3");
  EXPECT_EQ(format_number_range(2, 5), "2 至 5");
}

TEST_F(ClueSearch, SpansCoverTheWindowsParts) {
  EXPECT_EQ(span_of_windows(source, 0, 1), (ScanSpan{1, 6, 1, 6}));
  EXPECT_EQ(span_of_windows(source, 1, 1), (ScanSpan{6, 6, 6, 6}));
  // Both window numbers are inclusive, and the source has no window 2, so there is no span to
  // give.
  EXPECT_FALSE(span_of_windows(source, 0, 2).has_value());
}

}  // namespace
}  // namespace quillstead::ai::foreshadow
