// Judging one reply of the relation scan: a piece of about 5000 characters,
// 30 observations of every family, against rosters of 50 and 500 persons.
// The floor is reading the same reply (envelope, members, quote places).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "relation_scan/checks/check.h"
#include "relation_scan/reply.h"

namespace {

namespace air = quillstead::ai::relations;
namespace json = quillstead::json;
namespace bench = quillstead::bench;

std::string person(std::size_t i) { return "人物" + std::to_string(i) + "号"; }

struct Fixture {
  std::string piece;
  std::string reply;
  air::ScanRoster roster;
};

Fixture fixture(std::size_t persons) {
  Fixture f;
  for (std::size_t i = 0; i < persons; ++i)
    f.roster.push_back({person(i), {"阿" + std::to_string(i), "小" + std::to_string(i)}});
  json::Json list = json::Json::array();
  static const char* kinds[] = {
      "{a}和{b}彼此信任", "{a}对{b}日渐疏远",           "{a}和{b}势不两立",
      "{a}拍了拍{b}的肩", "{a}心想，{b}大概早就知道了", "{a}一拳打向{b}",
  };
  for (std::size_t i = 0; f.piece.size() < 5000 * 3; ++i) {
    const std::string a = person((i * 7) % persons);
    const std::string b = person((i * 7 + 3) % persons);
    std::string s = kinds[i % 6];
    s.replace(s.find("{a}"), 3, a);
    s.replace(s.find("{b}"), 3, b);
    s += "，第" + std::to_string(i) + "回";
    f.piece += "夜色渐深，灯火摇曳，街上行人稀少。" + s + "。\n";
    if (list.size() < 30) {
      json::Json o = {{"from", a},
                      {"to", b},
                      {"kind", "interaction"},
                      {"direction", "mutual"},
                      {"relationKey", i % 6 == 2 ? "enmity" : "friendly"},
                      {"label", "朋友"},
                      {"affinity", i % 6 == 2 ? "hostile" : "friendly"},
                      {"overview", i % 6 == 4 ? "hypothesis" : "state"},
                      {"timeKind", "current"},
                      {"quote", s},
                      {"support", "explicit"}};
      list.push_back(o);
    }
  }
  f.reply = json::compact_text(json::Json{{"observations", list}});
  return f;
}

void BM_CheckReplyPiece(benchmark::State& state) {
  const Fixture f = fixture(static_cast<std::size_t>(state.range(0)));
  std::size_t kept = 0;
  for (auto _ : state) {
    const auto array = air::read_reply_observations(f.reply);
    const auto located = air::read_model_observations(*array, f.piece);
    const air::PairedNames names = air::collect_paired_names(located);
    const air::ObservationContext ctx{f.piece, {}, f.piece, f.roster, std::nullopt, &names};
    air::ObservationCursor cursor{&located, 0};
    std::vector<air::CheckedObservation> items;
    while (items.size() < 24) {
      auto item = air::check_relation_observation(cursor, ctx);
      if (!item) break;
      items.push_back(std::move(*item));
    }
    air::order_checked_observations(items);
    kept = items.size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_CheckReplyPiece)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadReplyPiece(benchmark::State& state) {
  const Fixture f = fixture(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const auto array = air::read_reply_observations(f.reply);
    auto located = air::read_model_observations(*array, f.piece);
    benchmark::DoNotOptimize(located);
  }
}
BENCHMARK(BM_ReadReplyPiece)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Judging stays within a small multiple of reading the reply (a walk from
// the text's start per step back once made it fifty); the roster is walked
// for third persons, so ten times the persons may cost more, never twenty
// times.
[[maybe_unused]] const int kCeilings[] = {
    bench::add_ceiling("BM_CheckReplyPiece/50/real_time", "BM_ReadReplyPiece/50/real_time", 15),
    bench::add_ceiling("BM_CheckReplyPiece/500/real_time", "BM_CheckReplyPiece/50/real_time", 20),
};

}  // namespace
