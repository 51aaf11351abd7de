/*
 * Runs run_scene_phase on small hand-made outlines, with lambdas in place of the model, and checks
 * what gets written and which error text comes back. Generate calls get an id, the summary before
 * it and a stop token; finished scenes go to the callback from Written, and failures become text
 * through describe. Calls overlap on several threads, so state they share is atomic or locked. The
 * tests on finishing order and on abandonment hold calls back with flags and counters.
 */
#include "convert/scene_phase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillstead::convert {
namespace scene_phase_test {
namespace {

using namespace std::chrono_literals;
using screenplay::ScriptAiError;
using script::OutlineScene;
using script::SceneAction;

// Summaries count from 1 like the scene ids, so the scene at position 2 has 要点3 and is generated
// as "scene-3".
std::vector<OutlineScene> outline_of(std::vector<SceneAction> actions) {
  std::vector<OutlineScene> out;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    OutlineScene s;
    s.summary = "要点" + std::to_string(i + 1);
    s.action = actions[i];
    out.push_back(s);
  }
  return out;
}

ScriptAiError llm_failure(ai::llm::LlmError error) {
  return ScriptAiError{ScriptAiError::Kind::Llm, {}, std::move(error)};
}

// The written scenes in the order they were written.
struct Written {
  std::mutex mutex;
  std::vector<std::string> ids;
  // The returned callback keeps a pointer to this object, so a Written must outlive the calls made
  // to it. The lock also lets a generate call look at ids during the phase.
  WriteScene writer() {
    return [this](script::Scene scene) -> std::expected<void, AppError> {
      std::lock_guard lock(mutex);
      ids.push_back(scene.id);
      return {};
    };
  }
};

// Prints the numeric value of the error kind, so the expected 失败3 and 失败2 below depend on that
// enum's values. An error with no llm part gives 坏回答.
std::string describe(const ScriptAiError& e) {
  return e.llm ? "失败" + std::to_string(static_cast<int>(e.llm->kind())) : "坏回答";
}

script::Scene scene_named(const std::string& id) {
  script::Scene s;
  s.id = id;
  return s;
}

TEST(ScenePhase, SevenScenesNeverAskMoreThanThreeAtOnceAndAllAreWritten) {
  std::atomic<int> asking = 0;
  std::atomic<int> most = 0;
  Written written;
  auto generate = [&](const std::string& id, const std::string&, const OutlineScene&,
                      std::stop_token) -> std::expected<script::Scene, ScriptAiError> {
    const int now = ++asking;
    // Raises most to now unless a higher count is already there. A failed exchange reloads seen:
    // if another thread has just stored 3, a thread holding 2 finds 2 > 3 false and stops.
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(10ms);
    --asking;
    return scene_named(id);
  };
  auto outline = outline_of(std::vector<SceneAction>(7, SceneAction::Keep));
  EXPECT_TRUE(run_scene_phase(outline, generate, written.writer(), describe, {}));
  EXPECT_LE(most, 3);
  EXPECT_EQ(written.ids.size(), 7u);
}

TEST(ScenePhase, SkippedScenesKeepTheirNumbersAndPassTheLastSummaryOn) {
  Written written;
  std::mutex m;
  std::map<std::string, std::string> previous;
  auto generate = [&](const std::string& id, const std::string& prev, const OutlineScene&,
                      std::stop_token) -> std::expected<script::Scene, ScriptAiError> {
    std::lock_guard lock(m);
    previous[id] = prev;
    return scene_named(id);
  };
  auto outline = outline_of({SceneAction::Keep, SceneAction::Skip, SceneAction::Condense,
                             SceneAction::Skip, SceneAction::Keep});
  EXPECT_TRUE(run_scene_phase(outline, generate, written.writer(), describe, {}));
  // A skipped scene uses up its number, but its summary is not handed on: scene 3 gets 要点1, not
  // 要点2. The first scene has nothing before it and gets an empty string.
  EXPECT_EQ(previous, (std::map<std::string, std::string>{
                          {"scene-1", ""}, {"scene-3", "要点1"}, {"scene-5", "要点3"}}));
}

TEST(ScenePhase, ScenesAreWrittenInTheOrderTheyFinish) {
  Written written;
  std::mutex m;
  std::condition_variable cv;
  bool third_done = false;
  auto generate = [&](const std::string& id, const std::string&, const OutlineScene&,
                      std::stop_token) -> std::expected<script::Scene, ScriptAiError> {
    std::unique_lock lock(m);
    if (id == "scene-3") {
      third_done = true;
      cv.notify_all();
    } else {
      // The flag is set under the same mutex, so a signal sent before this wait begins is not
      // lost. Scenes 1 and 3 must be in progress together, or scene 1 would wait here for ever.
      cv.wait(lock, [&] { return third_done; });
      lock.unlock();
      // The third is written before the first comes in.
      while (true) {
        std::lock_guard w(written.mutex);
        if (!written.ids.empty()) break;
      }
    }
    return scene_named(id);
  };
  auto outline = outline_of({SceneAction::Keep, SceneAction::Skip, SceneAction::Keep});
  EXPECT_TRUE(run_scene_phase(outline, generate, written.writer(), describe, {}));
  EXPECT_EQ(written.ids, (std::vector<std::string>{"scene-3", "scene-1"}));
}

TEST(ScenePhase, AFailedSceneLetsTheOthersBeWrittenAndIsAnsweredAtTheEnd) {
  struct Case {
    const char* name;
    ScriptAiError failure;
    std::string text;
  };
  // A default ScriptAiError has no llm part, which takes describe down its other branch. Scene 4
  // fails in both cases, and the remaining five are still written.
  const Case cases[] = {
      {"rate limited", llm_failure(ai::llm::LlmError::rate_limited()), "失败3"},
      {"bad answer", ScriptAiError{}, "坏回答"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Written written;
    auto generate = [&](const std::string& id, const std::string&, const OutlineScene&,
                        std::stop_token) -> std::expected<script::Scene, ScriptAiError> {
      if (id == "scene-4") return std::unexpected(c.failure);
      return scene_named(id);
    };
    auto outline = outline_of(std::vector<SceneAction>(6, SceneAction::Keep));
    auto ran = run_scene_phase(outline, generate, written.writer(), describe, {});
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), c.text);
    EXPECT_EQ(written.ids.size(), 5u);
  }
}

