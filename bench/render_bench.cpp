// Rendering a whole screenplay draft (100 or 200 episodes of 3,000 lines: a
// headed scene every 30 lines with three people in its cast, two speech
// lines in three, flash and transition lines among the actions; a plan of 30
// people with filled biographies) in each format, against the floor: the
// same texts appended one after another with a line break each.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "screenplay/render.h"

namespace {

using namespace quillstead;
using screenplay::ScreenplayFormat;

constexpr int kLines = 3000;
constexpr int kPeople = 30;

script::Block block(script::BlockType type, std::string text) {
  return script::Block{type, std::move(text), {}, {}};
}

// Line i belongs to the scene opened at the last multiple of 30. Since i = 0 opens the first one,
// scenes.back() has a scene to return on every pass.
screenplay::EpisodeToRender episode(int e) {
  screenplay::EpisodeToRender out;
  out.title = "第" + std::to_string(e + 1) + "集 · 山门夜雨";
  for (int i = 0; i < kLines; ++i) {
    const std::string who = "角色" + std::to_string((e * 7 + i) % kPeople);
    if (i % 30 == 0) {
      script::Scene scene;
      scene.id = "scene-" + std::to_string(i / 30 + 1);
      scene.heading = "山门外";
      scene.slug = script::HeadingSlug{"夜", i % 60 == 0 ? "外" : "内"};
      // i is a multiple of 30 here, so each scene casts the ids 0, 11 and 22. They go in as
      // std::int64_t because concatenation() reads that alternative with std::get, which throws on
      // any other.
      for (int c = 0; c < 3; ++c) scene.cast.emplace_back(std::int64_t{(i + c * 11) % kPeople});
      out.scenes.push_back(std::move(scene));
    }
    auto& blocks = out.scenes.back().blocks;
    // 51 and 57 are both multiples of 3, so flashes and transitions fall only among the lines that
    // are not speech. A line divisible by both, such as i = 0 or 969, becomes a flash because that
    // test comes first. An episode gets 2,000 speech, 59 flash, 49 transition and 892 action
    // lines.
    if (i % 3 != 0)
      blocks.push_back(block(script::BlockType::Speech,
                             who + "（低声）：这一句话说得不长也不短，恰好二十来个字。"));
    else if (i % 51 == 0)
      blocks.push_back(block(script::BlockType::Flash, "【字幕】三年以后，山门依旧"));
    else if (i % 57 == 0)
      blocks.push_back(block(script::BlockType::Transition, "快切"));
    else
      blocks.push_back(
          block(script::BlockType::Action, who + "推开门，看向远处的山峦，风吹过他的衣角。"));
  }
  return out;
}

struct Draft {
  std::vector<screenplay::EpisodeToRender> episodes;
  screenplay::NamesById names;
  screenplay::PlanToRender plan;
};

// Builds a draft once per episode count and keeps it until the process ends, because the library
// may call a benchmark function several times while it settles the iteration count. std::map does
// not move its elements on insertion, so references handed out earlier stay valid.
const Draft& draft(int episodes) {
  static std::map<int, Draft> made;
  auto [it, fresh] = made.try_emplace(episodes);
  if (!fresh) return it->second;
  Draft& d = it->second;
  for (int e = 0; e < episodes; ++e) d.episodes.push_back(episode(e));
  d.plan.logline = "一个书生在山门夜雨中找回了自己的名字。";
  d.plan.layout.custom = {{"custom:origin", lore::BiographySection::Change, "出身"}};
  for (int p = 0; p < kPeople; ++p) {
    const std::string name = "角色" + std::to_string(p);
    d.names.emplace(p, name);
    screenplay::PlanPersonToRender person{name, {}};
    // Slot 0 keeps its empty text; concatenation() adds just a line break for it.
    for (std::size_t k = 1; k < person.biography.texts.size(); ++k)
      person.biography.texts[k] = name + "的第" + std::to_string(k) + "项，写得有些长的一句话。";
    person.biography.extra["custom:origin"] = "山下的村子";
    d.plan.people.push_back(std::move(person));
  }
  return d;
}

// The texts the renderer reads, appended as they are.
std::string concatenation(const Draft& d) {
  // Nothing is reserved up front, so the floor includes the string's regrowth as it fills.
  std::string out = "剧本\n" + d.plan.logline + "\n";
  for (const auto& person : d.plan.people) {
    out += person.name + "\n";
    for (const auto& text : person.biography.texts) out += text + "\n";
    for (const auto& [key, text] : person.biography.extra) out += text + "\n";
  }
  for (const auto& e : d.episodes) {
    out += e.title + "\n";
    for (const auto& scene : e.scenes) {
      out += scene.heading + "\n";
      // at() throws on an id without a name, so the cast ids in episode() must stay below kPeople.
      for (const auto& ref : scene.cast) out += d.names.at(std::get<std::int64_t>(ref)) + "\n";
      for (const auto& b : scene.blocks) out += b.text + "\n";
    }
  }
  return out;
}

void BM_RenderDraftFloor(benchmark::State& st) {
  const Draft& d = draft(static_cast<int>(st.range(0)));
  std::size_t bytes = 0;
  for (auto _ : st) {
    std::string out = concatenation(d);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  st.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RenderDraftFloor)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_RenderDraft(benchmark::State& st) {
  // range(0) and range(1) follow the order of the lists given to ArgsProduct: format first, then
  // episodes.
  const auto format = static_cast<ScreenplayFormat>(st.range(0));
  const Draft& d = draft(static_cast<int>(st.range(1)));
  std::size_t bytes = 0;
  for (auto _ : st) {
    std::string out =
        screenplay::render_draft_screenplay(format, "剧本", d.episodes, d.names, &d.plan);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  st.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RenderDraft)
    ->ArgsProduct({{0, 1, 2}, {100, 200}})
    ->ArgNames({"format", "episodes"})
    ->Unit(benchmark::kMillisecond);

int hold_render_ratios() {
  // How the same growth costs the floor, for reading the ratios below.
  bench::add_ceiling("BM_RenderDraftFloor/200", "BM_RenderDraftFloor/100", 0);
  for (const char* format : {"0", "1", "2"}) {
    // The names must match the registered ones letter for letter, including the "format:" and
    // "episodes:" that ArgNames puts in.
    const std::string run = std::string("BM_RenderDraft/format:") + format + "/episodes:";
    bench::add_ceiling(run + "100", "BM_RenderDraftFloor/100", 3.0);
    // Twice the episodes may cost 2.2 times as much: if 100 take 50 ms, 200 may take 110 ms.
    bench::add_ceiling(run + "200", run + "100", 2.2);
  }
  return 0;
}
// The initializer exists to run the function during static initialization; the value 0 means
// nothing.
const int kCeilings = hold_render_ratios();

}  // namespace
