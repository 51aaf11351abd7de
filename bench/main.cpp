// The benchmark runner: Google Benchmark's own, plus a table of the ratios
// each benchmark is held to against its floor from the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ceilings.h"
#include "platform/memory.h"

namespace quillstead::bench {

namespace {

std::vector<Ceiling>& registry() {
  static std::vector<Ceiling> all;
  return all;
}

// The console report, keeping each run's real time per iteration; of a
// benchmark's repetitions the fastest, the one least disturbed by the rest
// of the machine. A run that measures its floor beside itself, iteration by
// iteration, shows it as the counter "floor_ms"; it is kept as the run's
// name followed by kFloorSuffix; a second floor of one write transaction,
// "write_floor_ms", as the name followed by " write" and kFloorSuffix; a
// bare one shown beside a fuller floor, "bare_floor_ms", with " bare".
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        benchmark::BenchmarkName name = run.run_name;  // one key for all repetitions
        name.repetitions.clear();
        keep(name.str(),
             run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
        if (auto floor = run.counters.find("floor_ms"); floor != run.counters.end())
          keep(name.str() + std::string(kFloorSuffix), floor->second.value / 1e3);
        if (auto floor = run.counters.find("write_floor_ms"); floor != run.counters.end())
          keep(name.str() + " write" + std::string(kFloorSuffix), floor->second.value / 1e3);
        if (auto floor = run.counters.find("bare_floor_ms"); floor != run.counters.end())
          keep(name.str() + " bare" + std::string(kFloorSuffix), floor->second.value / 1e3);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& seconds() const { return seconds_; }

 private:
  void keep(const std::string& name, double s) {
    const auto [it, added] = seconds_.emplace(name, s);
    if (!added) it->second = std::min(it->second, s);
  }
  std::map<std::string, double> seconds_;
};

// true when every pair that ran keeps under its ceiling.
bool print_ratios(const std::map<std::string, double>& seconds) {
  bool within = true;
  bool header = false;
  int measured_width = 44, floor_width = 34;
  for (const auto& c : registry()) {
    measured_width = std::max(measured_width, static_cast<int>(c.measured.size()));
    floor_width = std::max(floor_width, static_cast<int>(c.floor.size()));
  }
  for (const auto& c : registry()) {
    const auto m = seconds.find(c.measured);
    const auto f = seconds.find(c.floor);
    if (m == seconds.end() || f == seconds.end() || f->second <= 0) continue;
    if (!header) {
      std::printf("\n%-*s %10s  %-*s %10s %7s %7s\n", measured_width, "measured", "ms", floor_width,
                  "floor", "ms", "ratio", "most");
      header = true;
    }
    const double ratio = m->second / f->second;
    const bool held = c.most > 0;
    const bool ok = !held || ratio <= c.most;
    within = within && ok;
    std::printf("%-*s %10.3f  %-*s %10.3f %7.2f %7s %s\n", measured_width, c.measured.c_str(),
                m->second * 1e3, floor_width, c.floor.c_str(), f->second * 1e3, ratio,
                held ? std::to_string(c.most).substr(0, 4).c_str() : "-",
                held ? (ok ? "ok" : "OVER") : "shown");
  }
  return within;
}

}  // namespace

int add_ceiling(std::string measured, std::string floor, double most) {
  registry().push_back({std::move(measured), std::move(floor), most});
  return static_cast<int>(registry().size());
}

const std::vector<Ceiling>& ceilings() { return registry(); }

}  // namespace quillstead::bench

int main(int argc, char** argv) {
  // As the programs hold their heap, so the memory figures are theirs.
  quillstead::platform::bound_malloc_arenas();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  quillstead::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return quillstead::bench::print_ratios(reporter.seconds()) ? 0 : 1;
}
