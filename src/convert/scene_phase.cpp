#include "convert/scene_phase.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/fifo_semaphore.h"

namespace quillstead::convert {

namespace {

using screenplay::ScriptAiError;

struct Finished {
  // None: the sub-task ended without a result.
  std::optional<std::expected<script::Scene, ScriptAiError>> result;
};

// What the phase and its sub-tasks share. The sub-tasks are detached: a
// phase that ends at once stops them and goes without waiting, and whatever
// they still hand in lands here and is dropped with the last of them.
struct SceneSet {
  std::mutex mutex;
  std::condition_variable_any arrived;
  std::deque<Finished> finished;
  std::stop_source stop;
  runtime::FifoSemaphore permits;
  explicit SceneSet(std::size_t n) : permits(n) {}
  void hand_in(Finished f) {
    {
      std::lock_guard lock(mutex);
      finished.push_back(std::move(f));
    }
    arrived.notify_one();
  }
};

struct SceneTask {
  std::shared_ptr<SceneSet> set;
  GenerateScene generate;
  std::string scene_id;
  std::string previous;
  script::OutlineScene scene;
};

void run_scene_task(SceneTask task) {
  Finished out;
  try {
    auto permit = task.set->permits.acquire(task.set->stop.get_token());
    // A sub-task stopped while it waited has no result; the phase has gone.
    if (permit)
      out.result =
          task.generate(task.scene_id, task.previous, task.scene, task.set->stop.get_token());
  } catch (const std::exception&) {
    out.result.reset();
  }
  auto set = std::move(task.set);
  task.generate = nullptr;  // its shared handles go before the result is handed in
  set->hand_in(std::move(out));
}

}  // namespace

std::string scene_id_at(std::size_t position) {
  std::string out = "scene-";
  out += std::to_string(position + 1);
  return out;
}

bool ends_scene_phase(const ScriptAiError& error) {
  if (error.kind != ScriptAiError::Kind::Llm || !error.llm) return false;
  using K = ai::llm::LlmError::Kind;
  const K kind = error.llm->kind();
  return kind == K::BadKey || kind == K::NoBalance || kind == K::Rejected || kind == K::Region;
}

std::expected<void, std::string> run_scene_phase(const std::vector<script::OutlineScene>& outline,
                                                 const GenerateScene& generate,
                                                 const WriteScene& write,
                                                 const DescribeFailure& describe,
                                                 std::stop_token stop, std::size_t permits) {
  auto set = std::make_shared<SceneSet>(permits);
  // Whichever way the phase ends, the sub-tasks still out are stopped.
  struct DropSet {
    SceneSet& set;
    ~DropSet() { set.stop.request_stop(); }
  } drop{*set};
  std::stop_callback forward(stop, [&set = *set] { set.stop.request_stop(); });

  std::size_t spawned = 0;
  std::string previous;
  std::optional<std::string> first_error;
  for (std::size_t p = 0; p < outline.size(); ++p) {
    const auto& scene = outline[p];
    if (scene.action == script::SceneAction::Skip) continue;
    SceneTask task{set, generate, scene_id_at(p), previous, scene};
    previous = scene.summary;
    try {
      std::thread(run_scene_task, std::move(task)).detach();
      ++spawned;
    } catch (const std::system_error&) {
      if (!first_error) first_error = std::string(kSceneLostText);
    }
  }

  for (std::size_t joined = 0; joined < spawned; ++joined) {
    Finished next;
    {
      std::unique_lock lock(set->mutex);
      set->arrived.wait(lock, stop, [&] { return !set->finished.empty(); });
      if (set->finished.empty()) return std::unexpected(first_error.value_or(std::string()));
      next = std::move(set->finished.front());
      set->finished.pop_front();
    }
    if (stop.stop_requested()) return std::unexpected(first_error.value_or(std::string()));
    if (!next.result) {
      if (!first_error) first_error = std::string(kSceneLostText);
      continue;
    }
    if (!*next.result) {
      const ScriptAiError& error = next.result->error();
      if (!first_error) first_error = describe(error);
      if (ends_scene_phase(error)) return std::unexpected(*first_error);
      continue;
    }
    if (auto written = write(std::move(**next.result)); !written)
      return std::unexpected(written.error().text());
  }
  if (first_error) return std::unexpected(*first_error);
  return {};
}

}  // namespace quillstead::convert