TEST(ScenePhase, AnAccountFailureStopsThePhaseAndAbandonsTheOthers) {
  Written written;
  // Shared: the abandoned sub-tasks may finish after the phase has gone.
  auto asking = std::make_shared<std::atomic<int>>(0);
  auto abandoned = std::make_shared<std::atomic<int>>(0);
  auto arrived = std::make_shared<std::atomic<int>>(0);
  auto generate = [asking, abandoned, arrived](
                      const std::string& id, const std::string&, const OutlineScene&,
                      std::stop_token stop) -> std::expected<script::Scene, ScriptAiError> {
    // The increment returns the old value, so exactly one call sees 0 and becomes the failing one,
    // whichever scene it belongs to.
    if ((*arrived)++ == 0) {
      // The first to hold a permit fails once the next two hold theirs.
      while (*asking < 2) std::this_thread::sleep_for(1ms);
      return std::unexpected(llm_failure(ai::llm::LlmError::no_balance()));
    }
    ++*asking;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate is never true and nothing notifies cv, so only a stop request ends this wait.
    // If the phase passed no stop on, abandoned would stay at 0.
    cv.wait(lock, stop, [] { return false; });
    ++*abandoned;
    return scene_named(id);
  };
  auto outline = outline_of(std::vector<SceneAction>(5, SceneAction::Keep));
  auto ran = run_scene_phase(outline, generate, written.writer(), describe, {});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "失败2");
  EXPECT_TRUE(written.ids.empty());
  // The sub-tasks that held permits are told to stop and give up on their own.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (*abandoned < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(1ms);
  EXPECT_GE(*abandoned, 2);
}

TEST(ScenePhase, ASubTaskWithoutAResultAndAFailedWriteAreTheirOwnFailures) {
  Written written;
  auto throwing = [&](const std::string& id, const std::string&, const OutlineScene&,
                      std::stop_token) -> std::expected<script::Scene, ScriptAiError> {
    if (id == "scene-2") throw std::runtime_error("lost");
    return scene_named(id);
  };
  auto outline = outline_of(std::vector<SceneAction>(3, SceneAction::Keep));
  auto lost = run_scene_phase(outline, throwing, written.writer(), describe, {});
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), kSceneLostText);
  // The exception costs only its own scene: scenes 1 and 3 are written.
  EXPECT_EQ(written.ids.size(), 2u);

  std::atomic<int> writes = 0;
  auto refusing = [&](script::Scene) -> std::expected<void, AppError> {
    ++writes;
    return std::unexpected(AppError::book_changed());
  };
  auto plain = [](const std::string& id, const std::string&, const OutlineScene&,
                  std::stop_token) -> std::expected<script::Scene, ScriptAiError> {
    return scene_named(id);
  };
  auto refused = run_scene_phase(outline, plain, refusing, describe, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::book_changed().text());
  // The outline has three scenes, yet the first refused write is the last one tried. Its own text
  // comes back, not one made by describe.
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace scene_phase_test
}  // namespace quillstead::convert
